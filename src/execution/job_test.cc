// Tests of the job runner over a fake process layer: which processes start,
// in what order, what is echoed, and how failures are reported.
#include "execution/job.h"

#include <errno.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include <deque>

#include "driver/run_state_test.h"
#include "execution/command_line.h"
#include "execution/job_pool.h"
#include "execution/shell_command.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "support/text_utils.h"
#include "targets/command_block.h"
#include "targets/file.h"
#include "variables/variable.h"

namespace {

// Starts nothing: records each vector and lets the "process" end with exit
// code 1 when its program is "fail", 0 otherwise, in the order started.
class fake_process_platform : public platform_layer {
 public:
  // Holds successful starts only, one vector per process; `inputs` grows in step with it, so equal
  // indexes in the two mean the same process.
  std::vector<argument_vector> started;
  std::vector<int> inputs;
  // Pairs of process id and wait status, waiting to be reaped. An entry is queued as soon as its
  // process starts, so a wait does not block; tests edit the queue to change who ends next or to
  // make children vanish.
  std::deque<std::pair<pid_t, int>> ended;
  pid_t next_pid = 1000;
  // What the load query answers: a load, or a failure with this errno.
  bool load_known = true;
  double load = 0;
  int load_errno = 0;

  // Fails with ENOENT for "missing" before anything is recorded, so a failed start leaves
  // `started`, `inputs`, `events` and `ended` as they were and uses up no process id.
  pid_t spawn_process(const spawn_request& request) override {
    if (request.argv[0] == "missing") {
      errno = ENOENT;
      return -1;
    }
    started.push_back(request.argv);
    inputs.push_back(request.input_fd);
    events += '+';
    // The second value is a raw wait status, not an exit code: the code sits in the second byte,
    // so exit code 1 is stored as 1 << 8, which is 256. A plain 1 would read as death by signal 1.
    ended.emplace_back(next_pid, request.argv[0] == "fail" ? 1 << 8 : 0);
    return next_pid++;
  }
  // Takes the oldest queued end whatever `block` says. The flag matters only when the queue is
  // empty: a blocking wait then fails with -1 and ECHILD, while a polling one returns 0, meaning
  // that no child has ended yet.
  pid_t wait_for_child(int* status, bool block) override {
    if (ended.empty()) {
      errno = ECHILD;
      return block ? -1 : 0;
    }
    auto [pid, code] = ended.front();
    ended.pop_front();
    *status = code;
    events += '-';
    return pid;
  }
  bool load_average(double& value) override {
    // errno is set on success and on failure alike, so a caller that looks at it after a failure
    // sees `load_errno` and not a leftover from an earlier call. With `load_known` false and
    // `load_errno` 0, the query fails without giving a reason.
    errno = load_errno;
    value = load;
    return load_known;
  }
  // Reads, writes and waits for input on descriptors (a job-slot pool's)
  // are counted and done for real.
  int descriptor_calls = 0;
  long read_file(int fd, void* buffer, std::size_t count) override {
    ++descriptor_calls;
    return platform_layer::read_file(fd, buffer, count);
  }
  long write_file(int fd, const void* buffer, std::size_t count) override {
    ++descriptor_calls;
    return platform_layer::write_file(fd, buffer, count);
  }
  int wait_for_input(int fd, const sigset_t& mask) override {
    ++descriptor_calls;
    return platform_layer::wait_for_input(fd, mask);
  }
  // The most processes started and not yet reaped at one time.
  std::size_t most_alive() const {
    std::size_t alive = 0, most = 0;
    for (char event : events) {
      // `alive` is unsigned, so adding -1 works by wrapping round, which is right as long as each
      // "-" follows its own "+". For "++-+" the count goes 1, 2, 1, 2 and the answer is 2.
      alive += event == '+' ? 1 : -1;
      most = std::max(most, alive);
    }
    return most;
  }
  std::string events;  // "+" for each start, "-" for each reap
};

// Runs each test of the job runner against a fresh `fake`. Tests set the switches, make targets
// with `target`, launch them and then compare the recorded starts, the captured output and the
// state left in the file records.
class JobRunner : public run_state_test {
 protected:
  fake_process_platform fake;

