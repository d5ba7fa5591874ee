// Tests of archive member names and of reading and touching hand-built
// "!<arch>" archives, damaged ones included.
#include "targets/archive.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "driver/run_state_test.h"
#include "platform/platform.h"
#include "targets/dir_cache.h"
#include "targets/mtime.h"

namespace {

// One member header: name field, date, size; the other fields are fixed.
std::string header(std::string name, long date, long size) {
  // The columns take 16 + 12 + 6 + 6 + 8 + 10 bytes and the backquote and newline two more, 60 in
  // all; the 61st byte holds the null that snprintf adds. The widths are minimums, so a name
  // longer than 16 characters would push every later field out of place.
  char text[61];
  std::snprintf(text, sizeof text, "%-16s%-12ld%-6d%-6d%-8o%-10ld`\n", name.c_str(), date, 1000,
                1000, 0644, size);
  return std::string(text, 60);
}

// A member: header, data, padding to an even length.
std::string member(std::string name, long date, std::string data) {
  std::string text = header(std::move(name), date, static_cast<long>(data.size())) + data;
  // The header is 60 bytes, so the parity is that of the data: "abc" gives 63 bytes and is padded
  // to 64. The size field was filled in before this and still says 3.
  if (text.size() % 2) text.push_back('\n');
  return text;
}

// Gives each test a fresh directory of its own and removes it with all its archives afterwards.
// The base fixture is set up first and torn down last.
class ArchiveTest : public run_state_test {
 protected:
  std::string directory;
  void SetUp() override {
    run_state_test::SetUp();
    // A writable array, since mkdtemp replaces the X characters in place.
    char pattern[] = "/tmp/archive_test.XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory = pattern;
  }
  void TearDown() override {
    std::system(("rm -rf " + directory).c_str());
    run_state_test::TearDown();
  }
  // Replaces a file of the same name, so loops can reuse one name. The temporary stream closes at
  // the end of its statement, so all bytes are in the file before the path is returned.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = directory + "/" + name;
    std::ofstream(path, std::ios::binary) << bytes;
    return path;
  }
};

// Owns a copy of the name, because the view in archive_member_info ends with the visit.
struct seen_member {
  std::string name;
  bool truncated;
  long date;
  long size;
  long header_position;
};

// Visitor for scan_archive whose argument is the vector to fill; returning 0 keeps the scan going
// to the last member.
long collect(const archive_member_info& info, void* argument) {
  static_cast<std::vector<seen_member>*>(argument)->push_back(
      {std::string(info.name), info.truncated, info.date, info.size, info.header_position});
  return 0;
}

// Members met before damage stay in the returned list; whether the scan ended well shows only in
// *result.
std::vector<seen_member> members_of(const std::string& path, long* result) {
  std::vector<seen_member> seen;
  *result = scan_archive(path, collect, &seen);
  return seen;
}

TEST(ArchiveNames, MemberNameForms) {
  EXPECT_TRUE(is_archive_member_name("libc.a(printf.o)"));
  // Parentheses alone are not enough: an archive name must stand before them.
  EXPECT_FALSE(is_archive_member_name("(x)"));
  EXPECT_FALSE(is_archive_member_name("lib(x"));
  EXPECT_FALSE(is_archive_member_name("plain.o"));
  std::string archive, name;
  // The blank does not divide the member part; "a.o b.o" comes back whole.
  split_archive_member_name("lib.a(a.o b.o)", &archive, &name);
  EXPECT_EQ(archive, "lib.a");
  EXPECT_EQ(name, "a.o b.o");
  // A null pointer skips the part the caller does not need.
  split_archive_member_name("lib.a(x.o)", nullptr, &name);
  EXPECT_EQ(name, "x.o");
}

TEST(ArchiveNames, DoubleParenthesesAreFatal) {
  // The fatal error ends the process, so the call runs in a child process that must exit with
  // status 2.
  EXPECT_EXIT(is_archive_member_name("lib((sym))"), ::testing::ExitedWithCode(2),
              "attempt to use unsupported feature: `lib\\(\\(sym\\)\\)'");
}

TEST(ArchiveNames, FifteenCharacterRule) {
  // The directory part is dropped first; then "abcdefghijklmnopq.o" agrees with the member in its
  // first 15 characters, which is enough only when the name may have been cut.
  EXPECT_TRUE(member_name_matches("dir/abcdefghijklmnopq.o", "abcdefghijklmno", true));
  EXPECT_FALSE(member_name_matches("dir/abcdefghijklmnopq.o", "abcdefghijklmno", false));
  EXPECT_TRUE(member_name_matches("x.o", "x.o", false));
  // Truncation does not turn the test into a prefix match: these names already differ within the
  // first 15 characters.
  EXPECT_FALSE(member_name_matches("x.o", "x.ox", true));
  EXPECT_TRUE(member_name_matches("sub/x.o", "x.o", false));
}

