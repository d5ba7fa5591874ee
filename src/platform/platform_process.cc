// The process services of the platform layer: starting children with
// posix_spawnp, waiting for them, signalling them, the program's own pid and
// the load average.
#include <errno.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/platform.h"

extern char** environ;

namespace {

// The children started and perhaps not yet waited for. Waiting leaves this
// list alone (it happens in the fatal-signal handler too); entries for
// children already waited for are dropped when the list is next looked at.
std::vector<pid_t> started_children;
constexpr std::size_t children_worth_pruning = 16;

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

void prune_started_children() {
  std::erase_if(started_children, [](pid_t pid) { return child_state(pid) == child_gone; });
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

// Standard input and output come from the request's descriptors; those
// descriptors themselves are not left open in the child.
int add_io_actions(posix_spawn_file_actions_t& actions, int input, int output) {
  int rc = 0;
  if (input != 0) rc = posix_spawn_file_actions_adddup2(&actions, input, 0);
  if (rc == 0 && output != 1) rc = posix_spawn_file_actions_adddup2(&actions, output, 1);
  if (rc == 0 && input > 2) rc = posix_spawn_file_actions_addclose(&actions, input);
  if (rc == 0 && output > 2 && output != input)
    rc = posix_spawn_file_actions_addclose(&actions, output);
  return rc;
}

// The child gets the signal mask the program started with. Its signal
// actions need no setting: the exec puts every caught signal back to its
// default action and keeps the ignored ones ignored.
int set_spawn_signals(posix_spawnattr_t& attributes) {
  int rc = posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK);
  if (rc == 0) rc = posix_spawnattr_setsigmask(&attributes, &startup_signal_mask());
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
  int rc = add_io_actions(actions, request.input_fd, request.output_fd);
  if (rc == 0) rc = set_spawn_signals(attributes);
  pid_t pid = -1;
  if (rc == 0) {
    char** argv = pointer_array(request.argv, argv_pointers);
    char** envp = request.environment != nullptr
                      ? pointer_array(*request.environment, environment_pointers)
                      : environ;
    rc = posix_spawnp(&pid, argv[0], &actions, &attributes, argv, envp);
  }
  posix_spawnattr_destroy(&attributes);
  posix_spawn_file_actions_destroy(&actions);
  if (rc != 0) {
    errno = rc;
    return -1;
  }
  if (started_children.size() >= children_worth_pruning) prune_started_children();
  started_children.push_back(pid);
  return pid;
}

pid_t platform_layer::wait_for_child(int* status, bool block) {
  return waitpid(-1, status, block ? 0 : WNOHANG);
}

bool child_still_running() {
  prune_started_children();
  for (const pid_t pid : started_children)
    if (child_state(pid) == child_running) return true;
  return false;
}

int platform_layer::send_signal(pid_t pid, int signal_number) { return kill(pid, signal_number); }

pid_t platform_layer::own_pid() { return getpid(); }

unsigned platform_layer::own_user() { return static_cast<unsigned>(geteuid()); }

bool platform_layer::load_average(double& load) {
  errno = 0;
  double sample[1];
  if (getloadavg(sample, 1) < 1) return false;
  load = sample[0];
  return true;
}
