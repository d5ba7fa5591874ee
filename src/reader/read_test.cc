// Unit tests of the reader: logical lines, NUL bytes, comments, the
// include-directory list, makefile_list entries for missing makefiles and
// included makefiles that cannot be opened.
#include "reader/read.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/run_state_test.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "support/text_utils.h"
#include "targets/file.h"
#include "variables/variable.h"

namespace {

// Adds nothing to its base. ReaderDeathTest is an alias of it for the tests that fork or end the
// process, since gtest runs suites with names ending in DeathTest before the others.
class ReaderTest : public run_state_test {};

// The logical lines of a text and the physical lines each consumed.
std::vector<std::pair<std::string, unsigned>> logical_lines(const std::string& text) {
  // The size is passed, so a NUL inside the text reaches the reader instead of ending the input.
  // The stream reads the caller's bytes in place and, opened with "r", does not write to them,
  // which makes the const_cast sound.
  std::FILE* file = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
  std::vector<std::pair<std::string, unsigned>> out;
  std::string line;
  unsigned number = 1;
  while (true) {
    line.clear();
    unsigned count = next_logical_line(line, file, "test.mk", number);
    if (count == 0) break;
    out.emplace_back(line, count);
    // Moves on by physical lines, so that a message names the right line: after a logical line of
    // 2 physical lines starting at 1, the next one starts at 3.
    number += count;
  }
  std::fclose(file);
  return out;
}

using lines = std::vector<std::pair<std::string, unsigned>>;

// The backslashes before a newline decide. One or three (odd) join the next line, and the text
// keeps them and the newline as written. Two (even) end the line and are halved to one. A last
// line without a newline still counts as one physical line, and a backslash at the very end of the
// input stays.
TEST_F(ReaderTest, LogicalLinesTable) {
  struct row {
    std::string text;
    lines expected;
  };
  const row rows[] = {
      {"a\nb\n", {{"a", 1}, {"b", 1}}},
      {"a \\\n  b\nc", {{"a \\\n  b", 2}, {"c", 1}}},
      {"a\\\\\nb\n", {{"a\\", 1}, {"b", 1}}},
      {"a\\\\\\\nb\n", {{"a\\\\\\\nb", 2}}},
      {"\n\n", {{"", 1}, {"", 1}}},
      {"last\\", {{"last\\", 1}}},
  };
  for (const row& r : rows) EXPECT_EQ(logical_lines(r.text), r.expected) << r.text;
}

TEST_F(ReaderTest, NulEndsThePhysicalLineWithAWarning) {
  // The length is given because a string built from the literal alone would stop at the NUL: 6
  // bytes up to the first newline and 5 for "next" and its newline make 11.
  std::string text("ab\0cd\nnext\n", 11);
  ::testing::internal::CaptureStderr();
  lines got = logical_lines(text);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "test.mk:1: warning: NUL character seen; rest of line ignored\n");
  EXPECT_EQ(got, (lines{{"ab", 1}, {"next", 1}}));
}

TEST_F(ReaderTest, NulEndsTheLogicalLineEvenAfterABackslash) {
  std::string text("a \\\0x\nb\n", 8);
  ::testing::internal::CaptureStderr();
  lines got = logical_lines(text);
  ::testing::internal::GetCapturedStderr();
  // The backslash stands before the NUL, not before the newline, so it joins nothing: "b" is a
  // line of its own and the "x" is dropped with the rest of the first line.
  EXPECT_EQ(got, (lines{{"a \\", 1}, {"b", 1}}));
}

TEST_F(ReaderTest, LongLinesHaveNoLimit) {
  std::string text(1 << 20, 'x');
  text += "\n";
  lines got = logical_lines(text);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].first.size(), 1u << 20);
}

// Backslashes right before a "#" are halved, and an odd one quotes it. With two, one is left and
// the "#" cuts; with three, one is left, the "#" stays as text and the next bare "#" cuts.
// Backslashes elsewhere are untouched.
TEST_F(ReaderTest, CommentsTable) {
  struct row {
    const char* text;
    const char* expected;
  };
  const row rows[] = {
      {"a # b", "a "},
      {"a \\# b", "a # b"},
      {"a \\\\# b", "a \\"},
      {"a \\\\\\# b # c", "a \\# b "},
      {"no comment \\x", "no comment \\x"},
      {"#", ""},
  };
  for (const row& r : rows) {
    std::string line = r.text;
    cut_comment(line);
    EXPECT_EQ(line, r.expected) << r.text;
  }
}

