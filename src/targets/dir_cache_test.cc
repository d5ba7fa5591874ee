// Tests of the directory cache over an in-memory file tree that counts the
// directory reads and open streams, and of its listing.
#include "targets/dir_cache.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>

#include "driver/run_state_test.h"
#include "platform/platform.h"
#include "support/name_pairs.h"
#include "targets/file.h"
#include "targets/scratch_tree_test.h"

namespace {

// The fake's stream, handed out as the platform's opaque directory_stream.
struct fake_stream {
  // Borrowed from the tree's map. Adding other directories leaves the pointer valid, but changing
  // this directory's own list while a stream is open could disturb the read.
  const std::vector<std::string>* names;
  std::size_t next = 0;
};

// Directories and files are matched by their exact text, with no path clean-up or case folding, so
// any such equivalence a test sees comes from the cache. The counters show how much the cache
// really asked for.
class tree_platform : public platform_layer {
 public:
  // Names are handed out in the order listed here, and the expected read counts depend on that
  // order.
  std::map<std::string, std::vector<std::string>> directories;
  // Consulted by stat_file alone; reading a directory goes by the lists in `directories`, so a
  // test file normally belongs in both.
  std::set<std::string> plain_files;
  unsigned open_streams = 0;
  unsigned most_open = 0;
  unsigned names_read = 0;