TEST_F(ArchiveTest, PlainMembersWithPadding) {
  const std::string path =
      write("a.a", "!<arch>\n" + member("odd.o/", 1000, "abc") + member("even.o/", 2000, "abcd"));
  // Starts at a value other than the one expected, so the 0 below must come from the scan.
  long result = 1;
  const auto seen = members_of(path, &result);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].name, "odd.o");
  EXPECT_EQ(seen[0].size, 3);
  // Set even for this short name, since it only tells that no long-named member has been met yet.
  EXPECT_TRUE(seen[0].truncated);
  EXPECT_EQ(seen[1].name, "even.o");
  EXPECT_EQ(seen[1].date, 2000);
  // The magic is 8 bytes, the first header 60, and the 3 data bytes with their padding 4, so the
  // second header starts at 72.
  EXPECT_EQ(seen[1].header_position, 8 + 60 + 4);
  EXPECT_EQ(archive_member_mtime(path + "(even.o)"), time_of_second(2000));
  EXPECT_EQ(archive_member_mtime(path + "(odd.o)"), time_of_second(1000));
  EXPECT_EQ(archive_member_mtime(path + "(none.o)"), time_missing);
  EXPECT_TRUE(file_exists(path + "(odd.o)"));
  EXPECT_FALSE(file_exists(path + "(none.o)"));
}

TEST_F(ArchiveTest, ZeroDateCountsAsMissing) {
  const std::string path = write("z.a", "!<arch>\n" + member("z.o/", 0, "zz"));
  // The member is there, but its date of 0 gives the same answer as no member at all, so
  // file_exists would deny it too.
  EXPECT_EQ(archive_member_mtime(path + "(z.o)"), time_missing);
}

TEST_F(ArchiveTest, LongNameTables) {
  for (const char* table_name : {"//", "ARFILENAMES/"}) {
    // The first entry is 24 characters plus "/" and a newline, 26 bytes, so the member header
    // "/26" refers to the second entry.
    const std::string table = "a_long_member_name_one.o/\nsecond_long_member_name.o/\n";
    const std::string path =
        write("long.a", "!<arch>\n" + member("/", 1, "symbols!") + member(table_name, 0, table) +
                            member("/0", 1500, "x") + member("/26", 1600, "yy") +
                            member("cutabcdefghijk/", 1700, "z"));
    long result = 1;
    const auto seen = members_of(path, &result);
    EXPECT_EQ(result, 0) << table_name;
    // The symbol member and the name table are visited like ordinary members, so the first
    // long-named one has index 2.
    ASSERT_EQ(seen.size(), 5u);
    EXPECT_EQ(seen[2].name, "a_long_member_name_one.o");
    EXPECT_FALSE(seen[2].truncated);
    EXPECT_EQ(seen[3].name, "second_long_member_name.o");
    EXPECT_FALSE(seen[4].truncated);
    EXPECT_EQ(archive_member_mtime(path + "(second_long_member_name.o)"), time_of_second(1600));
    EXPECT_EQ(archive_member_mtime(path + "(a_long_member_name_one.o)"), time_of_second(1500));
    // After a long-named member, names compare in full.
    EXPECT_EQ(archive_member_mtime(path + "(cutabcdefghijkXYZ)"), time_missing);
  }
}

TEST_F(ArchiveTest, CutNamesCompareFifteenCharacters) {
  // With its "/" the name fills the 16-byte field exactly, leaving 15 characters to compare with
  // the longer name asked for.
  const std::string path = write("cut.a", "!<arch>\n" + member("abcdefghijklmno/", 1234, "q"));
  EXPECT_EQ(archive_member_mtime(path + "(abcdefghijklmnopqrs.o)"), time_of_second(1234));
}

TEST_F(ArchiveTest, EmbeddedNames) {
  // The name is 18 characters plus two nulls, the 20 bytes that "#1/20" announces ahead of the
  // real data. The explicit length is needed because a plain literal would end at the first null.
  // The member's size field counts both parts, 24.
  const std::string data = std::string("a_bsd_style_name.o\0\0", 20) + "data";
  const std::string path = write("bsd.a", "!<arch>\n" + member("#1/20", 4321, data));
  long result = 1;
  const auto seen = members_of(path, &result);
  EXPECT_EQ(result, 0);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].name, "a_bsd_style_name.o");
  EXPECT_EQ(archive_member_mtime(path + "(a_bsd_style_name.o)"), time_of_second(4321));
}

