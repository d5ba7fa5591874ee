// Unit tests of the command-script layer: automatic variables and deleting
// half-made targets.
#include "execution/commands.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <csignal>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "driver/driver.h"
#include "driver/run_state_test.h"
#include "execution/job.h"
#include "platform/memory_disk_for_tests.h"
#include "platform/platform.h"
#include "reader/builtin_rules.h"
#include "targets/file.h"
#include "variables/variable.h"

namespace {

// Builds small dependency graphs by hand, then checks two things: the automatic variables that
// set_automatic_variables leaves in a target's scope, and the files that the removal functions
// report and unlink on a memory_disk. In the variable tests, define_suffixes and rule come first,
// then set_up_variables, and value_of reads the results. The suffixes must be in place by then,
// because a target without a stem gets one from suffix_stem during that call.
class CommandsTest : public run_state_test {
 protected:
  static file_record* rule(const char* name, std::vector<const char*> deps) {
    file_record* f = enter_file_record(name);
    f->is_target = true;
    // tail is the slot the next link goes into, so links keep the order given and a repeated name
    // gets a link of its own. Filling starts at the head: a record that already has dependencies
    // would lose them.
    dep_link** tail = &f->deps;
    for (const char* d : deps) {
      *tail = new_dep_link("", enter_file_record(d));
      tail = &(*tail)->next;
    }
    return f;
  }
  static void define_suffixes(std::vector<const char*> suffixes) {
    suffixes_file = rule(".SUFFIXES", suffixes);
  }
  // The value the target's commands would see.
  static std::string value_of(file_record* file, const char* name) {
    // find_variable takes no file, so the target's scope is made current for the lookup and the
    // old one put back.
    scope_link* saved = current_scope;
    current_scope = file->variables;
    variable_record* v = find_variable(name);
    current_scope = saved;
    return v != nullptr ? v->value : "<undefined>";
  }
  static void set_up_variables(file_record* file) {
    init_file_scopes(file);
    set_automatic_variables(file);
  }
};

TEST_F(CommandsTest, StemComesFromTheFirstMatchingSuffix) {
  define_suffixes({".out", ".o", ".c"});
  struct row {
    const char* target;
    const char* stem;
  };
  // Only the final suffix goes: "x.c.o" keeps "x.c". A bare ".o" and the suffixless "prog" both
  // give an empty stem.
  const row rows[] = {{"foo.o", "foo"}, {".o", ""}, {"a.out", "a"}, {"prog", ""}, {"x.c.o", "x.c"}};
  for (const row& r : rows) {
    file_record* f = rule(r.target, {});
    set_up_variables(f);
    EXPECT_EQ(value_of(f, "*"), r.stem) << r.target;
    // An empty stem is stored too, so it counts as known.
    ASSERT_TRUE(f->stem.has_value());
    EXPECT_EQ(*f->stem, r.stem);
  }
}

TEST_F(CommandsTest, StemFromARuleIsKept) {
  define_suffixes({".o"});
  file_record* f = rule("foo.o", {});
  // Only a missing stem is computed; without this one, "foo.o" would yield "foo".
  f->stem = "given";
  set_up_variables(f);
  EXPECT_EQ(value_of(f, "*"), "given");
}

TEST_F(CommandsTest, DuplicatesLeaveDollarCaretButNotDollarPlus) {
  define_suffixes({});
  file_record* f = rule("t", {"a", "b", "a"});
  // Marks the first "a", the link that survives; "?" is built after the later "a" has been freed.
  f->deps->changed = 1;
  set_up_variables(f);
  EXPECT_EQ(value_of(f, "+"), "a b a");
  EXPECT_EQ(value_of(f, "^"), "a b");
  EXPECT_EQ(value_of(f, "<"), "a");
  EXPECT_EQ(value_of(f, "?"), "a");
  EXPECT_EQ(value_of(f, "@"), "t");
  EXPECT_EQ(value_of(f, "%"), "");
  // The duplicate leaves the list itself, which is why "+" has to be built before the removal.
  int links = 0;
  for (dep_link* d = f->deps; d != nullptr; d = d->next) ++links;
  EXPECT_EQ(links, 2);
}

TEST_F(CommandsTest, NamesDifferingInCaseAreDuplicatesOnlyWhenFileNamesIgnoreCase) {
  define_suffixes({});
  file_record* exact = rule("t1", {"a.c", "A.c"});
  set_up_variables(exact);
  EXPECT_EQ(value_of(exact, "^"), "a.c A.c");
  traits.file_names_ignore_case = true;
  file_record* folded = rule("t2", {"b.c", "B.c"});
  set_up_variables(folded);
  // The traits are global, so case folding is switched off again as soon as the variables are set.
  traits = platform_traits{};
  EXPECT_EQ(value_of(folded, "^"), "b.c");
}

TEST_F(CommandsTest, ArchiveMemberTarget) {
  define_suffixes({".o"});
  file_record* f = rule("lib.a(x.o)", {"x.o", "lib.a(y.o)"});
  set_up_variables(f);
  EXPECT_EQ(value_of(f, "@"), "lib.a");
  EXPECT_EQ(value_of(f, "%"), "x.o");
  EXPECT_EQ(value_of(f, "<"), "x.o");
  EXPECT_EQ(value_of(f, "^"), "x.o y.o");
  EXPECT_EQ(value_of(f, "*"), "x");
}

TEST_F(CommandsTest, DefaultCommandsMakeDollarLessTheTarget) {
  define_suffixes({});
  dot_default_file = enter_file_record(".DEFAULT");
  dot_default_file->commands = new_command_block(nullptr, 0, "echo $@");
  file_record* f = rule("foo.x", {"dep"});
  // The block itself is shared, since commands are compared by pointer; an equal text in another
  // block would leave "<" as "dep".
  f->commands = dot_default_file->commands;
  set_up_variables(f);
  EXPECT_EQ(value_of(f, "<"), "foo.x");
}

TEST_F(CommandsTest, RemoveTargetFileDeletesOnlyChangedUnprotectedFiles) {
  memory_disk disk;
  set_platform(&disk);
  struct row {
    const char* name;
    file_time cached;
    bool precious;
    bool phony;
    bool deleted;
  };
  // Each file has time 200 on the disk, so a cached 100 means written since and 200 means
  // untouched. time_unknown cannot tell and keeps the file, while time_missing differs from 200
  // and lets it go.
  const row rows[] = {
      {"changed", 100, false, false, true},
      {"unchanged", 200, false, false, false},
      {"precious", 100, true, false, false},
      {"phony", 100, false, true, false},
      {"never-timed", time_unknown, false, false, false},
      {"was-missing", time_missing, false, false, true},
  };
  std::string expected;
  for (const row& r : rows) {
    disk.times[r.name] = 200;
    file_record* f = enter_file_record(r.name);
    f->cached_mtime = r.cached;
    f->is_precious = r.precious;
    f->is_phony = r.phony;
    if (r.deleted) expected += std::string("make: *** Deleting file `") + r.name + "'\n";
  }
  testing::internal::CaptureStderr();
  for (const row& r : rows) remove_target_file(find_file_record(r.name), nullptr);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
  EXPECT_EQ(disk.unlinked, (std::vector<std::string>{"changed", "was-missing"}));
}

TEST_F(CommandsTest, RemoveJobTargetsNamesTheJobForSiblingsAndRunsOnce) {
  memory_disk disk;
  set_platform(&disk);
  disk.times = {{"t.x", 9}, {"t.y", 9}};
  file_record* t = enter_file_record("t.x");
  file_record* sibling = enter_file_record("t.y");
  t->cached_mtime = sibling->cached_mtime = time_missing;
  set_sibling_targets(t, new_dep_link("", sibling));
  child_job job;
  job.file = t;
  testing::internal::CaptureStderr();
  remove_job_targets(&job);
  // Returns at once because targets_deleted is set, so neither message appears twice.
  remove_job_targets(&job);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "make: *** Deleting file `t.x'\nmake: *** [t.x] Deleting file `t.y'\n");
  EXPECT_TRUE(job.targets_deleted);
}

}  // namespace