  file_status stat_file(const std::string& name) override {
    file_status status;
    status.is_directory = directories.count(name) != 0;
    status.exists = status.is_directory || plain_files.count(name) != 0;
    return status;
  }
  // Null for a plain file as well as for a missing name, since only keys of `directories` can be
  // opened.
  directory_stream* open_directory(const std::string& name) override {
    const auto it = directories.find(name);
    if (it == directories.end()) return nullptr;
    // The count is raised before the comparison, so the peak includes the stream being opened.
    most_open = std::max(most_open, ++open_streams);
    return reinterpret_cast<directory_stream*>(new fake_stream{&it->second});
  }
  // The end of the list returns false and is not counted, so names_read is the number of names
  // delivered, not of calls.
  bool read_directory(directory_stream* opaque, std::string& name) override {
    auto* stream = reinterpret_cast<fake_stream*>(opaque);
    if (stream->next == stream->names->size()) return false;
    ++names_read;
    name = (*stream->names)[stream->next++];
    return true;
  }
  void close_directory(directory_stream* opaque) override {
    --open_streams;
    // The cast back is needed because the object was allocated as a fake_stream.
    delete reinterpret_cast<fake_stream*>(opaque);
  }
};

class DirCacheTest : public run_state_test {
 protected:
  tree_platform tree;
  void SetUp() override {
    run_state_test::SetUp();
    // "./src" needs its own key beside "src" because the tree looks names up literally.
    tree.directories = {
        {".", {"a.c", "foo.c", "x.o", "y.o", "src"}}, {"src", {"lib.c"}}, {"./src", {"lib.c"}}};
    tree.plain_files = {"a.c", "foo.c", "x.o", "y.o", "src/lib.c"};
    set_platform(&tree);
  }
};

// The "# Directories" listing as text.
std::string directory_listing() { return printed_text(print_directory_database); }

// "foo.c" is the second of five names in ".", hence 2 reads. The repeat and "a.c", passed on the
// way, are answered from memory; only the missing name forces the other three reads, after which
// the stream is closed.
TEST_F(DirCacheTest, ReadsOnlyUntilTheNameIsMet) {
  EXPECT_TRUE(file_exists("foo.c"));
  EXPECT_EQ(tree.names_read, 2u);
  EXPECT_TRUE(file_exists("foo.c"));
  EXPECT_TRUE(file_exists("a.c"));
  EXPECT_EQ(tree.names_read, 2u);
  EXPECT_FALSE(file_exists("nosuch.c"));
  EXPECT_EQ(tree.names_read, 5u);
  EXPECT_EQ(tree.open_streams, 0u);
}

TEST_F(DirCacheTest, ExistenceTable) {
  struct row {
    const char* name;
    bool exists;
  };
  const row rows[] = {{"foo.c", true},       {"FOO.C", false},      {"src/", true},
                      {"src/lib.c", true},   {"./src/lib.c", true}, {"nosuchdir/x", false},
                      {"src/nope.c", false}, {"a.c/", false}};
  for (const row& r : rows) EXPECT_EQ(file_exists(r.name), r.exists) << r.name;
}

TEST_F(DirCacheTest, CaseFoldingWhenTheTraitSaysSo) {
  traits.file_names_ignore_case = true;
  EXPECT_TRUE(file_exists("FOO.C"));
  // This creates the entry for "src" that the next check relies on: the tree has no "SRC", so a
  // status query for that spelling would report it missing.
  EXPECT_TRUE(dir_file_exists("src", "LIB.C"));
  // "SRC" shares the entry of "src" without a status query of its own.
  EXPECT_TRUE(dir_file_exists("SRC", "lib.c"));
}

TEST_F(DirCacheTest, DirectoryNameQuestions) {
  EXPECT_TRUE(dir_file_exists("src", ""));
  EXPECT_FALSE(dir_file_exists("nosuchdir", ""));
  EXPECT_FALSE(dir_file_exists("a.c", ""));  // a plain file cannot be opened
  const char* copy = cached_directory_name("src");
  EXPECT_STREQ(copy, "src");
  // Compares pointers, not text: both calls must return the same stored copy.
  EXPECT_EQ(copy, cached_directory_name("src"));
}

TEST_F(DirCacheTest, ImpossibleNames) {
  EXPECT_TRUE(file_exists("x.o"));
  mark_file_impossible("x.o");
  EXPECT_FALSE(file_exists("x.o"));
  EXPECT_TRUE(file_is_impossible("x.o"));
  EXPECT_FALSE(file_is_impossible("y.o"));
  EXPECT_EQ(expand_wildcard("*.o"), (std::vector<std::string>{"y.o"}));
  // The tree has no directory "gone", yet the mark must still be kept.
  mark_file_impossible("gone/z.c");
  EXPECT_TRUE(file_is_impossible("gone/z.c"));
  EXPECT_FALSE(file_exists("gone/z.c"));
}

// A probe finds the directory at once but reads it only when existence is
// asked, and answers as file_is_impossible and file_exists do.
TEST_F(DirCacheTest, ProbeReadsOnlyWhenExistenceIsAsked) {
  // A named local, because the probe keeps a reference to the key and a temporary would be gone
  // before the first question.
  const file_name_key missing("nope.c");
  const name_probe probe(missing);
  EXPECT_FALSE(probe.impossible());
  EXPECT_EQ(tree.names_read, 0u);
  EXPECT_FALSE(probe.exists());
  EXPECT_EQ(tree.names_read, 5u);
  mark_file_impossible("x.o");
  const file_name_key ruled_out("x.o");
  EXPECT_TRUE(name_probe(ruled_out).impossible());
  EXPECT_FALSE(name_probe(ruled_out).exists());
  const file_name_key nested("src/lib.c");
  EXPECT_TRUE(name_probe(nested).exists());
  const file_name_key no_directory("gone/q.c");
  EXPECT_FALSE(name_probe(no_directory).impossible());
  EXPECT_FALSE(name_probe(no_directory).exists());
}

// A key made through the cache hashes as a plain key does, whether or not
// the cache knew its directory, and its probe answers the same.
TEST_F(DirCacheTest, KeyForProbeMatchesAPlainKey) {
  for (const char* name : {"src/lib.c", "src/lib.c", "foo.c", "foo.c", "gone/q.c", "gone/q.c",
                           "/abs", "src/nope.c"}) {
    const file_name_key plain(name);
    const file_name_key made = key_for_probe(name);
    EXPECT_EQ(made.directory, plain.directory) << name;
    EXPECT_EQ(made.name_hash(), plain.name_hash()) << name;
    EXPECT_EQ(made.file_hash, plain.file_hash) << name;
    EXPECT_EQ(name_probe(made).exists(), name_probe(plain).exists()) << name;
  }
  // The second asking of each directory came from the cache's record.
  name_probe(file_name_key("src/lib.c")).exists();
  EXPECT_NE(key_for_probe("src/other.c").directory_record, nullptr);
}

// The pair verdicts: only a directory read to its end gets one, and the
// names of the directory, its impossible marks and the file table's names
// in it each keep a name open.
TEST_F(DirCacheTest, PairVerdicts) {
  using v = name_verdict;
  const auto verdict = [](const directory_handle& d, const char* first, const char* last) {
    return pairs_verdict(d, first_pair(first), last_pair(last));
  };
  const directory_handle src = *directory_handle_for("src");
  EXPECT_EQ(tree.names_read, 0u);  // entered, not read
  EXPECT_EQ(verdict(src, "s.", "zz"), v::unknown);
  EXPECT_TRUE(dir_file_exists("src", "lib.c"));
  EXPECT_EQ(verdict(src, "s.", "zz"), v::unknown);  // names may remain unread
  EXPECT_FALSE(file_exists("src/none.c"));
  EXPECT_EQ(verdict(src, "s.", "zz"), v::absent);
  EXPECT_EQ(verdict(src, "s.", "lib.c"), v::absent);  // either pair rules out
  EXPECT_EQ(pairs_verdict(src, std::nullopt, last_pair(".c")), v::unknown);
  mark_file_impossible("src/lib.y");
  EXPECT_EQ(pairs_verdict(src, std::nullopt, last_pair(".y")), v::absent_unless_impossible);
  EXPECT_TRUE(marked_impossible(src, "lib.y"));
  EXPECT_FALSE(marked_impossible(src, "other.y"));
  enter_file_record("src/t.q");
  EXPECT_EQ(pairs_verdict(src, std::nullopt, last_pair(".q")), v::unknown);
  EXPECT_FALSE(file_exists("gone/x.c"));
  const directory_handle gone = *directory_handle_for("gone");
  EXPECT_EQ(verdict(gone, "x.", ".c"), v::absent);
  // A directory first asked about through its handle is entered then.
  EXPECT_EQ(verdict(*directory_handle_for("never"), "x.", ".c"), v::absent);
  EXPECT_NE(directory_listing().find("# never: could not be stat'd."), std::string::npos);
  EXPECT_FALSE(directory_handle_for("."));
  EXPECT_FALSE(directory_handle_for("./src"));
  reset_directory_cache();
  EXPECT_EQ(verdict(gone, "x.", ".c"), v::unknown);
}

TEST_F(DirCacheTest, AtMostTenStreamsOpen) {
  for (int i = 0; i < 12; ++i) {
    const std::string name = "d" + std::to_string(i);
    tree.directories[name] = {"a", "b", "c"};
    tree.plain_files.insert(name + "/a");
  }
  // "a" is the first of three names, so each directory is left partly read with its stream still
  // wanted. Twelve of them would exceed the limit of ten unless the cache closed some; the lower
  // bound shows that streams are indeed held open between questions.
  for (int i = 0; i < 12; ++i) EXPECT_TRUE(dir_file_exists("d" + std::to_string(i), "a"));
  EXPECT_LE(tree.most_open, 10u);
  EXPECT_GE(tree.most_open, 9u);
}

TEST_F(DirCacheTest, WildcardsReadThroughTheCache) {
  EXPECT_EQ(expand_wildcard("*.c"), (std::vector<std::string>{"a.c", "foo.c"}));
  // Every name in "." appears, plain files included: the last part has no wildcard and is joined
  // on without a check that the result exists.
  EXPECT_EQ(expand_wildcard("*/lib.c"),
            (std::vector<std::string>{"a.c/lib.c", "foo.c/lib.c", "src/lib.c", "x.o/lib.c",
                                      "y.o/lib.c"}));
  EXPECT_EQ(expand_wildcard("*.zz"), (std::vector<std::string>{"*.zz"}));
}

TEST_F(DirCacheTest, Listing) {
  EXPECT_TRUE(file_exists("foo.c"));        // "." read in part
  EXPECT_TRUE(file_exists("src/lib.c"));    // "src" read whole... only up to lib.c
  EXPECT_FALSE(file_exists("src/zz"));      // now whole
  EXPECT_TRUE(file_exists("./src/lib.c"));  // "./src" cached apart
  EXPECT_FALSE(file_exists("nosuchdir/x"));
  // "a.c" has a status but cannot be opened, while "nosuchdir" has no status at all, which gives
  // the two different failure lines.
  EXPECT_FALSE(dir_file_exists("a.c", "q"));
  // Counted as an impossibility and not as a file, so "src" still shows 1 file. The total of 4 is
  // 2 from ".", 1 from "src" and 1 from "./src".
  mark_file_impossible("src/q.o");
  // Lines follow the buckets of the 199-entry table (name hash modulo 199:
  // nosuchdir 49, "." 117, a.c 150, src and ./src 166, newest first).
  EXPECT_EQ(directory_listing(),
            "\n# Directories\n\n"
            "# nosuchdir: could not be stat'd.\n"
            "# . (device 1, inode 2): 2 files, no impossibilities so far.\n"
            "# a.c (device 7, inode 8): could not be opened.\n"
            "# ./src (device 5, inode 6): 1 files, no impossibilities so far.\n"
            "# src (device 3, inode 4): 1 files, 1 impossibilities.\n"
            "\n# 4 files, 1 impossibilities in 5 directories.\n");
}

// Zero files and impossibilities are printed as "No" and "no", but zero directories as a digit.
TEST_F(DirCacheTest, EmptyListing) {
  EXPECT_EQ(directory_listing(),
            "\n# Directories\n\n\n# No files, no impossibilities in 0 directories.\n");
}

}  // namespace
