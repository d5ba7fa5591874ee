// Unit tests of the file table: name normalisation, double-colon chains,
// renames and merges, special targets, intermediate-file removal and the
// listing.
#include "targets/file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <ctime>
#include <fstream>
#include <string>
#include <vector>

#include "driver/run_state_test.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "support/text_utils.h"
#include "targets/command_block.h"
#include "variables/startup.h"
#include "variables/variable.h"

namespace {

// Builds small file tables by hand, without reading a makefile, then runs one operation on them
// and checks lookups, record fields or captured output. The helpers of this fixture enter targets
// and link their dependencies by name. Tests of special targets must call resolve_dependencies
// after the rules are in, since only then do the names become records and the marks get applied.
// Records, switches and traits are global state, so a test that changes a trait or a switch
// halfway has to mind what was entered before. Two derived fixtures add a scratch directory for
// removals and a fixed time zone for the listing.
class FileTableTest : public run_state_test {
 protected:
  // A target with dependencies named as written.
  static file_record* rule(const char* target, std::vector<const char*> deps) {
    // For a name without a double-colon chain this finds or creates the one record, so calling
    // rule twice for a target replaces its dependency chain instead of extending it.
    file_record* f = enter_file_record(target);
    f->is_target = true;
    // Keeps the flag in step with the list: resolve_dependencies lets a special target such as
    // .SILENT apply to every file only when it was written with no names.
    f->written_without_deps = deps.empty();
    // `tail` points at the pointer to fill next, so links are appended in the written order and
    // the first one needs no special case.
    dep_link** tail = &f->deps;
    for (const char* d : deps) {
      *tail = new_dep_link(d);
      tail = &(*tail)->next;
    }
    return f;
  }
  static file_record* double_colon_rule(const char* target) {
    file_record* f = enter_file_record(target);
    f->is_target = true;
    // The first call gets a plain record and makes it the head of its own chain. From then on
    // enter_file_record returns a new entry that already knows its head, which must not be
    // overwritten.
    if (double_colon_head(f) == nullptr) set_double_colon_head(f, f);
    return f;
  }
  // What the marking special targets gave a file.
  struct file_marks {
    // The order matters: the expected tables below fill these by position, and a table that gives
    // three values leaves not_intermediate false.
    bool precious = false, intermediate = false, secondary = false, not_intermediate = false;
    bool operator==(const file_marks&) const = default;
  };
  static file_marks marks_of(const char* name) {
    const file_record* f = find_file_record(name);
    if (f == nullptr) {
      // The all-false marks returned here could equal an expected row, so the failure is recorded
      // separately.
      ADD_FAILURE() << "no record " << name;
      return {};
    }
    return {f->is_precious, f->is_intermediate, f->is_secondary, f->not_intermediate};
  }
  // Works before and after resolve_dependencies: dep_link_name takes the link's own name while it
  // has one and the record's name afterwards.
  static std::vector<std::string> dep_names(const file_record* f) {
    std::vector<std::string> names;
    for (const dep_link* d = f->deps; d != nullptr; d = d->next) names.push_back(dep_link_name(d));
    return names;
  }
};

TEST_F(FileTableTest, FindNormalisesDotSlash) {
  file_record* foo = enter_file_record("foo.c");
  file_record* dot = enter_file_record("./");
  // Leading "./" parts go together with the extra slashes, so ".//foo.c" and "././foo.c" both
  // become "foo.c". A name made of nothing else keeps one "./", which is why "././/" finds `dot`
  // while a bare "." finds nothing. A trailing slash is part of the name.
  const std::pair<const char*, file_record*> cases[] = {
      {"foo.c", foo},   {"./foo.c", foo}, {".//foo.c", foo}, {"././foo.c", foo},
      {"./", dot},      {".//", dot},     {"././/", dot},    {".", nullptr},
      {"sub/./foo.c", nullptr}, {"foo.c/", nullptr},
  };
  for (const auto& [name, expected] : cases) EXPECT_EQ(find_file_record(name), expected) << name;
}

// A name split and hashed beforehand finds what the plain name finds.
TEST_F(FileTableTest, SplitNamesFindWhatPlainNamesFind) {
  file_record* top = enter_file_record("x");
  file_record* nested = enter_file_record("src/a/x.c");
  file_record* rooted = enter_file_record("/x");
  file_record* directory = enter_file_record("src/");
  // The misses are near matches: "src/x.c" has a filed last part in the wrong directory, "a/x.c"
  // lacks the first directory, and "srca/x.c" differs from "src/a/x.c" only in where the slash
  // stands. A key split into directory and last part must tell them all apart.
  const std::pair<const char*, file_record*> cases[] = {
      {"x", top},           {"./x", top},         {"src/a/x.c", nested}, {".//src/a/x.c", nested},
      {"/x", rooted},       {"src/", directory},  {"src/a/x", nullptr},  {"src/x.c", nullptr},
      {"a/x.c", nullptr},   {"srca/x.c", nullptr}};
  for (const auto& [name, expected] : cases) {
    EXPECT_EQ(find_file_record(file_name_key(name)), expected) << name;
    EXPECT_EQ(find_file_record(name), expected) << name;
  }
}

TEST_F(FileTableTest, LetterCaseFollowsTheTrait) {
  file_record* lower = enter_file_record("foo.c");
  EXPECT_EQ(find_file_record("Foo.C"), nullptr);
  file_record* upper = enter_file_record("Foo.C");
  EXPECT_NE(upper, lower);
  // The table holds both "foo.c" and "Foo.C" at this point, which would be one file once case is
  // ignored, so it is emptied before the trait changes.
  reset_file_table();
  traits.file_names_ignore_case = true;
  lower = enter_file_record("foo.c");
  EXPECT_EQ(find_file_record("FOO.C"), lower);
  EXPECT_EQ(enter_file_record("Foo.C"), lower);
}

TEST_F(FileTableTest, NewRecordsAreZeroedAndHeadTheirBucket) {
  file_record* f = enter_file_record("x");
  EXPECT_EQ(f->name, "x");
  EXPECT_EQ(filed_name(f), "x");
  EXPECT_EQ(f->update_status, -1);
  EXPECT_EQ(f->cached_mtime, time_unknown);
  EXPECT_FALSE(f->is_target);
  EXPECT_EQ(enter_file_record("x"), f);
  // "x" and "X" hash alike: the newer record is at the front of the bucket.
  file_record* g = enter_file_record("X");
  EXPECT_EQ(file_table_bucket_head(name_hash("x") % file_table_buckets), g);
  std::vector<file_record*> listed;
  for_each_file_record([&](file_record* r) { listed.push_back(r); });
  // Listing order puts the later filing first within a bucket, so `g` precedes `f` although it was
  // made second.
  EXPECT_EQ(listed, (std::vector<file_record*>{g, f}));
}

// Every enter_file_record after the first adds an entry at the end of the chain, and all entries
// point back to the first one.
TEST_F(FileTableTest, DoubleColonChains) {
  file_record* head = double_colon_rule("all");
  file_record* second = double_colon_rule("all");
  file_record* third = double_colon_rule("all");
  EXPECT_NE(second, head);
  EXPECT_NE(third, second);
  EXPECT_EQ(next_double_colon(head), second);
  EXPECT_EQ(next_double_colon(second), third);
  EXPECT_EQ(next_double_colon(third), nullptr);
  EXPECT_EQ(double_colon_head(second), head);
  EXPECT_EQ(double_colon_head(third), head);
  EXPECT_EQ(find_file_record("all"), head);
  // Only the head is filed in a bucket, so three entries count as one visited record. Code that
  // must reach the others has to follow next_double_colon.
  int in_buckets = 0;
  for_each_file_record([&](file_record*) { ++in_buckets; });
  EXPECT_EQ(in_buckets, 1);
}

// Each statement runs in a child process that is expected to end with status 2, so the test itself
// goes on and its own table is untouched.
TEST_F(FileTableTest, EmptyNamesAreInternalErrors) {
  EXPECT_EXIT(find_file_record(""), testing::ExitedWithCode(2), "empty file name");
  EXPECT_EXIT(enter_file_record(""), testing::ExitedWithCode(2), "empty file name");
}

// Rehashing changes only the name used for lookups: the record is found as "src/a.c" while
// commands and messages still show "a.c". Renaming changes both, so after it `name` and the filed
// name agree again.
TEST_F(FileTableTest, RehashMovesWithoutRenaming) {
  file_record* f = enter_file_record("a.c");
  rehash_file_record(f, "src/a.c");
  EXPECT_EQ(find_file_record("a.c"), nullptr);
  EXPECT_EQ(find_file_record("src/a.c"), f);
  EXPECT_EQ(f->name, "a.c");
  EXPECT_EQ(filed_name(f), "src/a.c");
  EXPECT_EQ(file_table_bucket_head(name_hash("src/a.c") % file_table_buckets), f);
  rename_file_record(f, "lib/a.c");
  EXPECT_EQ(f->name, "lib/a.c");
  EXPECT_EQ(find_file_record("lib/a.c"), f);
  EXPECT_EQ(find_file_record("src/a.c"), nullptr);
}

TEST_F(FileTableTest, RehashWithinTheSameBucket) {
  // "x" and "X" share a bucket: the record keeps its place and its new name.
  file_record* older = enter_file_record("y");
  file_record* f = enter_file_record("x");
  rehash_file_record(f, "X");
  EXPECT_EQ(find_file_record("X"), f);
  EXPECT_EQ(find_file_record("x"), nullptr);
  EXPECT_EQ(find_file_record("y"), older);
  EXPECT_EQ(file_table_bucket_head(name_hash("x") % file_table_buckets), f);
  // Under the case trait the new name is the same file: nothing merges.
  traits.file_names_ignore_case = true;
  rehash_file_record(f, "x");
  // Looking up "x" now finds `f` itself, still filed as "X". Treating that as a clash would merge
  // the record into itself, so it has to stay its own final record while the filed spelling still
  // changes to "x".
  EXPECT_EQ(final_record(f), f);
  EXPECT_EQ(find_file_record("X"), f);
  EXPECT_EQ(filed_name(f), "x");
}

// Further entries are in no bucket, so their filed and shown names have to be updated along the
// chain when the head moves. "T" shares the old bucket and must stay findable after the head is
// taken out of it.
TEST_F(FileTableTest, RenameCarriesTheDoubleColonChain) {
  file_record* head = double_colon_rule("t");
  file_record* second = double_colon_rule("t");
  file_record* neighbour = enter_file_record("T");  // same bucket as "t"
  rename_file_record(head, "dir/t");
  EXPECT_EQ(filed_name(second), "dir/t");
  EXPECT_EQ(find_file_record("T"), neighbour);
  EXPECT_EQ(second->name, "dir/t");
  EXPECT_EQ(find_file_record("dir/t"), head);
}

// `second` is not in a bucket itself, so the request is carried out on the head, and the whole
// chain ends up filed as "dir/t".
TEST_F(FileTableTest, RehashOfAFurtherDoubleColonEntryMovesTheHead) {
  file_record* head = double_colon_rule("t");
  file_record* second = double_colon_rule("t");
  file_record* neighbour = enter_file_record("T");
  rehash_file_record(second, "dir/t");
  EXPECT_EQ(find_file_record("dir/t"), head);
  EXPECT_EQ(filed_name(head), "dir/t");
  EXPECT_EQ(filed_name(second), "dir/t");
  EXPECT_EQ(find_file_record("T"), neighbour);
  EXPECT_EQ(file_table_bucket_head(name_hash("T") % file_table_buckets), neighbour);
}

TEST_F(FileTableTest, MergeIntoAnExistingRecord) {
  file_record* moved = rule("a.c", {"x", "y"});
  file_record* survivor = enter_file_record("src/a.c");
  survivor->deps = new_dep_link("w");
  command_block* commands = new_command_block("Makefile", 3, "cc a.c");
  moved->commands = commands;
  moved->cached_mtime = 500;
  survivor->cached_mtime = 100;
  moved->is_precious = moved->is_phony = moved->command_line_target = true;
  moved->is_intermediate = true;
  moved->update_status = 0;
  // "src/a.c" already has a record, so this merges instead of moving: `moved` is left as a
  // forwarder and final_record leads from it to the survivor.
  rehash_file_record(moved, "src/a.c");
  EXPECT_EQ(final_record(moved), survivor);
  EXPECT_EQ(final_record(moved), survivor);
  EXPECT_EQ(find_file_record("a.c"), nullptr);
  EXPECT_EQ(find_file_record("src/a.c"), survivor);
  EXPECT_EQ(survivor->commands, commands);
  // The moved record's dependencies go after those the survivor already had: "w" first, then "x"
  // and "y".
  EXPECT_EQ(dep_names(survivor), (std::vector<std::string>{"w", "x", "y"}));
  // The newer of the two times wins, here 500 over 100.
  EXPECT_EQ(survivor->cached_mtime, 500u);
  EXPECT_TRUE(survivor->is_precious && survivor->is_phony && survivor->command_line_target);
  // The survivor was only entered, never written as a target. It becomes one because the moved
  // record was.
  EXPECT_TRUE(survivor->is_target);
  // Not everything is carried over: the intermediate mark and the update status of the moved
  // record are dropped, so the survivor keeps false and -1.
  EXPECT_FALSE(survivor->is_intermediate);
  EXPECT_EQ(survivor->update_status, -1);
  // A later rename of the merged record moves the survivor.
  rehash_file_record(moved, "obj/a.c");
  EXPECT_EQ(find_file_record("obj/a.c"), survivor);
}

TEST_F(FileTableTest, MergeKeepsMissingTimeAndTheSurvivorsVariables) {
  file_record* moved = enter_file_record("m");
  file_record* survivor = enter_file_record("s");
  moved->cached_mtime = time_missing;
  survivor->cached_mtime = 12345;
  init_file_scopes(moved);
  set_variable_for_file("v", "moved", origin_automatic, true, moved);
  rehash_file_record(moved, "s");
  // time_missing is the largest file_time, so the newer-time rule picks it over 12345 and a file
  // known to be missing stays missing after the merge.
  EXPECT_EQ(survivor->cached_mtime, time_missing);
  // Compared by pointer: after the merge both records refer to the same scope list, not to equal
  // copies.
  ASSERT_EQ(survivor->variables, moved->variables);
}

TEST_F(FileTableTest, ConflictingCommandsAreReportedAndTheSurvivorsKept) {
  file_record* moved = rule("a.c", {});
  file_record* survivor = rule("src/a.c", {});
  moved->commands = new_command_block("sub.mk", 9, "one");
  command_block* kept = new_command_block("Makefile", 4, "two");
  survivor->commands = kept;
  ::testing::internal::CaptureStderr();
  // Both records have commands, and only one block can be kept. Every line of the report starts
  // with sub.mk:9, the place of the block being ignored; the place of the kept one, Makefile:4,
  // appears only in the text.
  rehash_file_record(moved, "src/a.c");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "sub.mk:9: Commands were specified for file `src/a.c' at Makefile:4,\n"
            "sub.mk:9: but `a.c' is now considered the same file as `src/a.c'.\n"
            "sub.mk:9: Commands for `a.c' will be ignored in favor of those for `src/a.c'.\n");
  EXPECT_EQ(survivor->commands, kept);
}

