// The shell function's command runner: starts the command with its standard
// output on a pipe, reads everything it prints, waits for it through the job
// runner's reaping and converts the output as the function returns it.
#include "execution/shell_command.h"

#include <cerrno>
#include <optional>
#include <string>

#include "execution/command_line.h"
#include "execution/job.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/text_utils.h"

namespace {

// "file:line: " when a makefile position is current, else nothing.
std::string shell_error_prefix() {
  if (current_makefile_name == nullptr) return {};
  unsigned line = current_line_counter != nullptr ? *current_line_counter : 0;
  return std::string(current_makefile_name) + ":" + std::to_string(line) + ": ";
}

// Everything the child writes, up to end of file or an error; an interrupted
// read is repeated unless a fatal signal asks the program to stop.
std::string read_all_output(int fd) {
  std::string data;
  char chunk[4096];
  for (;;) {
    long count = platform().read_file(fd, chunk, sizeof chunk);
    if (count > 0) {
      data.append(chunk, static_cast<std::size_t>(count));
    } else if (count == 0 || errno != EINTR || fatal_signal_seen) {
      return data;
    }
  }
}

// One final newline (with a CR before it) goes; the text stops at a NUL;
// CR before LF is dropped and every newline becomes a space.
void append_converted_output(std::string& out, std::string_view data) {
  if (data.ends_with('\n')) {
    data.remove_suffix(1);
    if (data.ends_with('\r')) data.remove_suffix(1);
  }
  data = data.substr(0, data.find('\0'));
  for (;;) {
    std::size_t newline = data.find('\n');
    if (newline == no_position) {
      out.append(data);
      return;
    }
    std::size_t kept = newline > 0 && data[newline - 1] == '\r' ? newline - 1 : newline;
    out.append(data.substr(0, kept));
    out.push_back(' ');
    data.remove_prefix(newline + 1);
  }
}

// Starts the command with its standard output on a new pipe and returns the
// pipe's read end, or -1 after reporting why nothing was started.
int start_shell_child(const argument_vector& argv, const std::string& prefix) {
  int ends[2];
  if (platform().make_pipe(ends) != 0) {
    report_system_error(prefix.c_str(), "pipe");
    return -1;
  }
  // The fatal signals wait until the child's pid is recorded, so that the
  // handler always knows which child to pass a termination on to.
  block_fatal_signals();
  pid_t pid = spawn_with_io(0, ends[1], argv, nullptr);  // gives up ends[1]
  if (pid < 0) {
    int spawn_errno = errno;
    unblock_all_signals();
    platform().close_file(ends[0]);
    errno = spawn_errno;
    report_system_error(prefix.c_str(), "spawn");
    return -1;
  }
  shell_child_pid = pid;
  shell_child_status = 0;
  unblock_all_signals();
  return ends[0];
}

}  // namespace

// A child that cannot be started gives nothing and is not waited for: there
// is nothing to wait for.
void append_shell_output(std::string& out, std::string_view command) {
  std::optional<argument_vector> argv = build_command_argv(command, nullptr, nullptr);
  if (!argv || fatal_signal_seen) return;
  int output = start_shell_child(*argv, shell_error_prefix());
  argv.reset();
  if (output < 0) return;
  std::string data = read_all_output(output);
  platform().close_file(output);
  // The job runner's reaping sees the child end (and reaps other jobs meanwhile).
  while (shell_child_status == 0 && !fatal_signal_seen) reap_jobs(true, false);
  shell_child_pid = 0;
  if (shell_child_status == -1) {
    // Status 127: the shell could not run the command; what it said is shown.
    report_text(true, data);
    return;
  }
  append_converted_output(out, data);
}