  void SetUp() override {
    run_state_test::SetUp();
    init_signal_names();
    switches.keep_going = 1;  // a failure must not end the test program
    set_platform(&fake);
  }
  // Jobs a test leaves running are reaped first, while `fake` is still there to answer. Each of
  // them needs an entry in `fake.ended`: with the queue empty, the blocking wait would fail and
  // end the test program.
  void TearDown() override {
    while (running_jobs != nullptr) reap_jobs(true, false);
    run_state_test::TearDown();
  }

  // Makes a target whose script is `commands`, its lines separated by newlines and written without
  // the leading tab of a makefile. The prefixes "@", "-" and "+" are left in the text for the
  // runner to interpret.
  file_record* target(const char* name, std::string commands) {
    file_record* file = enter_file_record(name);
    file->is_target = true;
    file->commands = new_command_block(nullptr, 0, std::move(commands));
    return file;
  }
};

// With the switches as the fixture leaves them, the launch returns only when the whole script is
// done, so the results can be checked without reaping. The "@" suppresses the echo of the second
// line and is not part of its argument vector.
TEST_F(JobRunner, SerialLinesRunInOrderAndFinishTheTarget) {
  file_record* file = target("serial", "prog1 a\n@prog2 b");
  testing::internal::CaptureStdout();
  launch_target_job(file);
  std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "prog1 a\n");
  ASSERT_EQ(fake.started.size(), 2u);
  EXPECT_EQ(fake.started[0], (argument_vector{"prog1", "a"}));
  EXPECT_EQ(fake.started[1], (argument_vector{"prog2", "b"}));
  EXPECT_EQ(file->update_status, 0);
  EXPECT_EQ(file->command_state, cs_finished);
  EXPECT_EQ(running_jobs, nullptr);
  EXPECT_EQ(slots_in_use, 0u);
  EXPECT_EQ(lines_started, 2);
}

TEST_F(JobRunner, IgnoredFailureIsReportedAndTheScriptGoesOn) {
  file_record* file = target("ignored", "-fail x\nprog y");
  testing::internal::CaptureStderr();
  // Standard output is captured only to keep the echoed lines out of the test's own output; what
  // is checked is the message on standard error.
  testing::internal::CaptureStdout();
  launch_target_job(file);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "make: [ignored] Error 1 (ignored)\n");
  ASSERT_EQ(fake.started.size(), 2u);
  EXPECT_EQ(fake.started[1][0], "prog");
  EXPECT_EQ(file->update_status, 0);
}

TEST_F(JobRunner, FailureStopsTheScript) {
  file_record* file = target("fails", "fail x\nprog y");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  launch_target_job(file);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "make: *** [fails] Error 1\n");
  EXPECT_EQ(fake.started.size(), 1u);
  // The target's status is 2 for a failed script, not the exit code of the process, which was 1
  // and shows only in the message.
  EXPECT_EQ(file->update_status, 2);
  EXPECT_EQ(file->command_state, cs_finished);
}

TEST_F(JobRunner, JustPrintEchoesEveryLineAndStartsNothing) {
  switches.just_print = 1;
  // Silent mode and the "@" would each suppress an echo by themselves; printing the lines without
  // running them has to win over both.
  switches.silent = 1;
  file_record* file = target("printed", "@prog1 a\nprog2 b | c");
  testing::internal::CaptureStdout();
  launch_target_job(file);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "prog1 a\nprog2 b | c\n");
  EXPECT_TRUE(fake.started.empty());
  EXPECT_EQ(lines_started, 2);
  EXPECT_EQ(file->update_status, 0);
}

// The "+" makes its line run even though lines are only being printed. The line after it, having
// no "+", is echoed and not started.
TEST_F(JobRunner, RecursiveLineRunsUnderJustPrint) {
  switches.just_print = 1;
  file_record* file = target("recursive", "+sub x\nprog y");
  testing::internal::CaptureStdout();
  launch_target_job(file);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "sub x\nprog y\n");
  ASSERT_EQ(fake.started.size(), 1u);
  EXPECT_EQ(fake.started[0], (argument_vector{"sub", "x"}));
}

TEST_F(JobRunner, QuestionRunsNothingAndSaysOutOfDate) {
  switches.question = 1;
  file_record* file = target("questioned", "prog a");
  launch_target_job(file);
  EXPECT_TRUE(fake.started.empty());
  // Status 1 says that the target needs remaking, which keeps it apart from the 2 of a failed
  // script.
  EXPECT_EQ(file->update_status, 1);
}