// The fast scan gives find_unquoted_char's answer and leaves the same text.
TEST_F(ReaderTest, ScanAgreesWithTheFullQuotingRules) {
  struct row {
    std::string text;
    const char* stops;
    bool blanks;
  };
  const row rows[] = {
      {"a;b#c", ";#", false},          {"a\\;b;c", ";", false},
      {"a\\\\;b", ";", false},       {"two words", "", true},
      {"one\\ word x", ":", true},    {std::string("x\0y;z", 5), ";", false},
      {"", ";", false},                {"no stop here", "%", false},
      {"a:b c", ":", true},            {"lib%.o", "%", false},
  };
  for (const row& r : rows) {
    // Each function gets its own copy, as either may halve backslashes in the text it scans; both
    // the position and the text left behind must agree.
    std::string fast = r.text;
    std::string full = r.text;
    EXPECT_EQ(scan_unquoted_char(fast, r.stops, r.blanks),
              find_unquoted_char(full, r.stops, r.blanks))
        << r.text;
    EXPECT_EQ(fast, full) << r.text;
  }
  // Agreement alone would also hold if both scans stopped at the NUL, so the position itself is
  // checked: x is 0, the NUL 1, y 2 and ";" 3.
  std::string with_nul("x\0y;z", 5);
  EXPECT_EQ(scan_unquoted_char(with_nul, ";", false), 3u);
}

TEST_F(ReaderTest, IncludeDirectoriesExistAndLoseOneSlash) {
  char dir_template[] = "/tmp/read_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string dir = dir_template;
  // The same directory is given twice, with and without a slash: both entries stay, in the order
  // given, while the nonexistent one between them is left out.
  build_include_dirs({dir + "/", "/nonexistent-include-dir", dir});
  ASSERT_GE(include_dirs.size(), 2u);
  EXPECT_EQ(include_dirs[0], dir);
  EXPECT_EQ(include_dirs[1], dir);
  for (const std::string& d : include_dirs) EXPECT_NE(d, "/nonexistent-include-dir");
  for (std::size_t i = 2; i < include_dirs.size(); ++i)
    EXPECT_TRUE(include_dirs[i] == "/usr/qub/include" || include_dirs[i] == "/usr/local/include" ||
                include_dirs[i] == "/usr/include")
        << include_dirs[i];
  rmdir(dir.c_str());
}

// Lines of a text read in place are cut as a file's are, but consume no
// newlines: they all keep the number of the line that holds the text.
TEST_F(ReaderTest, TextReadInPlaceKeepsItsLineNumber) {
  // Covers a joined line, a carriage return before the newline (dropped), an empty line, and a
  // last line without a newline.
  line_source source(std::string_view("a \\\n  b\r\n\nlast"));
  std::vector<std::pair<std::string, unsigned>> got;
  std::string line;
  unsigned newlines = 0;
  // The loop must test the returned count and not newlines, which stays 0 for a text read in
  // place.
  while (read_logical_line(line, source, "Makefile", 7, newlines) != 0) {
    got.emplace_back(line, newlines);
    line.clear();
  }
  EXPECT_EQ(got, (lines{{"a \\\n  b", 0}, {"", 0}, {"last", 0}}));
}

TEST_F(ReaderTest, TextReadOutsideTheMakefilesAssignsVariables) {
  // Besides plain assignments, an export that assigns, a conditional and a define are accepted.
  // "=" stores $(B) unexpanded, which makes A non-empty, so the ifdef holds and D gets defined,
  // without the newline before endef.
  read_makefile_text("A = $(B)\nexport C := c\nifdef A\ndefine D\nd\nendef\nendif\n");
  ASSERT_NE(find_variable("A"), nullptr);
  EXPECT_EQ(find_variable("A")->value, "$(B)");
  ASSERT_NE(find_variable("C"), nullptr);
  EXPECT_EQ(find_variable("C")->export_state, export_yes);
  ASSERT_NE(find_variable("D"), nullptr);
  EXPECT_EQ(find_variable("D")->value, "d");
}

using ReaderDeathTest = ReaderTest;

TEST_F(ReaderDeathTest, TextReadOutsideTheMakefilesMayOnlyAssign) {
  // Each text runs in a child process of its own, so the exit ends only that child and no text
  // sees the state another left. "export X" is refused because it assigns nothing.
  for (const char* text : {"x: y", "\tcommand", "include other.mk", "export X", "vpath %.c d"})
    EXPECT_EXIT(read_makefile_text(text), ::testing::ExitedWithCode(2),
                "^make: \\*\\*\\* `eval' after reading may only assign variables.  Stop.\n$")
        << text;
}

