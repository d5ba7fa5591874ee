// Tests of search paths in a temporary directory tree: directory lists and
// separators, removal, the search itself with its target rule, GPATH and
// the listing.
#include "targets/vpath.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>

#include "driver/run_state_test.h"
#include "targets/dir_cache.h"
#include "targets/scratch_tree_test.h"
#include "variables/variable.h"

namespace {

// Drives the search paths through their public calls and compares either the printed listing or
// the name a search returns. Directives take effect as soon as they are defined, but VPATH and
// GPATH count only after build_search_paths, so tests set those variables first. Directories are
// checked when an entry is made, hence the tree must exist before any definition. The separator is
// read from the environment once, at its first use, and then kept, so a test that changes it does
// so before defining a path.
std::string search_path_listing() { return printed_text(print_search_paths); }

class VpathTest : public run_state_test {
 protected:
  scratch_directory scratch;
  void SetUp() override {
    run_state_test::SetUp();
    scratch.enter("vpath_test");
    // The names are relative, so this must follow scratch.enter; src stands before src/sub because
    // mkdir creates no parents.
    for (const char* d : {"src", "lib", "a", "b", "include", "src/sub", "v"}) mkdir(d, 0755);
    for (const char* f : {"src/foo.c", "lib/bar.c", "a/x.c", "b/x.c", "b/y.c", "src/sub/foo.c",
                          "v/x.c", "v/z.c", "v/t.c"})
      std::ofstream(f) << "x\n";
    // A value inherited from the caller's environment would replace the default ":" that most
    // listings here expect.
    unsetenv("PATH_SEPARATOR_CHAR");
  }
  void TearDown() override {
    unsetenv("PATH_SEPARATOR_CHAR");
    run_state_test::TearDown();
    scratch.leave();
  }
  // Takes the name by value because a successful search overwrites it with the found path.
  static std::string found(std::string name) {
    return search_path_find(name, nullptr) ? name : "(not found)";
  }
};

TEST_F(VpathTest, DirectoryListsAndSeparators) {
  define_search_path("%.c", "src lib");
  // Only include survives: its trailing slash is cut, "." is skipped, "./" is cut to "." and
  // skipped too, and nosuch does not exist.
  define_search_path("%.h", "  include/ . ./ nosuch ");
  define_search_path("%.x", "src:lib");
  define_search_path("%.y", "src;lib");  // ";" is part of a name here: no such directory
  // With no directory kept, no entry is made, which is why five definitions are listed as three.
  define_search_path("%.z", "nosuch");
  build_search_paths();
  // Directories are printed with the separator in force, so the list given as "src lib" comes back
  // as "src:lib".
  EXPECT_EQ(search_path_listing(),
            "\n# VPATH Search Paths\n\n"
            "vpath %.c src:lib\n"
            "vpath %.h include\n"
            "vpath %.x src:lib\n"
            "\n# 3 `vpath' search paths.\n"
            "\n# No general (`VPATH' variable) search path.\n");
}

TEST_F(VpathTest, PathSeparatorFromTheEnvironment) {
  setenv("PATH_SEPARATOR_CHAR", ";", 1);
  define_search_path("%.c", "src;lib");
  define_search_path("%.x", "src:lib");  // one name now, and no such directory
  EXPECT_EQ(search_path_listing(),
            "\n# VPATH Search Paths\n\n"
            "vpath %.c src;lib\n"
            "\n# 1 `vpath' search paths.\n"
            "\n# No general (`VPATH' variable) search path.\n");
}

TEST_F(VpathTest, EmptySeparatorLeavesOnlyBlanks) {
  // An empty value makes the separator NUL, which never splits a list; the listing then shows a
  // blank in its place.
  setenv("PATH_SEPARATOR_CHAR", "", 1);
  define_search_path("%.c", "src lib");
  define_search_path("%.x", "src:lib");  // one name, no such directory
  EXPECT_EQ(search_path_listing(),
            "\n# VPATH Search Paths\n\n"
            "vpath %.c src lib\n"
            "\n# 1 `vpath' search paths.\n"
            "\n# No general (`VPATH' variable) search path.\n");
}

TEST_F(VpathTest, RemovalForms) {
  define_search_path("%.c", "a");
  define_search_path("%.h", "include");
  define_search_path("%.c", "b");
  // An empty list removes every entry with this pattern, so both a and b go and only the %.h entry
  // stays.
  define_search_path("%.c", "");
  EXPECT_EQ(found("x.c"), "(not found)");
  EXPECT_NE(search_path_listing().find("vpath %.h include\n\n# 1 `vpath'"), std::string::npos);
  define_search_path("", "");
  EXPECT_NE(search_path_listing().find("# No `vpath' search paths.\n"), std::string::npos);
}

TEST_F(VpathTest, SearchOrderAndNames) {
  define_search_path("%.c", "a");
  define_search_path("%.c", "b");
  // VPATH is searched after all directives: x.c also lies in v, yet a/x.c wins, while z.c is found
  // only here.
  set_variable("VPATH", "src v", origin_file, false);
  build_search_paths();
  struct row {
    const char* name;
    const char* result;
  };
  const row rows[] = {
      {"x.c", "a/x.c"},
      {"y.c", "b/y.c"},
      {"foo.c", "src/foo.c"},
      {"sub/foo.c", "src/sub/foo.c"},
      {"z.c", "v/z.c"},
      {"/usr/x.c", "(not found)"},
      {"nothere.c", "(not found)"},
      {"x.C", "(not found)"} /* names compare exactly */,
  };
  for (const row& r : rows) EXPECT_EQ(found(r.name), r.result) << r.name;
  file_time time = 0;
  std::string name = "z.c";
  // The file table does not know v/z.c, so the search asks the disk and returns a real time
  // instead of 0.
  ASSERT_TRUE(search_path_find(name, &time));
  struct stat status;
  ASSERT_EQ(stat("v/z.c", &status), 0);
  EXPECT_EQ(time, static_cast<file_time>(status.st_mtim.tv_sec) * nanoseconds_per_second +
                      static_cast<file_time>(status.st_mtim.tv_nsec));
  EXPECT_NE(search_path_listing().find("# General (`VPATH' variable) search path:\n# src:v\n"),
            std::string::npos);
  set_variable("VPATH", "", origin_file, false);
}

// Only a leading "/" keeps a name from the search: a backslash and a colon
// are ordinary characters of names.
TEST_F(VpathTest, OnlyALeadingSlashIsNeverSearched) {
  for (const char* f : {"v/c:q.c", "v/\\q.c", "v/q.c"}) std::ofstream(f) << "x\n";
  define_search_path("%.c", "v");
  EXPECT_EQ(found("c:q.c"), "v/c:q.c");
  EXPECT_EQ(found("\\q.c"), "v/\\q.c");
  EXPECT_EQ(found("q.c"), "v/q.c");
  // Refused although v/q.c exists, since the leading slash is tested before any pattern.
  EXPECT_EQ(found("/q.c"), "(not found)");
}

TEST_F(VpathTest, LetterCaseCountsInPatterns) {
  define_search_path("%.C", "src");
  // A pattern without "%" has to equal the whole name, so this one misses foo.c just as %.C does.
  define_search_path("FOO.C", "src");
  EXPECT_EQ(found("foo.c"), "(not found)");
  define_search_path("foo.c", "src");
  EXPECT_EQ(found("foo.c"), "src/foo.c");
}

TEST_F(VpathTest, KnownCandidatesAndTheTargetRule) {
  define_search_path("%.c", "v");
  // Known to the file table, not on disk: accepted at once for a plain name.
  enter_file_record("v/known.c");
  file_time time = 99;
  std::string name = "known.c";
  EXPECT_TRUE(search_path_find(name, &time));
  EXPECT_EQ(name, "v/known.c");
  // The 99 is overwritten with 0, because a hit in the file table skips the status query.
  EXPECT_EQ(time, 0u);
  // A target's namesake that is known but not a target must exist on disk.
  enter_file_record("t.c")->is_target = true;
  enter_file_record("v/t.c");
  enter_file_record("gone.c")->is_target = true;
  // Unlike v/t.c, which the setup wrote, this file is not on disk, so the fallback from the table
  // to the disk fails.
  enter_file_record("v/gone.c");
  EXPECT_EQ(found("t.c"), "v/t.c");
  EXPECT_EQ(found("gone.c"), "(not found)");
  // Both names are targets here, so the table entry is enough even though v/hit.c was never
  // written.
  enter_file_record("v/hit.c")->is_target = true;
  enter_file_record("hit.c")->is_target = true;
  EXPECT_EQ(found("hit.c"), "v/hit.c");
}

TEST_F(VpathTest, GpathDirectories) {
  set_variable("GPATH", "src lib", origin_file, false);
  build_search_paths();
  EXPECT_TRUE(gpath_contains("src"));
  EXPECT_TRUE(gpath_contains("lib"));
  // Whole names are compared, so a prefix of src does not count.
  EXPECT_FALSE(gpath_contains("sr"));
  EXPECT_FALSE(gpath_contains("a"));
  // Longer than the longest kept name, three characters, so it is turned down on length before any
  // comparison.
  EXPECT_FALSE(gpath_contains("a_much_longer_directory_name"));
  // GPATH is not listed.
  EXPECT_NE(search_path_listing().find("# No general"), std::string::npos);
  set_variable("GPATH", "", origin_file, false);
}

}  // namespace