// The script is one line until $(TWO) is expanded, so the split into processes has to take account
// of newlines that expansion brings in. Each part is echoed and started by itself.
TEST_F(JobRunner, LineHoldingTwoLinesRunsTwoProcesses) {
  set_variable("TWO", "first 1\nsecond 2", origin_file, true);
  file_record* file = target("two_lines", "$(TWO)");
  testing::internal::CaptureStdout();
  launch_target_job(file);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "first 1\nsecond 2\n");
  ASSERT_EQ(fake.started.size(), 2u);
  EXPECT_EQ(fake.started[0], (argument_vector{"first", "1"}));
  EXPECT_EQ(fake.started[1], (argument_vector{"second", "2"}));
}

// Under .ONESHELL the lines, each expanded (a line of two lines included),
// go to one shell process as one script, silent by the first line's "@".
TEST_F(JobRunner, OneShellRunsTheLinesAsOneProcess) {
  commands_in_one_shell = true;
  set_variable("TWO", "a 1\nb 2", origin_file, true);
  // The prefixes and the tabs after the newlines must be gone from the script handed to the shell,
  // on the later lines as well. Left in, "-a 1" or "+prog z" would be taken by the shell as the
  // names of commands.
  file_record* file = target("one_shell", "@cd sub\n\t-$(TWO)\n\t+prog z");
  testing::internal::CaptureStdout();
  launch_target_job(file);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "");
  ASSERT_EQ(fake.started.size(), 1u);
  EXPECT_EQ(fake.started[0], (argument_vector{"/bin/sh", "-c", "cd sub\na 1\nb 2\nprog z"}));
  EXPECT_EQ(lines_started, 1);
  EXPECT_EQ(file->update_status, 0);
}

TEST_F(JobRunner, NullCommandIsEchoedAndCountedButNotStarted) {
  file_record* file = target("null_command", ":\nprog z");
  testing::internal::CaptureStdout();
  launch_target_job(file);
  EXPECT_EQ(testing::internal::GetCapturedStdout(), ":\nprog z\n");
  ASSERT_EQ(fake.started.size(), 1u);
  EXPECT_EQ(fake.started[0], (argument_vector{"prog", "z"}));
  EXPECT_EQ(lines_started, 2);  // ":" counts as a line run
}

// EMPTY is not set here, so the first line expands to nothing and the second to blanks alone.
// Neither may start a process, and the target must still end as finished and successful.
TEST_F(JobRunner, LinesExpandingToNothingFinishAtOnce) {
  file_record* file = target("empty_lines", "$(EMPTY)\n  $(EMPTY)");
  launch_target_job(file);
  EXPECT_TRUE(fake.started.empty());
  EXPECT_EQ(file->update_status, 0);
  EXPECT_EQ(file->command_state, cs_finished);
}

TEST_F(JobRunner, ContinuationInsideAReferenceIsCollapsed) {
  set_variable("A", "x", origin_file, true);
  // In the C++ literal, the three backslashes and the n stand for a backslash followed by a
  // newline, which is a makefile line continuation in the middle of the function call.
  file_record* file = target("collapsed", "prog $(subst \\\n   q,q,$(A))");
  testing::internal::CaptureStdout();
  launch_target_job(file);
  testing::internal::GetCapturedStdout();
  ASSERT_EQ(fake.started.size(), 1u);
  // The call reads "$(subst q,q,$(A))" once the continuation is collapsed.
  EXPECT_EQ(fake.started[0], (argument_vector{"prog", "x"}));
}

// With three slots, each launch returns while its job still counts as running. The first job gets
// descriptor 0 as its input; the others must get a different one, so that jobs do not compete for
// the same input.
TEST_F(JobRunner, ParallelJobsRunSideBySideAndOnlyOneHoldsStandardInput) {
  switches.max_jobs = 3;
  file_record* a = target("pa", "prog a");
  file_record* b = target("pb", "prog b");
  file_record* c = target("pc", "prog c");
  testing::internal::CaptureStdout();
  launch_target_job(a);
  launch_target_job(b);
  launch_target_job(c);
  EXPECT_EQ(slots_in_use, 3u);
  EXPECT_EQ(a->command_state, cs_running);
  ASSERT_EQ(fake.inputs.size(), 3u);
  EXPECT_EQ(fake.inputs[0], 0);
  EXPECT_NE(fake.inputs[1], 0);
  EXPECT_NE(fake.inputs[2], 0);
  // One call reaps one job here. The fake ends processes in starting order, so it is job `a` that
  // finishes, and the slots in use go from 3 to 2.
  reap_jobs(true, false);
  EXPECT_EQ(slots_in_use, 2u);
  EXPECT_EQ(a->command_state, cs_finished);
  while (running_jobs != nullptr) reap_jobs(true, false);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(b->command_state, cs_finished);
  EXPECT_EQ(c->command_state, cs_finished);
}