// A makefile that opened but cannot be read stops the program.
TEST_F(ReaderDeathTest, ReadErrorStops) {
  // A stream opened only for writing fails on the first read with EBADF, whatever user runs the
  // test.
  std::FILE* file = std::fopen("/dev/null", "w");
  ASSERT_NE(file, nullptr);
  std::string line;
  EXPECT_EXIT(next_logical_line(line, file, "unreadable.mk", 1), ::testing::ExitedWithCode(2),
              "\\*\\*\\* unreadable.mk: Bad file descriptor");
  std::fclose(file);
}

// A platform on which one makefile exists and cannot be opened, failing with
// a chosen error (no descriptor left, no permission: faults that a test run
// as any user, root included, cannot set up on a real file), and the others
// are the text given.
class unopenable_include : public platform_layer {
 public:
  int error = 0;
  std::string makefile_text;
  std::FILE* open_text_file(const std::string& name) override {
    if (name == "Makefile")
      return fmemopen(makefile_text.data(), makefile_text.size(), "r");
    // Only the exact name conf.mk gets the chosen error. The same name under an include directory
    // gives ENOENT, so a reader that searches on must still report the error of its first try.
    errno = name == "conf.mk" ? error : ENOENT;
    return nullptr;
  }
};

struct unopenable_row {
  int error;
  const char* text;
};
// The texts are those the C library gives for these errno values.
constexpr unopenable_row unopenable_rows[] = {
    {EMFILE, "Too many open files"},
    {EACCES, "Permission denied"},
};

TEST_F(ReaderDeathTest, IncludeOfAMakefileThatCannotBeOpenedStopsAtTheIncludeLine) {
  unopenable_include system;
  system.makefile_text = "include conf.mk\nX = read on\n";
  set_platform(&system);
  for (const unopenable_row& row : unopenable_rows) {
    // Set in the parent before EXPECT_EXIT, so the child process starts with it.
    system.error = row.error;
    EXPECT_EXIT(load_makefile("Makefile", 0), ::testing::ExitedWithCode(2),
                std::string("^Makefile:1: \\*\\*\\* conf.mk: ") + row.text + "\\.  Stop\\.\n$");
  }
  // The platform was set to a local object, so it must be unset before that object goes away.
  set_platform(nullptr);
}

TEST_F(ReaderTest, DashIncludeOfAMakefileThatCannotBeOpenedWarnsAndReadsOn) {
  unopenable_include system;
  system.makefile_text = "-include conf.mk\nsinclude missing.mk\nX = read on\n";
  set_platform(&system);
  for (const unopenable_row& row : unopenable_rows) {
    system.error = row.error;
    ::testing::internal::CaptureStderr();
    // The result tells about Makefile itself, which opened; a failed include does not make it
    // false. The captured output must match whole, so missing.mk, which merely does not exist, has
    // to pass without a warning.
    EXPECT_TRUE(load_makefile("Makefile", 0));
    EXPECT_EQ(::testing::internal::GetCapturedStderr(),
              std::string("Makefile:1: conf.mk: ") + row.text + "\n");
    ASSERT_NE(find_variable("X"), nullptr);
    EXPECT_EQ(find_variable("X")->value, "read on");
  }
  set_platform(nullptr);
}

// The root keeps no slash either, so that "/" and a name join as "/name".
TEST_F(ReaderTest, RootIncludeDirectoryBecomesEmpty) {
  build_include_dirs({"/"});
  ASSERT_FALSE(include_dirs.empty());
  EXPECT_EQ(include_dirs[0], "");
}

TEST_F(ReaderTest, MissingDefaultMakefilesAreListedAsMissingOk) {
  char dir_template[] = "/tmp/read_test_XXXXXX";
  ASSERT_NE(mkdtemp(dir_template), nullptr);
  std::string old_dir(4096, '\0');
  ASSERT_NE(getcwd(old_dir.data(), old_dir.size()), nullptr);
  // In an empty directory none of the default names can be found.
  ASSERT_EQ(chdir(dir_template), 0);
  std::vector<std::string> none;
  dep_link* list = load_all_makefiles(none);
  std::vector<std::string> names;
  for (dep_link* d = list; d != nullptr; d = d->next) {
    names.push_back(d->file->name);
    EXPECT_EQ(d->changed, rf_missing_ok);
    EXPECT_TRUE(d->file->missing_ok);
  }
  EXPECT_EQ(names, (std::vector<std::string>{"QUBmakefile", "makefile", "Makefile"}));
  // Goes back before the directory is removed, as later tests share the process and its working
  // directory. c_str() ends at the NUL getcwd wrote, not at the buffer's 4096 bytes.
  ASSERT_EQ(chdir(old_dir.c_str()), 0);
  rmdir(dir_template);
}