TEST_F(FileTableTest, ConflictWithCommandsFromAnImplicitRule) {
  file_record* moved = rule("a.o", {});
  file_record* survivor = enter_file_record("obj/a.o");
  moved->commands = new_command_block("Makefile", 2, "one");
  // A block without a makefile name has no place to cite, which selects the "implicit rule search"
  // wording for the first line of the report.
  survivor->commands = new_command_block(nullptr, 0, "two");
  ::testing::internal::CaptureStderr();
  rehash_file_record(moved, "obj/a.o");
  std::string text = ::testing::internal::GetCapturedStderr();
  // Only the first line is compared, since it is the one that differs from the report for two
  // blocks with known places.
  EXPECT_EQ(text.substr(0, text.find('\n') + 1),
            "Makefile:2: Commands for file `obj/a.o' were found by implicit rule search,\n");
}

TEST_F(FileTableTest, ColonKindsThatCannotMerge) {
  // The records are made inside the statement, which runs in a child process, so the second case
  // starts from an empty table again. Both records must be targets for the clash to be fatal; a
  // survivor that is no target takes over the chain instead.
  EXPECT_EXIT(
      {
        rule("a", {});
        double_colon_rule("b");
        rehash_file_record(find_file_record("a"), "b");
      },
      testing::ExitedWithCode(2), "can't rename single-colon `a' to double-colon `b'\\.  Stop\\.");
  EXPECT_EXIT(
      {
        double_colon_rule("a");
        rule("b", {});
        rehash_file_record(find_file_record("a"), "b");
      },
      testing::ExitedWithCode(2), "can't rename double-colon `a' to single-colon `b'\\.  Stop\\.");
}