TEST_F(JobRunner, FullSlotsMakeTheNextLaunchWait) {
  switches.max_jobs = 2;
  file_record* a = target("fa", "prog a");
  file_record* b = target("fb", "prog b");
  file_record* c = target("fc", "prog c");
  testing::internal::CaptureStdout();
  launch_target_job(a);
  launch_target_job(b);
  // Both slots are taken, so this launch has to reap a job before it can start its own. The oldest
  // end in the queue is that of `a`, which is why `a` is finished and two slots are in use again
  // afterwards.
  launch_target_job(c);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(a->command_state, cs_finished);
  EXPECT_EQ(c->command_state, cs_running);
  EXPECT_EQ(slots_in_use, 2u);
}

TEST_F(JobRunner, PooledJobsBesideTheFirstWaitForASlotAndGiveItBack) {
  switches.max_jobs = 2;  // a real pool of one slot
  // The pool has to be set up while `max_jobs` is still 2, since its one slot follows from that
  // count. Only then is the count lowered to 1.
  set_up_job_pool(true);
  ASSERT_TRUE(job_pool_active());
  switches.jobs_from_pool = true;
  switches.max_jobs = 1;  // as in a sub-make: the pool limits, not the count
  std::vector<file_record*> files;
  for (const char* name : {"p1", "p2", "p3", "p4"}) files.push_back(target(name, "prog x"));
  testing::internal::CaptureStdout();
  for (file_record* file : files) launch_target_job(file);
  EXPECT_EQ(fake.started.size(), 4u);
  EXPECT_EQ(fake.most_alive(), 2u);  // the make's own slot and the pool's one
  EXPECT_EQ(job_slots_held(), 1u);
  while (running_jobs != nullptr) reap_jobs(true, false);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(job_slots_held(), 0u);
  EXPECT_TRUE(take_job_slot());  // the slot is back in the pool, and only it
  EXPECT_FALSE(take_job_slot());
  release_job_pool();
}

// Three jobs on two slots make one launch wait, so the path that waits for a free slot is covered
// too, and it must get by without reads, writes or waits on descriptors.
TEST_F(JobRunner, WithoutAPoolNoJobTouchesADescriptor) {
  switches.max_jobs = 2;
  testing::internal::CaptureStdout();
  for (const char* name : {"n1", "n2", "n3"}) launch_target_job(target(name, "prog x"));
  while (running_jobs != nullptr) reap_jobs(true, false);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(fake.started.size(), 3u);
  EXPECT_EQ(fake.descriptor_calls, 0);
}

// The ENOENT from the fake becomes the "Command not found" text. No process exists to be reaped,
// so the target must be finished with status 2 by the launch itself, with no job left in the list.
TEST_F(JobRunner, ProgramThatCannotStartFailsTheTarget) {
  file_record* file = target("unstartable", "missing x");
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  launch_target_job(file);
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "make: missing: Command not found\n");
  EXPECT_EQ(file->update_status, 2);
  EXPECT_EQ(running_jobs, nullptr);
}

TEST_F(JobRunner, LoadThatCannotBeReadIsReportedOnceAndCountsAsZero) {
  switches.max_jobs = 3;
  switches.max_load = 2.5;
  // `load_errno` stays 0, so the message is the general one that names no cause. The first launch
  // does not ask for the load, as nothing else runs; the two after it do, and the warning must
  // still appear once. Taking the load as zero keeps it under the limit of 2.5, so all three jobs
  // start.
  fake.load_known = false;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  launch_target_job(target("la", "prog a"));
  launch_target_job(target("lb", "prog b"));
  launch_target_job(target("lc", "prog c"));
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "make: cannot enforce load limits on this operating system\n");
  EXPECT_EQ(fake.started.size(), 3u);
}

