// Unit tests of the command-script layer: automatic variables, deleting
// half-made targets and the fatal-signal handler (run in a child process).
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

class CommandsTest : public run_state_test {
 protected:
  static file_record* rule(const char* name, std::vector<const char*> deps) {
    file_record* f = enter_file_record(name);
    f->is_target = true;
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
  const row rows[] = {{"foo.o", "foo"}, {".o", ""}, {"a.out", "a"}, {"prog", ""}, {"x.c.o", "x.c"}};
  for (const row& r : rows) {
    file_record* f = rule(r.target, {});
    set_up_variables(f);
    EXPECT_EQ(value_of(f, "*"), r.stem) << r.target;
    ASSERT_TRUE(f->stem.has_value());
    EXPECT_EQ(*f->stem, r.stem);
  }
}

TEST_F(CommandsTest, StemFromARuleIsKept) {
  define_suffixes({".o"});
  file_record* f = rule("foo.o", {});
  f->stem = "given";
  set_up_variables(f);
  EXPECT_EQ(value_of(f, "*"), "given");
}

TEST_F(CommandsTest, DuplicatesLeaveDollarCaretButNotDollarPlus) {
  define_suffixes({});
  file_record* f = rule("t", {"a", "b", "a"});
  f->deps->changed = 1;
  set_up_variables(f);
  EXPECT_EQ(value_of(f, "+"), "a b a");
  EXPECT_EQ(value_of(f, "^"), "a b");
  EXPECT_EQ(value_of(f, "<"), "a");
  EXPECT_EQ(value_of(f, "?"), "a");
  EXPECT_EQ(value_of(f, "@"), "t");
  EXPECT_EQ(value_of(f, "%"), "");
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
  t->sibling_targets = new_dep_link("", sibling);
  child_job job;
  job.file = t;
  testing::internal::CaptureStderr();
  remove_job_targets(&job);
  remove_job_targets(&job);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "make: *** Deleting file `t.x'\nmake: *** [t.x] Deleting file `t.y'\n");
  EXPECT_TRUE(job.targets_deleted);
}

// The handler ends the process, so it runs in a child (set up by `body`,
// which then calls the handler); its exit status and its messages, which come
// back through a pipe, are returned.
struct handler_run {
  int exit_status = -1;
  std::string err;
};

template <typename Body>
handler_run run_handler_in_child(Body body) {
  handler_run run;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return run;
  pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    dup2(pipe_fds[1], STDERR_FILENO);
    body();
    _exit(99);  // not reached: the handler exits
  }
  close(pipe_fds[1]);
  char buffer[512];
  for (ssize_t n; (n = read(pipe_fds[0], buffer, sizeof buffer)) > 0;) run.err.append(buffer, n);
  close(pipe_fds[0]);
  int status = 0;
  if (waitpid(pid, &status, 0) == pid && WIFEXITED(status)) run.exit_status = WEXITSTATUS(status);
  return run;
}

TEST_F(CommandsTest, FatalSignalHandlerDeletesRunningTargetsAndExitsWithOne) {
  char dir_pattern[] = "/tmp/commands_test_XXXXXX";
  std::string dir = mkdtemp(dir_pattern);
  std::string written = dir + "/written";
  std::string untouched = dir + "/untouched";
  std::ofstream(written) << "half";
  std::ofstream(untouched) << "old";
  handler_run run = run_handler_in_child([&] {
    file_record* w = enter_file_record(written);
    w->cached_mtime = time_missing;  // did not exist when its commands started
    file_record* u = enter_file_record(untouched);
    u->cached_mtime = static_cast<file_time>(platform().stat_file(untouched).mtime);
    static child_job first, second;
    first.file = w;
    first.pid = getpid() + 100000;  // no such process: only SIGTERM would signal it
    second.file = u;
    second.next = &first;
    running_jobs = &second;
    fatal_signal_handler(SIGHUP);
  });
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "make: *** Deleting file `" + written + "'\n");
  EXPECT_NE(access(written.c_str(), F_OK), 0);
  EXPECT_EQ(access(untouched.c_str(), F_OK), 0);
  std::string command = "rm -rf " + dir;
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// Records the signals sent (on standard error, the child's only way back);
// signalling the program itself ends the child with status 3.
class signal_recorder : public platform_layer {
 public:
  static constexpr pid_t own = 4242;
  pid_t own_pid() override { return own; }
  int send_signal(pid_t pid, int signal_number) override {
    if (pid == own) _exit(3);
    std::string line = "kill " + std::to_string(pid) + " " + std::to_string(signal_number) + "\n";
    return write_file(STDERR_FILENO, line.data(), line.size()) < 0 ? -1 : 0;
  }
};

// The terminate signal goes to every local command and to the shell
// function's child, never to the program itself (an inline REXX run) nor to
// a remote job; the other fatal signals are not passed on.
TEST_F(CommandsTest, TerminateSignalReachesChildrenButNeverTheProgramItself) {
  struct case_row {
    int signal_number;
    const char* err;
  };
  const case_row rows[] = {
      {SIGTERM, "kill 777 15\nkill 888 15\n"},
      {SIGINT, ""},
  };
  for (const case_row& row : rows) {
    handler_run run = run_handler_in_child([&] {
      static signal_recorder recorder;
      set_platform(&recorder);
      static child_job rexx, local, remote;
      rexx.file = local.file = remote.file = enter_file_record("t");
      rexx.pid = signal_recorder::own;
      local.pid = 777;
      remote.pid = 555;
      remote.is_remote = true;
      rexx.next = &local;
      local.next = &remote;
      running_jobs = &rexx;
      shell_child_pid = 888;
      fatal_signal_handler(row.signal_number);
    });
    EXPECT_EQ(run.exit_status, 1) << row.signal_number;
    EXPECT_EQ(run.err, row.err) << row.signal_number;
  }
}

}  // namespace
