// The job runner: runs each target's command lines as child processes, up to
// max_jobs jobs at once, reaps them and reports failures.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

struct file_record;

struct child_job {
  child_job* next = nullptr;
  child_job* previous = nullptr;  // in running_jobs only, for unlinking in place
  file_record* file = nullptr;
  std::vector<std::string> environment;  // built when the first line starts
  bool has_environment = false;
  std::vector<std::string> expanded_lines;
  unsigned next_line_index = 0;
  // Rest of the current expanded line still to run (index into
  // expanded_lines[next_line_index - 1]); no_position for none.
  std::size_t line_cursor = std::string::npos;
  pid_t pid = 0;
  bool is_remote = false;
  bool ignore_errors = false;
  bool has_stdin = false;
  bool targets_deleted = false;
};

extern child_job* running_jobs;
extern child_job* deferred_jobs;
extern unsigned slots_in_use;
extern int lines_started;
extern volatile sig_atomic_t pending_exits;
extern volatile sig_atomic_t fatal_signal_seen;
extern sigset_t fatal_signals;
// The shell function's child: pid (0 none) and status (0 running, 1 ended,
// -1 ended with 127 and no signal).
extern pid_t shell_child_pid;
extern int shell_child_status;

// Forgets what the runner found out once (whether .DELETE_ON_ERROR is a
// target, the last load-average failure) and who holds standard input; tests
// start from this state.
void reset_job_runner_state();

void launch_target_job(file_record* file);
void reap_jobs(bool block, bool err);
void start_deferred_jobs();
void report_job_failure(const char* name, int exit_code, int signal_number, bool core_dumped,
                        bool ignored);
void count_dead_child(int signal_number);
void block_fatal_signals();
void unblock_all_signals();