// The survivor steps into the place of the old head: it heads itself, its next entry is the old
// second one, and that entry's head link is redirected from "a" to "b". A stale link there would
// lead back to the merged record.
TEST_F(FileTableTest, NonTargetAdoptsADoubleColonChain) {
  file_record* head = double_colon_rule("a");
  file_record* second = double_colon_rule("a");
  file_record* survivor = enter_file_record("b");
  rehash_file_record(head, "b");
  EXPECT_EQ(double_colon_head(survivor), survivor);
  EXPECT_EQ(next_double_colon(survivor), second);
  EXPECT_EQ(double_colon_head(second), survivor);
  EXPECT_EQ(filed_name(second), "b");
}

TEST_F(FileTableTest, ResolveDependencies) {
  // "./x.o" and "x.o" name the same file, so the first and third links must end at one record. The
  // links themselves are not reduced to one: the list still has three entries afterwards.
  file_record* all = rule("all", {"./x.o", "y.o", "x.o"});
  file_record* y = enter_file_record("y.o");
  file_record* dc = double_colon_rule("dc");
  file_record* dc2 = double_colon_rule("dc");
  // Put on the second entry, not the head, to check that resolution follows the chain; the head's
  // own list stays empty.
  dc2->deps = new_dep_link("z");
  resolve_dependencies();
  file_record* x = find_file_record("x.o");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->name, "x.o");
  const dep_link* d = all->deps;
  EXPECT_EQ(d->file, x);
  // A resolved link gives up its name, and dep_link_name then falls back to the record's. That is
  // why the list now shows "x.o" where "./x.o" was written.
  EXPECT_TRUE(d->name.empty());
  EXPECT_EQ(d->next->file, y);
  EXPECT_EQ(d->next->next->file, x);
  EXPECT_EQ(dep_names(all), (std::vector<std::string>{"x.o", "y.o", "x.o"}));
  ASSERT_NE(find_file_record("z"), nullptr);
  EXPECT_EQ(dc2->deps->file, find_file_record("z"));
  EXPECT_EQ(dc->deps, nullptr);
}