TEST_F(ArchiveTest, DamagedArchives) {
  const std::string good = member("a.o/", 10, "abcd");
  struct row {
    const char* what;
    std::string bytes;
  };
  // Each row breaks one thing. With the size of -70, the data position 68 would lead to -2, before
  // the start of the file; "/99" points far beyond a table of 5 bytes.
  const row rows[] = {
      {"wrong magic", "!<arcx>\n" + good},
      {"short magic", "!<ar"},
      {"truncated header", "!<arch>\n" + good.substr(0, 30)},
      {"bad terminator", "!<arch>\n" + good.substr(0, 58) + "xx" + good.substr(60)},
      {"size past the end", "!<arch>\n" + header("a.o/", 10, 500) + "abcd"},
      {"negative size", "!<arch>\n" + header("a.o/", 10, -70) + "abcd"},
      {"long-name offset past the table",
       "!<arch>\n" + member("//", 0, "x.o/\n") + member("/99", 10, "ab")},
      {"#1/ length past the member", "!<arch>\n" + member("#1/40", 10, "short")},
      {"#1/ length past the file", "!<arch>\n" + header("#1/40", 10, 5) + "short"},
      {"long-name table past the end", "!<arch>\n" + header("//", 0, 4000) + "x.o/\n"},
  };
  for (const row& r : rows) {
    const std::string path = write("bad.a", r.bytes);
    long result = 0;
    members_of(path, &result);
    EXPECT_EQ(result, -2) << r.what;
    EXPECT_EQ(archive_member_mtime(path + "(a.o)"), time_missing) << r.what;
    // Several rows do have a header naming a.o, yet the damage wins: the touch answers -2, neither
    // success nor "not found".
    EXPECT_EQ(ar_member_touch(path, "a.o"), -2) << r.what;
  }
}

TEST_F(ArchiveTest, MissingArchive) {
  long result = 0;
  members_of(directory + "/none.a", &result);
  EXPECT_EQ(result, -1);
  // The date query does not tell a missing archive from a missing member; the scan and the touch
  // do.
  EXPECT_EQ(archive_member_mtime(directory + "/none.a(x.o)"), time_missing);
  EXPECT_EQ(ar_member_touch(directory + "/none.a", "x.o"), -1);
}

TEST_F(ArchiveTest, TouchRewritesTheDateInPlace) {
  const std::string bytes = "!<arch>\n" + member("a.o/", 10, "abc") + member("b.o/", 20, "de");
  const std::string path = write("t.a", bytes);
  // Nothing may be written when the member is not found; the byte comparisons below cover this
  // call as well.
  EXPECT_EQ(ar_member_touch(path, "c.o"), 1);
  EXPECT_EQ(ar_member_touch(path, "b.o"), 0);
  struct stat status;
  ASSERT_EQ(stat(path.c_str(), &status), 0);
  EXPECT_EQ(static_cast<std::size_t>(status.st_size), bytes.size());
  // Writing the date itself changes the archive's modification time, so the stored date is
  // compared with the time the file has after the touch.
  EXPECT_EQ(archive_member_mtime(path + "(b.o)"), time_of_second(static_cast<std::uint64_t>(status.st_mtime)));
  EXPECT_EQ(archive_member_mtime(path + "(a.o)"), time_of_second(10));
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  const std::string after = text.str();
  // Only the date field of b.o changed.
  const std::size_t b_header = 8 + 60 + 4;
  // The date field is bytes 16 to 27 of the header, so everything before 16 and from 28 on must be
  // as it was.
  EXPECT_EQ(after.substr(0, b_header + 16), bytes.substr(0, b_header + 16));
  EXPECT_EQ(after.substr(b_header + 28), bytes.substr(b_header + 28));
  // The date is left-aligned decimal, filled with blanks to 12 columns; leftovers of a longer old
  // date would spoil it.
  EXPECT_EQ(after.substr(b_header + 16, 12),
            std::to_string(status.st_mtime) +
                std::string(12 - std::to_string(status.st_mtime).size(), ' '));
}

// A platform whose writes fail, as on a full or read-only disk.
class failing_writes : public platform_layer {
 public:
  long write_file(int, const void*, std::size_t) override {
    // The caller reports the failure through errno, so it must be set here; EIO gives the
    // "Input/output error" text expected below.
    errno = EIO;
    return -1;
  }
};

