// Unit tests of the update engine on files without commands over an
// in-memory disk: decisions, status combination, cycles, the makefile mode
// and waking a target whose dependencies still run.
#include "update/remake.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run_state_test.h"
#include "platform/memory_disk_for_tests.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "targets/mtime.h"

namespace {

class RemakeTest : public run_state_test {
 protected:
  memory_disk disk;
  void SetUp() override {
    run_state_test::SetUp();
    set_platform(&disk);
  }
  // A target of a rule without commands; implicit search already done.
  static file_record* rule(const char* name, std::vector<const char*> deps) {
    file_record* f = enter_file_record(name);
    f->is_target = true;
    f->implicit_searched = true;
    dep_link** tail = &f->deps;
    for (const char* d : deps) {
      file_record* dep = find_file_record(d);
      if (dep == nullptr) dep = enter_file_record(d);
      dep->implicit_searched = true;
      *tail = new_dep_link("", dep);
      tail = &(*tail)->next;
    }
    return f;
  }
  static void settle(file_record* f, int status) {
    f->command_state = cs_finished;
    f->is_updated = true;
    f->update_status = static_cast<std::int16_t>(status);
  }
  static dep_link* goals(file_record* f) { return new_dep_link("", f); }
};

TEST_F(RemakeTest, FailureWinsOverNeedsRemakingWhenCombined) {
  switches.keep_going = 1;
  disk.times["p"] = 100;
  file_record* p = rule("p", {"one", "two"});
  settle(find_file_record("one"), 1);
  settle(find_file_record("two"), 2);
  EXPECT_EQ(consider_target(p, 1), 2);
  EXPECT_EQ(p->update_status, 2);
  EXPECT_EQ(p->command_state, cs_finished);
}

TEST_F(RemakeTest, NeedsRemakingAloneGivesOne) {
  disk.times["p"] = 100;
  file_record* p = rule("p", {"one"});
  settle(find_file_record("one"), 1);
  dep_link* list = goals(p);
  EXPECT_EQ(update_goals(list, false), 1);
  free_dep_chain(list);
}

TEST_F(RemakeTest, ExistingGoalWithoutRuleHasNothingToDo) {
  disk.times["here"] = 100;
  enter_file_record("here")->implicit_searched = true;
  dep_link* list = goals(find_file_record("here"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(update_goals(list, false), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "make: Nothing to be done for `here'.\n");
  free_dep_chain(list);
}

TEST_F(RemakeTest, MissingFileWithoutRuleFailsUnderKeepGoing) {
  switches.keep_going = 1;
  file_record* p = rule("p", {"gone"});
  dep_link* list = goals(p);
  testing::internal::CaptureStderr();
  EXPECT_EQ(update_goals(list, false), 2);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "make: *** No rule to make target `gone', needed by `p'.\n"
            "make: Target `p' not remade because of errors.\n");
  free_dep_chain(list);
}

TEST_F(RemakeTest, CycleIsDroppedAtTheLinkThatClosesIt) {
  disk.times["a"] = disk.times["b"] = 100;
  file_record* a = rule("a", {"b"});
  file_record* b = rule("b", {"a"});
  dep_link* list = goals(a);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  update_goals(list, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "make: Circular b <- a dependency dropped.\n");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(b->deps, nullptr);
  ASSERT_NE(a->deps, nullptr);
  free_dep_chain(list);
}

TEST_F(RemakeTest, MakefileModeRestoresSwitchesAndPrintsNothing) {
  switches.just_print = 1;
  switches.max_jobs = 4;
  disk.times["Makefile"] = 100;
  enter_file_record("Makefile")->implicit_searched = true;
  dep_link* list = goals(find_file_record("Makefile"));
  testing::internal::CaptureStdout();
  EXPECT_EQ(update_goals(list, true), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  EXPECT_EQ(switches.just_print, 1);
  EXPECT_EQ(switches.max_jobs, 4u);
  free_dep_chain(list);
}

TEST_F(RemakeTest, TargetOfRuleWithoutCommandsIsNotRemadeForOlderTargets) {
  struct row {
    std::uint64_t target;
    std::uint64_t dep;
    bool remade;
  };
  // Neither a newer nor an older dependency remakes an existing target whose
  // rule has no commands when the dependency did not change.
  const row rows[] = {{100, 50, false}, {100, 150, false}};
  for (const row& r : rows) {
    reset_file_table();
    disk.times = {{"t", r.target}, {"d", r.dep}};
    file_record* t = rule("t", {"d"});
    switches.debug = 1;
    testing::internal::CaptureStdout();
    EXPECT_EQ(consider_target(t, 0), 0);
    std::string trace = testing::internal::GetCapturedStdout();
    switches.debug = 0;
    EXPECT_EQ(trace.find("Must remake target `t'") != std::string::npos, r.remade) << trace;
    EXPECT_NE(trace.find("No commands for `t' and no dependencies actually changed."),
              std::string::npos);
  }
}

// The time of a target without commands is looked up again only when one of
// its prerequisites was remade, whose commands may have written it; when none
// was (a no-op), the time read once stays. Under -n the target counts as new.
TEST_F(RemakeTest, TargetWithoutCommandsIsTimedAgainOnlyAfterARemadePrerequisite) {
  struct row {
    bool dep_remade;
    int just_print;
    file_time time_after;
  };
  const row rows[] = {{false, 0, 100}, {true, 0, time_unknown}, {true, 1, time_new}};
  for (const row& r : rows) {
    reset_file_table();
    switches.just_print = r.just_print;
    disk.times = {{"t", 100}, {"d", 50}};
    file_record* t = rule("t", {"d"});
    file_record* d = find_file_record("d");
    settle(d, 0);
    d->is_remade = r.dep_remade;
    EXPECT_EQ(consider_target(t, 0), 0);
    EXPECT_EQ(t->cached_mtime, r.time_after);
    EXPECT_EQ(t->is_remade, r.dep_remade);
  }
  switches.just_print = 0;
}

// A target waits for a running dependency: visits answer at once until the
// dependency finishes; then the target is woken and walked again in full.
TEST_F(RemakeTest, WaitingTargetIsWalkedAgainOnlyWhenItsDependencyFinishes) {
  disk.times = {{"p", 200}, {"d1", 300}, {"d2", 100}, {"d3", 100}};
  file_record* p = rule("p", {"d1", "d2", "d3"});
  p->is_target = false;  // phony without commands: remade only when some dependency says so
  p->is_phony = true;
  file_record* d1 = find_file_record("d1");
  file_record* d2 = find_file_record("d2");
  settle(d1, 0);
  d2->command_state = cs_running;
  find_file_record("d3")->is_target = true;
  switches.debug = 1;

  testing::internal::CaptureStdout();
  EXPECT_EQ(consider_target(p, 0), 0);
  std::string first = testing::internal::GetCapturedStdout();
  EXPECT_NE(first.find("Considering target file `d1'"), std::string::npos);
  EXPECT_NE(first.find("Still updating file `d2'"), std::string::npos);
  EXPECT_NE(first.find("The dependencies of `p' are being made."), std::string::npos);
  EXPECT_EQ(p->command_state, cs_awaiting_deps);

  testing::internal::CaptureStdout();
  EXPECT_EQ(consider_target(p, 0), 0);
  std::string again = testing::internal::GetCapturedStdout();
  EXPECT_EQ(again,
            "Considering target file `p'.\n"
            "The dependencies of `p' are being made.\n");

  d2->update_status = 0;
  finish_target(d2);
  testing::internal::CaptureStdout();
  dep_link* goal = goals(p);
  update_goals(goal, false);
  std::string woken = testing::internal::GetCapturedStdout();
  switches.debug = 0;
  free_dep_link(goal);
  EXPECT_NE(woken.find("Considering target file `d1'"), std::string::npos) << woken;
  EXPECT_NE(woken.find("File `d2' was considered already."), std::string::npos) << woken;
  // d1, newer than p, makes p remade.
  EXPECT_NE(woken.find("Dependency `d1' is newer than dependent `p'."), std::string::npos) << woken;
  EXPECT_NE(woken.find("Must remake target `p'."), std::string::npos) << woken;
  EXPECT_EQ(p->command_state, cs_finished);
  EXPECT_EQ(p->update_status, 0);
}

// A wait whose dependency never finishes (nothing runs any more) does not
// stop the next pass from walking the target in full.
TEST_F(RemakeTest, StaleWaitIsWalkedAgainWhenNothingRuns) {
  disk.times = {{"t", 200}, {"d", 100}};
  file_record* t = rule("t", {"d"});
  file_record* d = find_file_record("d");
  d->command_state = cs_running;
  EXPECT_EQ(consider_target(t, 0), 0);
  EXPECT_EQ(t->command_state, cs_awaiting_deps);
  d->command_state = cs_idle;  // as if its job had gone without finishing it
  dep_link* goal = goals(t);
  testing::internal::CaptureStdout();
  EXPECT_EQ(update_goals(goal, false), -1);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "make: Nothing to be done for `t'.\n");
  free_dep_link(goal);
  EXPECT_EQ(t->command_state, cs_finished);
  EXPECT_EQ(d->command_state, cs_finished);
}

TEST_F(RemakeTest, FinishTargetSharesTheResultWithSiblings) {
  file_record* t = rule("t.x", {});
  file_record* sibling = enter_file_record("t.y");
  set_sibling_targets(t, new_dep_link("", sibling));
  disk.times["t.y"] = 555;
  t->command_state = cs_running;
  t->update_status = 0;
  finish_target(t);
  EXPECT_EQ(sibling->command_state, cs_finished);
  EXPECT_TRUE(sibling->is_updated);
  EXPECT_EQ(sibling->update_status, 0);
  EXPECT_EQ(sibling->cached_mtime, 555u);
  // A target of a rule without commands that ran counts as new.
  EXPECT_EQ(t->cached_mtime, time_new);
}

}  // namespace