TEST_F(FileTableTest, SpecialTargetsMarkTheirDependencies) {
  rule(".PRECIOUS", {"p"});
  rule(".PHONY", {"clean", "dc"});
  rule(".INTERMEDIATE", {"i"});
  rule(".SECONDARY", {"s"});
  rule(".IGNORE", {"ig"});
  rule(".SILENT", {"si"});
  double_colon_rule("dc");
  file_record* dc2 = double_colon_rule("dc");
  resolve_dependencies();
  EXPECT_TRUE(find_file_record("p")->is_precious);
  file_record* clean = find_file_record("clean");
  EXPECT_TRUE(clean->is_phony);
  // A phony target's time is set to missing at once, so a real file of that name is not looked at
  // for its time.
  EXPECT_EQ(clean->cached_mtime, time_missing);
  // The name lookup reaches only the head, so the mark has to be passed on to every entry of the
  // chain.
  EXPECT_TRUE(dc2->is_phony);
  EXPECT_TRUE(find_file_record("i")->is_intermediate);
  EXPECT_FALSE(find_file_record("i")->is_secondary);
  // With names given, .SECONDARY sets both marks: the file counts as intermediate and is also kept
  // from removal.
  EXPECT_TRUE(find_file_record("s")->is_secondary && find_file_record("s")->is_intermediate);
  EXPECT_FALSE(find_file_record("p")->is_secondary);
  EXPECT_EQ(find_file_record("ig")->extra_line_flags, line_ignore_errors);
  EXPECT_EQ(find_file_record("si")->extra_line_flags, line_silent);
  // Since .IGNORE and .SILENT named files, only those files' line flags change and the switches
  // for the whole run stay off.
  EXPECT_EQ(switches.ignore_errors, 0);
  EXPECT_EQ(switches.silent, 0);
  EXPECT_FALSE(export_everything);
  EXPECT_FALSE(posix_mode);
}