TEST_F(ArchiveTest, TouchFailuresAreReported) {
  const std::string good = write("g.a", "!<arch>\n" + member("a.o/", 10, "abc"));
  const std::string bad = write("b.a", "not an archive\n");
  const std::string none = directory + "/none.a";
  struct row {
    std::string name;
    std::string message;
  };
  // The low-level results 1, -1 and -2 each have a message of their own, while
  // touch_archive_member returns 1 for all of them.
  const row rows[] = {
      {good + "(c.o)", "make: touch: Member `c.o' does not exist in `" + good + "'\n"},
      {none + "(x.o)", "make: touch: Archive `" + none + "' does not exist\n"},
      {bad + "(x.o)", "make: touch: `" + bad + "' is not a valid archive\n"},
  };
  for (const row& r : rows) {
    testing::internal::CaptureStderr();
    EXPECT_EQ(touch_archive_member(r.name), 1) << r.name;
    EXPECT_EQ(testing::internal::GetCapturedStderr(), r.message);
  }
  failing_writes disk;
  set_platform(&disk);
  testing::internal::CaptureStderr();
  const int result = touch_archive_member(good + "(a.o)");
  // The platform is put back before any check, so that nothing later uses the local object or its
  // failing writes.
  set_platform(nullptr);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "make: touch: " + good + ": Input/output error\n");
  // The same touch now succeeds, so the earlier failure came from the write alone.
  EXPECT_EQ(touch_archive_member(good + "(a.o)"), 0);
  reset_file_table();
}

TEST_F(ArchiveTest, WildcardMembersSorted) {
  const std::string path =
      write("w.a", "!<arch>\n" + member("zeta.o/", 1, "a") + member("alpha.o/", 1, "b") +
                       member("mid.c/", 1, "c") + member("beta.o/", 1, "d"));
  // The archive holds zeta.o before alpha.o, so the order here comes from sorting; each result is
  // a full archive(member) name.
  EXPECT_EQ(expand_member_pattern(path, "*.o"),
            (std::vector<std::string>{path + "(alpha.o)", path + "(beta.o)", path + "(zeta.o)"}));
  // The member exists, but a pattern without a wildcard is not looked up; callers cannot tell this
  // from a pattern that matches nothing.
  EXPECT_TRUE(expand_member_pattern(path, "alpha.o").empty());
  EXPECT_TRUE(expand_member_pattern(path, "*.zz").empty());
}

}  // namespace

namespace {

// Only counts the visits, for scans where the content of the members does not matter.
long count_members(const archive_member_info&, void* argument) {
  ++*static_cast<int*>(argument);
  return 0;
}

// Every prefix of an archive with both long-name forms scans to its end or
// is found damaged; whole members before the cut are still seen.
TEST_F(ArchiveTest, EveryTruncationIsEndOrDamage) {
  // Ten characters of name and two nulls make the 12 bytes of "#1/12", followed by two bytes of
  // data; the length 14 keeps the nulls in the string.
  const std::string bsd_data("bsd_name.o\0\0yy", 14);
  const std::string bytes = "!<arch>\n" + member("//", 0, "a_long_member_name_one.o/\n") +
                            member("/0", 1500, "x") + member("#1/12", 1600, bsd_data) +
                            member("plain.o/", 1700, "abc");
  // Runs from the empty file up to and including the whole archive.
  for (std::size_t length = 0; length <= bytes.size(); ++length) {
    const std::string path = write("cut.a", bytes.substr(0, length));
    int seen = 0;
    const long result = scan_archive(path, count_members, &seen);
    // A cut between two members can leave a shorter but valid archive, so 0 is accepted too. The
    // file exists and the visitor returns 0, which rules out -1 and positive results.
    EXPECT_TRUE(result == 0 || result == -2) << length;
    if (length == bytes.size()) {
      EXPECT_EQ(result, 0);
      // The name table counts as a member beside the three others.
      EXPECT_EQ(seen, 4);
    }
  }
}

// Any single damaged byte of a header gives a scan that ends or stops as
// damaged, never anything else.
TEST_F(ArchiveTest, EveryDamagedHeaderByteIsHandled) {
  const std::string bsd_data("bsd_name.o\0\0yy", 14);
  const std::string bytes = "!<arch>\n" + member("//", 0, "a_long_member_name_one.o/\n") +
                            member("/0", 1500, "x") + member("#1/12", 1600, bsd_data);
  // Starts after the 8 bytes of magic and also runs through the member data, so the name table and
  // the embedded name get damaged as well.
  for (std::size_t at = 8; at < bytes.size(); ++at) {
    // Among these, a digit can enlarge a size or an offset, "-" can make one negative, and "/" can
    // change where a name ends or what kind it is.
    for (const char replacement : {'9', '/', '-', ' ', '\n'}) {
      std::string damaged = bytes;
      damaged[at] = replacement;
      const std::string path = write("hit.a", damaged);
      int seen = 0;
      const long result = scan_archive(path, count_members, &seen);
      // The number of members seen depends on the byte hit, so only the result is checked.
      EXPECT_TRUE(result == 0 || result == -2) << at << " " << replacement;
    }
  }
}

}  // namespace