TEST_F(ReaderTest, MissingIncludeStaysInTheList) {
  // Failure to open returns false but still files the record, with both flags kept in `changed`.
  EXPECT_FALSE(load_makefile("/nonexistent-dir/missing.mk", rf_search_dirs | rf_missing_ok));
  ASSERT_NE(makefile_list, nullptr);
  EXPECT_EQ(makefile_list->file->name, "/nonexistent-dir/missing.mk");
  EXPECT_EQ(makefile_list->changed, rf_search_dirs | rf_missing_ok);
  EXPECT_TRUE(makefile_list->file->missing_ok);
}

// "./name" is filed as "name": a record already known under that name is the
// makefile's record and keeps its flags.
TEST_F(ReaderTest, MakefileNamedWithDotSlashIsFiledWithout) {
  file_record* known = enter_file_record("nonexistent-dir/known.mk");
  EXPECT_FALSE(load_makefile("./nonexistent-dir/known.mk", rf_missing_ok));
  ASSERT_NE(makefile_list, nullptr);
  // Compares pointers: the name must lead to the record entered above, not to a second one with an
  // equal name.
  EXPECT_EQ(makefile_list->file, known);
  EXPECT_FALSE(known->missing_ok);
  EXPECT_FALSE(load_makefile(".//nonexistent-dir/new.mk", rf_missing_ok));
  EXPECT_EQ(makefile_list->file->name, "nonexistent-dir/new.mk");
  EXPECT_TRUE(makefile_list->file->missing_ok);
}

using ReaderDeathTest = ReaderTest;

#if defined(__SANITIZE_ADDRESS__)
// A constant rather than an #if around the test, so that the test's body is compiled in either
// build.
constexpr bool under_address_sanitizer = true;
#else
constexpr bool under_address_sanitizer = false;
#endif

// A makefile whose first line never ends.
ssize_t endless_line(void*, char* buffer, std::size_t size) {
  // Fills every request completely, with no newline and never a count of 0, so the reader meets
  // neither the end of a line nor the end of the file.
  std::memset(buffer, 'a', size);
  return static_cast<ssize_t>(size);
}

// Leaves the process room for 64 MiB more than it uses now.
void limit_address_space() {
  std::size_t pages = 0;
  // The first number in statm is the process's total size in pages, hence the page size below:
  // 5,000 pages of 4,096 bytes plus 64 MiB give a limit of 87,588,864 bytes.
  std::ifstream("/proc/self/statm") >> pages;
  rlimit limit{};
  // The hard limit is lowered too, and an unprivileged process cannot raise it again, so this
  // belongs in a child process that is about to end.
  limit.rlim_cur = limit.rlim_max =
      pages * static_cast<std::size_t>(sysconf(_SC_PAGESIZE)) + (std::size_t{64} << 20);
  setrlimit(RLIMIT_AS, &limit);
}

TEST_F(ReaderDeathTest, LineTooLongForMemoryStopsTheRun) {
  // The sanitizer's allocator needs far more address space than the limit leaves.
  if (under_address_sanitizer) GTEST_SKIP() << "the sanitizer cannot run under an address limit";
  // This style starts the test program afresh for the child instead of only forking, so the child
  // does not carry over the parent's memory.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The handler goes in before the limit, so that it is in place when an allocation first fails.
  // exit(0) is reached only if the line came to an end, and then fails the expected code 2.
  EXPECT_EXIT(
      {
        install_memory_exhaustion_handler();
        limit_address_space();
        std::FILE* file = fopencookie(nullptr, "r", {endless_line, nullptr, nullptr, nullptr});
        std::string line;
        next_logical_line(line, file, "big.mk", 1);
        std::exit(0);
      },
      ::testing::ExitedWithCode(2), "^make: \\*\\*\\* virtual memory exhausted\\.  Stop\\.\n$");
}

}  // namespace