// A pattern with "/" matches whole names, one without it the part after
// the last "/"; names entered after resolution are matched as they enter.
TEST_F(FileTableTest, SpecialTargetPatternsMarkEveryNameTheyMatch) {
  rule(".PRECIOUS", {"d/%.c", "keep"});
  rule(".INTERMEDIATE", {"%.i"});
  rule(".SECONDARY", {"x-%.s"});
  // "d/a.c" fits "d/%.c" as a whole name, while "a.c" does not. For "%.i" only the "b.i" of
  // "sub/b.i" is compared, and for "x-%.s" only the "x-y.s" of "d/x-y.s"; "y.s" lacks the "x-" and
  // stays unmarked.
  rule("all", {"d/a.c", "a.c", "sub/b.i", "d/x-y.s", "y.s", "keep", "other"});
  double_colon_rule("dc.i");
  file_record* dc2 = double_colon_rule("dc.i");
  resolve_dependencies();
  // The patterns must outlive resolve_dependencies, because names such as those found by a rule
  // search can be entered afterwards and need the same marks.
  enter_file_record("d/later.c");
  enter_file_record("later.i");
  struct expected {
    const char* name;
    file_marks marks;
  };
  const expected cases[] = {
      {"d/a.c", {true, false, false}},     {"a.c", {false, false, false}},
      {"sub/b.i", {false, true, false}},   {"d/x-y.s", {false, true, true}},
      {"y.s", {false, false, false}},      {"keep", {true, false, false}},
      {"other", {false, false, false}},    {"d/later.c", {true, false, false}},
      {"later.i", {false, true, false}},   {"all", {false, false, false}},
  };
  for (const expected& c : cases) EXPECT_TRUE(marks_of(c.name) == c.marks) << c.name;
  EXPECT_TRUE(dc2->is_intermediate);
}

TEST_F(FileTableTest, SpecialTargetsWithoutDependencies) {
  rule(".SECONDARY", {});
  rule(".IGNORE", {});
  rule(".SILENT", {});
  rule(".EXPORT_ALL_VARIABLES", {});
  rule(".POSIX", {});
  rule("a", {"b"});
  double_colon_rule("dc");
  file_record* dc2 = double_colon_rule("dc");
  resolve_dependencies();
  EXPECT_EQ(switches.ignore_errors, 1);
  EXPECT_EQ(switches.silent, 1);
  EXPECT_TRUE(export_everything);
  EXPECT_TRUE(posix_mode);
  // .SECONDARY without names keeps every intermediate file and makes none:
  // every file, a further double-colon entry and a file entered later too.
  int secondary = 0, intermediate = 0, total = 0;
  // This visits chain heads only, so `dc2` is checked on its own below.
  for_each_file_record([&](file_record* f) {
    ++total;
    secondary += f->is_secondary;
    intermediate += f->is_intermediate;
  });
  EXPECT_EQ(secondary, total);
  // Unlike .SECONDARY with names, the form without names sets only the secondary mark. Making
  // every file intermediate would change how missing ones are treated.
  EXPECT_EQ(intermediate, 0);
  EXPECT_TRUE(dc2->is_secondary && !dc2->is_intermediate);
  file_record* later = enter_file_record("later.c");
  EXPECT_TRUE(later->is_secondary && !later->is_intermediate);
}

// A file .NOTINTERMEDIATE names (or whose name its pattern matches) is
// never intermediate, whatever named it so and in whichever order.
TEST_F(FileTableTest, NotIntermediateBeatsTheMarksThatMakeIntermediate) {
  rule(".INTERMEDIATE", {"i", "%.p"});
  rule(".SECONDARY", {"s", "kept"});
  rule(".NOTINTERMEDIATE", {"i", "s", "%.p", "free"});
  rule("all", {"i", "s", "x.p", "kept", "free"});
  resolve_dependencies();
  enter_file_record("later.p");
  struct expected {
    const char* name;
    file_marks marks;
  };
  // "s" keeps its secondary mark but loses the intermediate one, while "kept", which
  // .NOTINTERMEDIATE does not name, has both. "x.p" fits the same pattern in both special targets,
  // and .NOTINTERMEDIATE wins although it was written last.
  const expected cases[] = {
      {"i", {false, false, false, true}},       {"s", {false, false, true, true}},
      {"x.p", {false, false, false, true}},     {"later.p", {false, false, false, true}},
      {"kept", {false, true, true, false}},     {"free", {false, false, false, true}},
      {"all", {false, false, false, false}},
  };
  for (const expected& c : cases) EXPECT_TRUE(marks_of(c.name) == c.marks) << c.name;
}

