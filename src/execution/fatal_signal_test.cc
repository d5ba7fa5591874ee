// Unit tests of the fatal-signal handler. It ends the process, so each test
// runs it in a forked child whose standard error comes back through a pipe.
#include "execution/fatal_signal.h"

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "driver/run_state_test.h"
#include "execution/job.h"
#include "platform/platform.h"
#include "targets/file.h"

namespace {

class FatalSignalTest : public run_state_test {};

struct handler_run {
  int exit_status = -1;
  std::string err;
};

// Runs body, which ends by calling the handler, in a child process.
template <typename Body>
handler_run run_handler_in_child(Body body) {
  handler_run run;
  int pipe_fds[2];
  if (pipe(pipe_fds) != 0) return run;
  pid_t pid = fork();
  if (pid < 0) return run;
  if (pid == 0) {
    dup2(pipe_fds[1], STDERR_FILENO);
    close(pipe_fds[0]);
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

// Starts a shell command as a live child, tells its pid on standard error,
// and returns once the command has written a line to its standard output
// (so that it has set its traps before any signal can reach it).
void start_child(const std::string& command) {
  int ready[2];
  if (pipe(ready) != 0) _exit(97);
  spawn_request request;
  request.argv = {"sh", "-c", command};
  request.output_fd = ready[1];
  pid_t pid = platform().spawn_process(request);
  close(ready[1]);
  std::string line = "child " + std::to_string(pid) + "\n";
  if (write(STDERR_FILENO, line.data(), line.size()) < 0) _exit(98);
  char c;
  while (read(ready[0], &c, 1) == 1 && c != '\n') {
  }
  close(ready[0]);
}

// The pids a run told about, each killed for good so that none outlives the
// test; returns those that were still alive.
std::vector<pid_t> survivors(const std::string& err) {
  std::vector<pid_t> alive;
  std::istringstream lines(err);
  std::string word;
  pid_t pid;
  while (lines >> word >> pid) {
    if (word != "child") continue;
    if (kill(pid, SIGKILL) == 0) alive.push_back(pid);
  }
  return alive;
}

TEST_F(FatalSignalTest, DeletesWhatRunningJobsWroteAndExitsWithOne) {
  char dir_pattern[] = "/tmp/fatal_signal_test_XXXXXX";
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
    second.file = u;
    second.next = &first;
    running_jobs = &second;
    fatal_signal_handler(SIGHUP, false);
  });
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(run.err, "make: *** Deleting file `" + written + "'\n");
  EXPECT_NE(access(written.c_str(), F_OK), 0);
  EXPECT_EQ(access(untouched.c_str(), F_OK), 0);
  std::string command = "rm -rf " + dir;
  EXPECT_EQ(std::system(command.c_str()), 0);
}

// Every fatal signal, not only the terminate signal, reaches each process
// the program started, and the handler ends only once they have ended: the
// children say that the signal reached them before they end.
TEST_F(FatalSignalTest, SignalReachesEveryLiveChildAndIsWaitedFor) {
  const std::string job =
      "trap 'echo got it >&2; exit 0' HUP INT QUIT TERM; echo; while :; do sleep 0.05; done";
  for (int signal_number : {SIGINT, SIGHUP, SIGQUIT, SIGTERM}) {
    handler_run run = run_handler_in_child([&] {
      start_child(job);
      start_child(job);
      fatal_signal_handler(signal_number, false);
    });
    EXPECT_EQ(run.exit_status, 1) << signal_number;
    std::size_t got = 0;
    for (std::size_t at = 0; (at = run.err.find("got it\n", at)) != std::string::npos; ++at) ++got;
    EXPECT_EQ(got, 2u) << signal_number;
    EXPECT_EQ(survivors(run.err), std::vector<pid_t>{}) << signal_number;
  }
}

// A job that ignores the signal is killed as soon as a second fatal signal
// arrives, without waiting for the grace period to pass. Here the second
// signal comes from a helper child, which sends it when the first one
// reaches it.
TEST_F(FatalSignalTest, SecondSignalKillsJobsThatIgnoreTheFirst) {
  auto started = std::chrono::steady_clock::now();
  handler_run run = run_handler_in_child([&] {
    install_fatal_signal_handlers();
    block_fatal_signals();
    start_child("trap '' INT; echo; exec sleep 60");
    start_child("trap 'kill -INT $PPID; exit 0' INT; echo; while :; do sleep 0.05; done");
    fatal_signal_handler(SIGINT, false);
  });
  auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  EXPECT_EQ(run.exit_status, 1);
  EXPECT_EQ(survivors(run.err), std::vector<pid_t>{});
  EXPECT_LT(seconds, 4.5) << "the second signal should not wait for the grace period";
}

}  // namespace