TEST_F(JobRunner, LoadQueryFailureWithAnErrorNumberNamesIt) {
  switches.max_jobs = 0;
  switches.max_load = 2.5;
  fake.load_known = false;
  fake.load_errno = ENOSYS;
  testing::internal::CaptureStderr();
  testing::internal::CaptureStdout();
  launch_target_job(target("ea", "prog a"));
  launch_target_job(target("eb", "prog b"));
  launch_target_job(target("ec", "prog c"));
  testing::internal::GetCapturedStdout();
  // The text for ENOSYS comes from strerror because its wording differs between C libraries.
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            std::string("make: cannot enforce load limit: getloadavg: ") + std::strerror(ENOSYS) +
                "\n");
}

TEST_F(JobRunner, HighLoadDefersAJobUntilTheLoadDrops) {
  switches.max_jobs = 0;
  switches.max_load = 1.0;
  fake.load = 5.0;
  file_record* a = target("da", "prog a");
  file_record* b = target("db", "prog b");
  testing::internal::CaptureStdout();
  launch_target_job(a);  // nothing else runs: the load is not asked
  // The load of 5.0 is over the limit of 1.0 and `a` is running, so `b` goes to `deferred_jobs`
  // instead of being started. It has no process yet, and therefore no entry in `fake.ended`.
  launch_target_job(b);
  EXPECT_EQ(fake.started.size(), 1u);
  EXPECT_EQ(b->command_state, cs_running);  // counts as running while deferred
  ASSERT_NE(deferred_jobs, nullptr);
  EXPECT_EQ(deferred_jobs->file, b);
  fake.load = 0.5;
  // Asks for the load again: 0.5 is below the limit, so `b` leaves the list and its process
  // starts. Both jobs now have an end queued, which the fixture's clean-up needs.
  start_deferred_jobs();
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(deferred_jobs, nullptr);
  ASSERT_EQ(fake.started.size(), 2u);
  EXPECT_EQ(fake.started[1], (argument_vector{"prog", "b"}));
}

TEST_F(JobRunner, ChildOfNoJobIsReported) {
  switches.max_jobs = 2;
  testing::internal::CaptureStdout();
  launch_target_job(target("known", "prog a"));
  testing::internal::GetCapturedStdout();
  fake.ended.emplace_front(4242, 0);
  // Added to the front after 4242, so 4243 is reaped first and its message comes first. The end of
  // the real job stays behind both, and the two reaps below do not reach it. A failing stranger is
  // reported as an error, a successful one just as finished.
  fake.ended.emplace_front(4243, 1 << 8);
  testing::internal::CaptureStderr();
  reap_jobs(true, false);
  reap_jobs(true, false);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "make: *** [Unknown job 4243] Error 1\nmake: Unknown job 4242 finished.\n");
  EXPECT_NE(running_jobs, nullptr);  // the real job still runs
}

TEST_F(JobRunner, NoProcessStartsOnceAFatalSignalWasSeen) {
  file_record* file = target("dying", "prog a");
  fatal_signal_seen = 1;
  testing::internal::CaptureStdout();
  launch_target_job(file);
  testing::internal::GetCapturedStdout();
  // Cleared before the checks, so that the flag does not affect the fixture's clean-up.
  fatal_signal_seen = 0;
  EXPECT_TRUE(fake.started.empty());
  EXPECT_EQ(file->update_status, 2);
  EXPECT_EQ(file->command_state, cs_finished);
}

TEST_F(JobRunner, WaitFailureOtherThanAnInterruptIsFatal) {
  switches.max_jobs = 2;
  testing::internal::CaptureStdout();
  launch_target_job(target("lost", "prog a"));
  testing::internal::GetCapturedStdout();
  fake.ended.clear();  // the system knows no child any more
  // The reap runs in a child process made by the test framework, which checks that process's exit
  // code and standard error. The job list of the test program itself is not changed by it.
  EXPECT_EXIT(reap_jobs(true, false), ::testing::ExitedWithCode(2),
              "make: \\*\\*\\* wait: No child processes\\.  Stop\\.");
  // 1000 is the first process id the fake hands out, so this is the end of the job launched above.
  // Without it, the clean-up's reap would meet the same fatal wait.
  fake.ended.emplace_back(1000, 0);  // the death happened in a copy: end the job here
}