// Written without names it covers every file, so even "i", which .INTERMEDIATE names outright, is
// not intermediate, and a file entered after resolution gets the mark too.
TEST_F(FileTableTest, NotIntermediateWithoutNamesReachesEveryFile) {
  rule(".NOTINTERMEDIATE", {});
  rule(".INTERMEDIATE", {"i"});
  rule("all", {"i"});
  resolve_dependencies();
  EXPECT_FALSE(find_file_record("i")->is_intermediate);
  EXPECT_TRUE(find_file_record("i")->not_intermediate);
  EXPECT_TRUE(enter_file_record("later.c")->not_intermediate);
}

// The names have records, but is_target is false, as when a name is merely mentioned as a
// dependency. Only a rule for the special target may have an effect.
TEST_F(FileTableTest, SpecialNamesThatAreNotTargetsDoNothing) {
  enter_file_record(".IGNORE");
  enter_file_record(".EXPORT_ALL_VARIABLES");
  enter_file_record(".POSIX");
  resolve_dependencies();
  EXPECT_EQ(switches.ignore_errors, 0);
  EXPECT_FALSE(export_everything);
  EXPECT_FALSE(posix_mode);
}

TEST_F(FileTableTest, MarkCommandStateReachesSiblings) {
  file_record* a = enter_file_record("a");
  file_record* b = enter_file_record("b");
  file_record* c = enter_file_record("c");
  // The sibling chain of `a` lists the other targets, not `a` itself, so mark_command_state has to
  // set the state on `a` and on each linked record.
  set_sibling_targets(a, new_dep_link("", b));
  sibling_targets(a)->next = new_dep_link("", c);
  mark_command_state(a, cs_running);
  EXPECT_EQ(a->command_state, cs_running);
  EXPECT_EQ(b->command_state, cs_running);
  EXPECT_EQ(c->command_state, cs_running);
  EXPECT_EQ(dep_link_name(sibling_targets(a)), "b");
}

TEST_F(FileTableTest, CopyDepLinks) {
  file_record* f = enter_file_record("f");
  dep_link* chain = new_dep_link("a");
  chain->next = new_dep_link("", f);
  chain->next->changed = 3;
  dep_link* copy = copy_dep_links(chain);
  ASSERT_NE(copy, chain);
  EXPECT_EQ(copy->name, "a");
  EXPECT_EQ(copy->next->file, f);
  EXPECT_EQ(copy->next->changed, 3);
  EXPECT_EQ(copy->next->next, nullptr);
  // Links and names are separate copies, so each chain is freed on its own. The record `f` is
  // shared by both and belongs to the table.
  free_dep_chain(copy);
  free_dep_chain(chain);
}

// Intermediate files are removed in a scratch directory.
class IntermediateTest : public FileTableTest {
 protected:
  void SetUp() override {
    FileTableTest::SetUp();
    char pattern[] = "/tmp/file_test.XXXXXX";
    // mkdtemp replaces the X's in place, so `pattern` holds the real directory name from here on.
    ASSERT_NE(mkdtemp(pattern), nullptr);
    directory_ = pattern;
    ASSERT_EQ(getcwd(old_directory_, sizeof old_directory_), old_directory_);
    ASSERT_EQ(chdir(pattern), 0);
  }
  void TearDown() override {
    // The process has to leave the scratch directory before it is removed, and later tests expect
    // the old working directory.
    ASSERT_EQ(chdir(old_directory_), 0);
    std::string command = "rm -rf " + directory_;
    ASSERT_EQ(std::system(command.c_str()), 0);
    FileTableTest::TearDown();
  }
  // Gives a record what removal asks for: the intermediate mark and a status other than -1,
  // meaning it was dealt with in this run. With `create` false the record exists but the file does
  // not.
  static file_record* intermediate(const char* name, bool create = true) {
    if (create) std::ofstream(name) << "x";
    file_record* f = enter_file_record(name);
    f->is_intermediate = true;
    f->update_status = 0;
    return f;
  }
  static bool exists(const char* name) { return access(name, F_OK) == 0; }
  struct output {
    std::string out, err;
  };
  static output run(bool interrupted) {
    ::testing::internal::CaptureStdout();
    ::testing::internal::CaptureStderr();
    remove_intermediate_files(interrupted);
    output o;
    o.out = ::testing::internal::GetCapturedStdout();
    o.err = ::testing::internal::GetCapturedStderr();
    return o;
  }

 private:
  std::string directory_;
  char old_directory_[4096];
};

TEST_F(IntermediateTest, WhichFilesQualify) {
  intermediate("a");
  intermediate("secondary")->is_secondary = true;
  intermediate("untouched")->update_status = -1;
  intermediate("precious")->is_precious = true;
  file_record* quiet = intermediate("quiet");
  // missing_ok overrules is_precious: the file is removed all the same, but no message mentions
  // it.
  quiet->is_precious = quiet->missing_ok = true;
  intermediate("gone", false);
  output o = run(false);
  EXPECT_FALSE(exists("a"));
  EXPECT_TRUE(exists("secondary"));
  EXPECT_TRUE(exists("untouched"));
  EXPECT_TRUE(exists("precious"));
  EXPECT_FALSE(exists("quiet"));
  // Only "a" is named. "gone" qualifies by its marks, but there is no file to delete, so it is
  // neither listed nor reported as an error.
  EXPECT_EQ(o.out, "rm a\n");
  EXPECT_EQ(o.err, "");
}

