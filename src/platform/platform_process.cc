// The process services of the platform layer: starting children with
// posix_spawnp, the list of live children, waiting for them, signalling them,
// the file-size signal, the program's own pid and the load average.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/select.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <unordered_map>

#include "platform/platform.h"

extern char** environ;

namespace {

// The live children, densely for the signal handler's walk, with each one's
// place for removal in constant time.
std::vector<pid_t> live_pids;
std::unordered_map<pid_t, std::size_t> live_places;

// Runs a change of the live children with every signal blocked.
template <typename Change>
void change_live_children(Change change) {
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  change();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
}

enum child_state_value { child_running, child_ended, child_gone };

// Asked without waiting for the child: an ended child stays to be waited for.
child_state_value child_state(pid_t pid) {
  siginfo_t info{};
  int rc;
  do rc = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED | WNOHANG | WNOWAIT);
  while (rc != 0 && errno == EINTR);
  if (rc != 0) return child_gone;
  return info.si_pid == 0 ? child_running : child_ended;
}

void forget_live_child(pid_t pid) {
  auto found = live_places.find(pid);
  if (found == live_places.end()) return;
  std::size_t place = found->second;
  live_pids[place] = live_pids.back();
  live_places[live_pids[place]] = place;
  live_pids.pop_back();
  live_places.erase(pid);
}

// Pointer arrays handed to posix_spawnp; reused from one start to the next.
std::vector<char*> argv_pointers;
std::vector<char*> environment_pointers;

char** pointer_array(const std::vector<std::string>& texts, std::vector<char*>& pointers) {
  pointers.clear();
  for (const std::string& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers.data();
}

// Standard input, output and error come from the request's descriptors;
// those descriptors themselves are not left open in the child. A kept
// descriptor is duplicated onto its own number, which clears its
// close-on-exec flag in the child alone.
int add_io_actions(posix_spawn_file_actions_t& actions, const spawn_request& request) {
  int input = request.input_fd;
  int output = request.output_fd;
  int error = request.error_fd;
  int kept = request.kept_fd;
  int rc = 0;
  if (kept >= 0) rc = posix_spawn_file_actions_adddup2(&actions, kept, kept);
  if (rc == 0 && input != 0) rc = posix_spawn_file_actions_adddup2(&actions, input, 0);
  if (rc == 0 && output != 1) rc = posix_spawn_file_actions_adddup2(&actions, output, 1);
  if (rc == 0 && error != 2) rc = posix_spawn_file_actions_adddup2(&actions, error, 2);
  if (rc == 0 && input > 2) rc = posix_spawn_file_actions_addclose(&actions, input);
  if (rc == 0 && output > 2 && output != input)
    rc = posix_spawn_file_actions_addclose(&actions, output);
  if (rc == 0 && error > 2 && error != input && error != output)
    rc = posix_spawn_file_actions_addclose(&actions, error);
  return rc;
}

// Set when the program ignores SIGXFSZ for itself only.
bool file_size_signal_ignored_here = false;

// The child gets the signal mask the program started with. The exec puts
// every caught signal back to its default action and keeps the ignored ones
// ignored; SIGXFSZ, if the program ignores it for itself only, is put back
// to its default action too.
int set_spawn_signals(posix_spawnattr_t& attributes) {
  short flags = POSIX_SPAWN_SETSIGMASK;
  if (file_size_signal_ignored_here) flags |= POSIX_SPAWN_SETSIGDEF;
  int rc = posix_spawnattr_setflags(&attributes, flags);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &startup_signal_mask());
  if (rc == 0 && file_size_signal_ignored_here) {
    sigset_t defaults;
    sigemptyset(&defaults);
    sigaddset(&defaults, SIGXFSZ);
    rc = posix_spawnattr_setsigdefault(&attributes, &defaults);
  }
  return rc;
}

}  // namespace

pid_t platform_layer::spawn_process(const spawn_request& request) {
  if (request.argv.empty()) {
    errno = ENOENT;
    return -1;
  }
  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  int rc = add_io_actions(actions, request);
  if (rc == 0) rc = set_spawn_signals(attributes);
  pid_t pid = -1;
  if (rc == 0) {
    char** argv = pointer_array(request.argv, argv_pointers);
    char** envp = request.environment != nullptr
                      ? pointer_array(*request.environment, environment_pointers)
                      : environ;
    // No signal handler may see the child started but not yet listed.
    change_live_children([&] {
      rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv, envp);
      if (rc == 0) {
        live_places[pid] = live_pids.size();
        live_pids.push_back(pid);
      }
    });
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  return pid;
}

void ignore_file_size_signal() {
  struct sigaction previous {};
  if (sigaction(SIGXFSZ, nullptr, &previous) != 0 || previous.sa_handler == SIG_IGN) return;
  struct sigaction ignore {};
  ignore.sa_handler = SIG_IGN;
  sigemptyset(&ignore.sa_mask);
  if (sigaction(SIGXFSZ, &ignore, nullptr) == 0) file_size_signal_ignored_here = true;
}

pid_t platform_layer::wait_for_child(int* status, bool block) {
  pid_t pid = waitpid(-1, status, block ? 0 : WNOHANG);
  if (pid > 0) change_live_children([pid] { forget_live_child(pid); });
  return pid;
}

bool child_still_running() {
  for (const pid_t pid : live_pids)
    if (child_state(pid) == child_running) return true;
  return false;
}

int platform_layer::send_signal(pid_t pid, int signal_number) { return kill(pid, signal_number); }

pid_t platform_layer::own_pid() { return getpid(); }

bool platform_layer::allows_inline_programs() { return true; }

std::size_t live_child_count() { return live_pids.size(); }

pid_t live_child(std::size_t index) { return live_pids[index]; }

bool still_a_child(pid_t pid) { return child_state(pid) != child_gone; }

bool reap_if_ended(pid_t pid, int* status) {
  pid_t ended;
  do ended = waitpid(pid, status, WNOHANG);
  while (ended < 0 && errno == EINTR);
  return ended != 0;
}

void wait_for_signal(const sigset_t& mask, std::uint64_t timeout) {
  timespec limit{static_cast<time_t>(timeout / nanoseconds_per_second),
                 static_cast<long>(timeout % nanoseconds_per_second)};
  pselect(0, nullptr, nullptr, nullptr, timeout != 0 ? &limit : nullptr, &mask);
}

std::uint64_t monotonic_time() {
  timespec now{};
  clock_gettime(CLOCK_MONOTONIC, &now);
  return static_cast<std::uint64_t>(now.tv_sec) * nanoseconds_per_second +
         static_cast<std::uint64_t>(now.tv_nsec);
}

unsigned platform_layer::own_user() { return static_cast<unsigned>(geteuid()); }

bool platform_layer::load_average(double& load) {
  errno = 0;
  double sample[1];
  if (getloadavg(sample, 1) < 1) return false;
  load = sample[0];
  return true;
}