// The children of fake_process_platform, each exit signalled as the system
// signals it, while the wait takes the child; the shell function's child
// ("lister") ends right after the first job; and with no child left at all a
// wait fails with ECHILD, with or without block, as waitpid does.
class shell_child_ends_second : public fake_process_platform {
 public:
  pid_t spawn_process(const spawn_request& request) override {
    pid_t pid = fake_process_platform::spawn_process(request);
    // Moves the entry just added to second place: [a, b, lister] becomes [a, lister, b]. With two
    // entries it is in second place already, so nothing needs moving.
    if (request.argv[0] == "lister" && ended.size() > 2)
      std::rotate(ended.begin() + 1, ended.end() - 1, ended.end());
    return pid;
  }
  pid_t wait_for_child(int* status, bool block) override {
    if (ended.empty()) {
      errno = ECHILD;
      return -1;
    }
    pid_t pid = fake_process_platform::wait_for_child(status, block);
    // Fake processes raise no SIGCHLD, so the function is called directly, once for each wait that
    // takes a child.
    count_dead_child(SIGCHLD);
    return pid;
  }
};

// A job fails while the shell function waits for its child: the exit path
// waits for the other jobs and, on the way, reaps the shell function's child,
// which it must not wait for once more when the others are done.
TEST_F(JobRunner, ShellChildReapedOnTheExitPathIsNotWaitedForAgain) {
  shell_child_ends_second system;
  set_platform(&system);
  // Undoes the fixture's setting, because here the failure of a job has to lead to the exit path
  // under test.
  switches.keep_going = 0;
  switches.max_jobs = 3;
  auto fail_while_the_shell_function_waits = [&] {
    launch_target_job(target("a", "@fail a"));
    launch_target_job(target("b", "@prog b"));
    std::string out;
    append_shell_output(out, "lister x");
  };
  // The wait for "lister" first takes the end of `a`, whose failure starts the exit. The exit path
  // then reaps "lister" and `b`, which empties the queue, so a further wait would fail with
  // ECHILD. The pattern must match all of standard error, so a message from such a wait fails the
  // test.
  EXPECT_EXIT(fail_while_the_shell_function_waits(), ::testing::ExitedWithCode(2),
              ::testing::MatchesRegex("make: \\*\\*\\* \\[a\\] Error 1\n"));
  // `system` is destroyed at the end of this test, before the fixture's clean-up runs, so the
  // platform must not go on pointing to it.
  set_platform(&fake);
}

// One call of `report_job_failure` and the line it should write. A `signal_number` other than 0
// makes the line describe the signal; otherwise it shows `exit_code`, as a signed number. `name`
// becomes part of the test's name, so it must be unique and made of letters, digits and
// underscores.
struct failure_case {
  const char* name;
  int exit_code;
  int signal_number;
  bool core_dumped;
  bool ignored;
  bool silent;
  std::string expected;
};

class ReportJobFailure : public run_state_test,
                         public ::testing::WithParamInterface<failure_case> {};

TEST_P(ReportJobFailure, WritesTheExpectedLine) {
  const failure_case& c = GetParam();
  init_signal_names();
  switches.silent = c.silent;
  testing::internal::CaptureStderr();
  report_job_failure("t", c.exit_code, c.signal_number, c.core_dumped, c.ignored);
  std::string expected = c.expected;
  // The description of signal 11 depends on the system, so the case holds a marker that is
  // replaced here by what `signal_description` returns. The 6 is the length of "{SEGV}".
  if (std::size_t at = expected.find("{SEGV}"); at != std::string::npos)
    expected.replace(at, 6, signal_description(11));
  EXPECT_EQ(testing::internal::GetCapturedStderr(), expected);
}

// The two silent cases belong together: silent mode drops the message of an ignored failure, but a
// failure that counts is still reported.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReportJobFailure,
    ::testing::Values(
        failure_case{"error", 1, 0, false, false, false, "make: *** [t] Error 1\n"},
        failure_case{"negative_code", -1, 0, false, false, false, "make: *** [t] Error -1\n"},
        failure_case{"ignored", 2, 0, false, true, false, "make: [t] Error 2 (ignored)\n"},
        failure_case{"ignored_silent", 2, 0, false, true, true, ""},
        failure_case{"silent_not_ignored", 3, 0, false, false, true, "make: *** [t] Error 3\n"},
        failure_case{"killed", 0, 9, false, false, false, "make: *** [t] Killed\n"},
        failure_case{"core", 0, 11, true, false, false, "make: *** [t] {SEGV} (core dumped)\n"}),
    [](const ::testing::TestParamInfo<failure_case>& info) {
      return std::string(info.param.name);
    });

}  // namespace