TEST_F(IntermediateTest, OneLineInListingOrder) {
  const char* names[] = {"b.o", "a.c", "zz", "x.y"};
  for (const char* n : names) intermediate(n);
  std::string expected;
  // The order depends on the hash buckets, so the expected line comes from the same walk over the
  // table: the first name gets "rm " before it, the others a space.
  for_each_file_record([&](file_record* f) { expected += (expected.empty() ? "rm " : " ") + f->name; });
  output o = run(false);
  EXPECT_EQ(o.out, expected + "\n");
  for (const char* n : names) EXPECT_FALSE(exists(n)) << n;
}

TEST_F(IntermediateTest, SwitchesThatChangeRemoval) {
  struct switch_case {
    const char* what;
    int switch_values::*flag;
    bool interrupted;
    bool removed;
    const char* out;
    const char* err;
  };
  // -n prints the line but deletes nothing, and prints nothing either when interrupted. -q and -t
  // leave the file alone, and -s deletes without a word. A plain interrupt reports on the error
  // stream, one line for each file, in place of the "rm" line.
  const switch_case cases[] = {
      {"-s", &switch_values::silent, false, true, "", ""},
      {"-n", &switch_values::just_print, false, false, "rm a\n", ""},
      {"-n interrupted", &switch_values::just_print, true, false, "", ""},
      {"-q", &switch_values::question, false, false, "", ""},
      {"-t", &switch_values::touch, true, false, "", ""},
      {"interrupted", nullptr, true, true, "",
       "make: *** Deleting intermediate file `a'\n"},
  };
  for (const switch_case& c : cases) {
    // Each case needs a table with just its own record, and switches without the flag of the case
    // before.
    reset_file_table();
    switches = switch_values{};
    if (c.flag != nullptr) switches.*c.flag = 1;
    intermediate("a");
    output o = run(c.interrupted);
    EXPECT_EQ(!exists("a"), c.removed) << c.what;
    EXPECT_EQ(o.out, c.out) << c.what;
    EXPECT_EQ(o.err, c.err) << c.what;
    // Clears away the file that the -n, -q and -t cases leave; where it is already gone the call
    // just fails.
    unlink("a");
  }
}

// A nonzero make level shows in the prefix, so 12 gives "make[12]:". The missing_ok file is
// deleted without a message here too.
TEST_F(IntermediateTest, InterruptedMessagesCarryTheLevel) {
  make_level = 12;
  intermediate("a");
  intermediate("b");
  file_record* quiet = intermediate("quiet");
  quiet->missing_ok = true;
  output o = run(true);
  std::string expected;
  for_each_file_record([&](file_record* f) {
    if (!f->missing_ok) expected += "make[12]: *** Deleting intermediate file `" + f->name + "'\n";
  });
  EXPECT_EQ(o.err, expected);
  EXPECT_EQ(o.out, "");
  EXPECT_FALSE(exists("quiet"));
}

TEST_F(IntermediateTest, InterruptedRemovalOfManyFilesKeepsTheListingOrder) {
  // More files than the handler takes in one batch, many sharing buckets.
  std::vector<std::string> names;
  for (int i = 0; i < 700; ++i) names.push_back("i" + std::to_string(i));
  for (const std::string& n : names) intermediate(n.c_str());
  std::string expected;
  for_each_file_record([&](file_record* f) {
    expected += "make: *** Deleting intermediate file `" + f->name + "'\n";
  });
  output o = run(true);
  EXPECT_EQ(o.err, expected);
  for (const std::string& n : names) EXPECT_FALSE(exists(n.c_str())) << n;
}

TEST_F(IntermediateTest, UnlinkFailuresAreReported) {
  // unlink refuses a directory, with EISDIR on Linux, which gives a removal that fails for a file
  // that does exist.
  ASSERT_EQ(mkdir("dir", 0755), 0);
  intermediate("dir", false);
  output o = run(false);
  // The "rm" line names the file although the deletion fails; the reason follows on the error
  // stream.
  EXPECT_EQ(o.out, "rm dir\n");
  EXPECT_EQ(o.err, "make: unlink: dir: Is a directory\n");
  // The directory is still there and its record still qualifies, so a second call tries again,
  // this time with the interrupt message before the error.
  o = run(true);
  EXPECT_EQ(o.err,
            "make: *** Deleting intermediate file `dir'\nmake: unlink: dir: Is a directory\n");
}

// The listing prints local times, so the zone is fixed to UTC to make the expected text the same
// on every machine; tzset makes the C library take up the new TZ value.
class ListingTest : public FileTableTest {
 protected:
  void SetUp() override {
    FileTableTest::SetUp();
    setenv("TZ", "UTC", 1);
    tzset();
  }
  static std::string printed(const file_record* f) {
    ::testing::internal::CaptureStdout();
    print_file_record(f);
    return ::testing::internal::GetCapturedStdout();
  }
  static std::string table() {
    ::testing::internal::CaptureStdout();
    print_file_table();
    return ::testing::internal::GetCapturedStdout();
  }
};

