// Tests of the wildcard matcher over an in-memory directory tree.
#include "support/glob.h"
#include "support/text_utils.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace {

// Directory name -> names it holds; a name that is itself a key is a directory.
std::map<std::string, std::vector<std::string>> tree;

// Points into the list held by tree, without a copy, so tree must not change while a cursor is
// open. next is the index of the name to hand out next.
struct fake_cursor {
  const std::vector<std::string>* names;
  std::size_t next;
};

// A directory that is no key of tree opens as nullptr, and the matcher then adds no names for it.
// Otherwise the cursor is allocated here and freed by fake_close, which the matcher calls once
// reading ends.
void* fake_open(const std::string& directory) {
  const auto it = tree.find(directory);
  if (it == tree.end()) return nullptr;
  return new fake_cursor{&it->second, 0};
}
bool fake_read(void* cursor, std::string& name) {
  auto* c = static_cast<fake_cursor*>(cursor);
  if (c->next == c->names->size()) return false;
  name = (*c->names)[c->next++];
  return true;
}
void fake_close(void* cursor) { delete static_cast<fake_cursor*>(cursor); }
// The lookup is by exact spelling: "d" is found, "./d" or "d/" would not be. The matcher therefore
// has to ask before it appends the slash.
bool fake_is_directory(const std::string& name) { return tree.count(name) != 0; }

glob_hooks fake_hooks() {
  glob_hooks hooks;
  hooks.open = fake_open;
  hooks.read = fake_read;
  hooks.close = fake_close;
  hooks.is_directory = fake_is_directory;
  return hooks;
}

class GlobTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Assigned afresh before each test of this fixture. The lists are out of order, so a missing
    // sort would show, and "." holds twelve names, one of them with a leading dot.
    tree = {
        {".", {"b.c", "a.c", ".profile", "x*", "xy", "d", "e", "plain", "B1", "b1", "a1", "Zed.c"}},
        {"d", {"foo.c", "bar.c"}},
        {"e", {"foo.h"}},
        {"/", {"root.c"}},
    };
  }
  std::vector<std::string> glob(std::string_view pattern) {
    return glob_pattern(pattern, fake_hooks());
  }
};

using names = std::vector<std::string>;

TEST_F(GlobTest, MatchTable) {
  struct row {
    const char* pattern;
    const char* name;
    bool matches;
  };
  // A "]" right after "[" is a member of the set, and an unclosed "[" matches itself. For "a*b*c"
  // against "aXbYbc" the second star first takes nothing, then "Y", then "Yb", until "c" fits.
  const row rows[] = {
      {"*", ".profile", false},   {".*", ".profile", true},
      {"*", "abc", true},         {"[!a]*", "b1", true},
      {"[!a]*", "a1", false},     {"[^a]*", "a1", false},
      {"x\\*", "x*", true},       {"x\\*", "xy", false},
      {"?", "a", true},           {"?", "ab", false},
      {"[a-c]x", "bx", true},     {"[a-c]x", "dx", false},
      {"[]]", "]", true},         {"[a\\]]", "]", true},
      {"[ab", "[ab", true},       {"a*b*c", "aXbYbc", true},
      {"a*b*c", "aXbYbd", false}, {"*.c", "Foo.C", false},
      {"\\.*", ".x", true},       {"*", "", true},
      {"a?c", "a/c", false},      {"[a-]", "-", true},
      {"*x", "x", true},          {"**", "q", true},
  };
  for (const row& r : rows)
    EXPECT_EQ(wildcard_match(r.pattern, r.name), r.matches) << r.pattern << " vs " << r.name;
}

TEST(HasWildcard, Table) {
  EXPECT_TRUE(has_wildcard("*.o", true));
  EXPECT_TRUE(has_wildcard("a?", true));
  EXPECT_TRUE(has_wildcard("[ab]", true));
  EXPECT_FALSE(has_wildcard("[ab", true));
  EXPECT_FALSE(has_wildcard("plain.o", true));
  // The backslash hides the star only when quoting is on; the next line has the same text with
  // quoting off.
  EXPECT_FALSE(has_wildcard("x\\*", true));
  EXPECT_TRUE(has_wildcard("x\\*", false));
}

TEST_F(GlobTest, ResultsAreSortedByByteValue) {
  // Upper case sorts before lower case by byte value, so "Zed.c" comes ahead of "a.c".
  EXPECT_EQ(glob("*.c"), (names{"Zed.c", "a.c", "b.c"}));
  EXPECT_EQ(glob("[ab]1"), (names{"a1", "b1"}));
  EXPECT_EQ(glob("[!a]1"), (names{"B1", "b1"}));
}

TEST_F(GlobTest, LeadingDotOnlyLiterally) {
  EXPECT_EQ(glob(".*"), (names{".profile"}));
  const names all = glob("*");
  EXPECT_EQ(std::count(all.begin(), all.end(), ".profile"), 0);
  // The twelve names of "." less ".profile".
  EXPECT_EQ(all.size(), 11u);
}

TEST_F(GlobTest, EscapedStarMatchesOnlyItself) { EXPECT_EQ(glob("x\\*"), (names{"x*"})); }

TEST_F(GlobTest, NoMatchYieldsThePattern) {
  EXPECT_EQ(glob("*.zz"), (names{"*.zz"}));
  // Here the directory itself cannot be opened, which ends the same way as a directory without a
  // match.
  EXPECT_EQ(glob("nodir/*.c"), (names{"nodir/*.c"}));
}

TEST_F(GlobTest, PlainFilePartIsNotLookedUp) {
  EXPECT_EQ(glob("nosuch.c"), (names{"nosuch.c"}));
  // Every name of "." not beginning with "." gives a directory, files included.
  EXPECT_EQ(glob("*/foo.c"),
            (names{"B1/foo.c", "Zed.c/foo.c", "a.c/foo.c", "a1/foo.c", "b.c/foo.c", "b1/foo.c",
                   "d/foo.c", "e/foo.c", "plain/foo.c", "x*/foo.c", "xy/foo.c"}));
}

TEST_F(GlobTest, DirectoryPrefixesAreKept) {
  EXPECT_EQ(glob("d/*.c"), (names{"d/bar.c", "d/foo.c"}));
  // The directory part is expanded first, to "d" and "e", and the file part is then matched in
  // each of them. For an empty directory part "." is opened but not written into the results.
  EXPECT_EQ(glob("[de]/foo.*"), (names{"d/foo.c", "e/foo.h"}));
  EXPECT_EQ(glob("/*.c"), (names{"/root.c"}));
}

// The star alone gives eleven names; only those that are keys of tree stay, each with "/" added.
TEST_F(GlobTest, TrailingSlashKeepsDirectories) { EXPECT_EQ(glob("*/"), (names{"d/", "e/"})); }

}  // namespace

namespace {

TEST(SplitAtLastSlash, Table) {
  struct row {
    const char* name;
    const char* directory;
    const char* file;
  };
  // The separating slash belongs to neither part, except that a directory made of that slash alone
  // stays "/". A name ending in a slash has an empty file part.
  const row rows[] = {{"x.c", "", "x.c"},   {"/x.c", "/", "x.c"},  {"a/b/x.c", "a/b", "x.c"},
                      {"src/", "src", ""}, {"//x", "/", "x"}};
  for (const row& r : rows) {
    std::string_view directory;
    std::string_view file;
    split_at_last_slash(r.name, directory, file);
    EXPECT_EQ(directory, r.directory) << r.name;
    EXPECT_EQ(file, r.file) << r.name;
  }
}

}  // namespace
