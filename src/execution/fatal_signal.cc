// The fatal-signal handler. Everything happens inside the handler, with
// async-signal-safe calls only (kill, waitpid, waitid, pselect, clock_gettime,
// stat, fstat, lseek, read, write, fcntl, unlink, _exit), so that the program
// stops at once wherever the signal finds it: no allocation, no stdio, no
// mutex. It walks the platform's list of live children and the running-job
// chain, both of which are changed only while the fatal signals are blocked,
// so it always finds them whole, and the deferred chain, which a single
// store links or unlinks.
//
// Later fatal signals are blocked except while the handler waits; then they
// only mark that SIGKILL is due. A parent make passes on the signal that the
// terminal sent to the whole process group, so this program gets it twice:
// the copy from its parent does not count as a second signal when the first
// came from elsewhere (or the other way round).
#include "execution/fatal_signal.h"

#include <errno.h>
#include <signal.h>
#include <unistd.h>

#include <cstdint>

#include "execution/commands.h"
#include "execution/job.h"
#include "execution/job_pool.h"
#include "execution/output_sync.h"
#include "platform/platform.h"
#include "targets/file.h"

namespace {

// How long the jobs have to end after the signal reached them.
constexpr std::uint64_t grace_period = 5 * nanoseconds_per_second;

volatile sig_atomic_t shutting_down = 0;
volatile sig_atomic_t passing_on_only = 0;
volatile sig_atomic_t seen_from_parent = 0;
volatile sig_atomic_t seen_from_others = 0;
volatile sig_atomic_t kill_now = 0;

// A signal from a source already heard from is a second one.
void note_sender(bool from_parent) {
  volatile sig_atomic_t& seen = from_parent ? seen_from_parent : seen_from_others;
  if (seen) kill_now = 1;
  seen = 1;
}

// The program's own pid stands for an inline REXX run, which is no process.
void send_to_live_children(int signal_number) {
  platform_layer& system = platform();
  pid_t own = system.own_pid();
  for (std::size_t i = 0; i < live_child_count(); ++i) {
    pid_t pid = live_child(i);
    if (pid > 0 && pid != own && still_a_child(pid)) system.send_signal(pid, signal_number);
  }
}

bool all_children_ended() {
  bool ended = true;
  for (std::size_t i = 0; i < live_child_count(); ++i) {
    int status = 0;
    if (!reap_if_ended(live_child(i), &status)) ended = false;
  }
  return ended;
}

// The mask for waiting: the fatal signals and the child-exit signal come in.
sigset_t waiting_mask() {
  sigset_t mask = startup_signal_mask();
  remove_signal_from_set(mask, SIGCHLD);
  for (int number : {SIGHUP, SIGQUIT, SIGINT, SIGTERM}) remove_signal_from_set(mask, number);
  return mask;
}

// Only interrupts the wait: the child-exit signal must not be ignored there.
void wake_up(int) {}

// Waits until every child has ended; those still running when the grace
// period is over, or when a second fatal signal arrives, get SIGKILL. The
// child-exit signal stays blocked outside the wait, so an exit just before it
// ends the wait at once instead of being missed.
void wait_for_live_children() {
  set_signal_handler(SIGCHLD, wake_up);
  // The handler's own mask blocks these already when a signal calls it;
  // blocking them here too keeps the wait right however it is called.
  sigset_t outside_the_wait;
  clear_signal_set(outside_the_wait);
  add_signal_to_set(outside_the_wait, SIGCHLD);
  for (int number : {SIGHUP, SIGQUIT, SIGINT, SIGTERM}) add_signal_to_set(outside_the_wait, number);
  block_signals(outside_the_wait);
  sigset_t mask = waiting_mask();
  std::uint64_t deadline = monotonic_time() + grace_period;
  bool killed = false;
  while (!all_children_ended()) {
    std::uint64_t now = monotonic_time();
    if (!killed && (kill_now || now >= deadline)) {
      send_to_live_children(SIGKILL);
      killed = true;
    }
    wait_for_signal(mask, killed ? 0 : deadline - now);
  }
}

}  // namespace

void fatal_signal_handler(int signal_number, bool from_parent) {
  int saved_errno = errno;
  fatal_signal_seen = 1;
  if (passing_on_only) {
    send_to_live_children(signal_number);
    errno = saved_errno;
    return;
  }
  note_sender(from_parent);
  if (shutting_down) {
    errno = saved_errno;
    return;
  }
  shutting_down = 1;
  send_to_live_children(signal_number);
  finish_interrupted_output_block();
  wait_for_live_children();
  // Under -O what the jobs wrote so far is printed, and nothing is lost.
  for (child_job* job = running_jobs; job != nullptr; job = job->next)
    print_job_output_on_signal(job->output);
  for (child_job* job = deferred_jobs; job != nullptr; job = job->next)
    print_job_output_on_signal(job->output);
  for (child_job* job = running_jobs; job != nullptr; job = job->next)
    remove_job_targets_on_signal(job);
  remove_intermediate_files(true);
  remove_temporary_files();
  release_job_pool();
  _exit(1);
}

void install_fatal_signal_handlers() {
  sigset_t blocked;
  clear_signal_set(blocked);
  add_signal_to_set(blocked, SIGCHLD);
  for (int number : {SIGHUP, SIGQUIT, SIGINT, SIGTERM}) add_signal_to_set(blocked, number);
  clear_signal_set(fatal_signals);
  for (int number : {SIGHUP, SIGQUIT, SIGINT, SIGTERM})
    if (install_signal_sender_handler(number, fatal_signal_handler, blocked))
      add_signal_to_set(fatal_signals, number);
}

void pass_fatal_signals_on() { passing_on_only = 1; }

void reset_fatal_signal_state() {
  shutting_down = 0;
  passing_on_only = 0;
  seen_from_parent = 0;
  seen_from_others = 0;
  kill_now = 0;
}