TEST_F(ListingTest, PlainRecords) {
  file_record* f = enter_file_record("x.c");
  EXPECT_EQ(printed(f),
            "\n# Not a target:\nx.c:\n"
            "#  Implicit rule search has not been done.\n"
            "#  Modification time never checked.\n"
            "#  File has not been updated.\n");
  f->is_target = true;
  f->cached_mtime = time_missing;
  f->deps = new_dep_link("a");
  // One link has its own name and one only a record; both print the same way, as "a b".
  f->deps->next = new_dep_link("", enter_file_record("b"));
  EXPECT_EQ(printed(f),
            "\nx.c: a b\n"
            "#  Implicit rule search has not been done.\n"
            "#  File does not exist.\n"
            "#  File has not been updated.\n");
}

TEST_F(ListingTest, EveryOptionalLine) {
  file_record* f = enter_file_record("t");
  // Heading a chain, even one with a single entry, is what makes the listing write "t::" instead
  // of "t:".
  set_double_colon_head(f, f);
  f->is_target = f->is_precious = f->is_phony = f->command_line_target = f->missing_ok = true;
  f->implicit_searched = f->is_intermediate = f->is_updated = true;
  f->stem = "st";
  set_sibling_targets(f, new_dep_link("u"));
  sibling_targets(f)->next = new_dep_link("v");
  f->cached_mtime = 1000000000 * nanoseconds_per_second + 250'000'000;  // listed in whole seconds
  f->update_status = 0;
  EXPECT_EQ(printed(f),
            "\nt::\n"
            "#  Precious file (dependency of .PRECIOUS).\n"
            "#  Phony target (dependency of .PHONY).\n"
            "#  Command-line target.\n"
            "#  A default or MAKEFILES makefile.\n"
            "#  Implicit rule search has been done.\n"
            "#  Implicit/static pattern stem: `st'\n"
            "#  File is an intermediate dependency.\n"
            "#  Also makes: u v\n"
            "#  Last modified Sun Sep  9 01:46:40 2001 (1000000000)\n"
            "#  File has been updated.\n"
            "#  Successfully updated.\n");
}

// The status counts only when the state is idle or finished. For the two states in between, the
// state decides the line: status 0 with cs_awaiting_deps does not print "Successfully updated".
TEST_F(ListingTest, StatusLines) {
  struct status_case {
    command_state_value state;
    std::int16_t status;
    const char* line;
  };
  const status_case cases[] = {
      {cs_idle, -1, ""},
      {cs_idle, 0, "#  Successfully updated.\n"},
      {cs_finished, 1, "#  Needs to be updated (-q is set).\n"},
      {cs_finished, 2, "#  Failed to be updated.\n"},
      {cs_awaiting_deps, 0, "#  Dependencies commands running (THIS IS A BUG).\n"},
      {cs_running, 2, "#  Commands currently running (THIS IS A BUG).\n"},
  };
  file_record* f = enter_file_record("s");
  f->is_target = true;
  f->cached_mtime = time_missing;
  for (const status_case& c : cases) {
    f->command_state = c.state;
    f->update_status = c.status;
    // "File has not been updated" appears in every case because it follows is_updated, which stays
    // false here, and not update_status.
    EXPECT_EQ(printed(f),
              std::string("\ns:\n#  Implicit rule search has not been done.\n"
                          "#  File does not exist.\n#  File has not been updated.\n") +
                  c.line);
  }
}

TEST_F(ListingTest, TableSummaries) {
  EXPECT_EQ(table(), "\n# Files\n\n# No files.\n");
  // Twice the bucket count gives 2014 files and an average of exactly 2.0. The maximum depends on
  // how the names hash, so the comparison stops before it.
  for (unsigned i = 0; i < 2 * file_table_buckets; ++i) enter_file_record("f" + std::to_string(i));
  std::string text = table();
  EXPECT_NE(text.find("\n# 2014 files in 1007 hash buckets.\n# average 2.0 files per bucket, max "),
            std::string::npos);
}

TEST_F(ListingTest, DoubleColonEntriesFollowTheirHead) {
  file_record* a = double_colon_rule("a");
  a->deps = new_dep_link("one");
  file_record* a2 = double_colon_rule("a");
  a2->deps = new_dep_link("two");
  const char* entry =
      "#  Implicit rule search has not been done.\n"
      "#  Modification time never checked.\n"
      "#  File has not been updated.\n";
  // The second entry is printed right after its head but is not counted: the totals cover records
  // in buckets, so there is 1 file, and 1 over 1007 buckets rounds to 0.0.
  EXPECT_EQ(table(), std::string("\n# Files\n\na:: one\n") + entry + "\na:: two\n" + entry +
                         "\n# 1 files in 1007 hash buckets.\n"
                         "# average 0.0 files per bucket, max 1 files in one bucket.\n");
}

}  // namespace
