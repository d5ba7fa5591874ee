// The job runner: runs each target's command lines as child processes, up to
// max_jobs jobs at once, reaps them and reports failures.
#pragma once

#include <sys/types.h>

#include <csignal>
#include <string>
#include <vector>

#include "execution/output_sync.h"

struct file_record;

// One target whose script is being run: its lines, expanded when the job is
// made, run one process after another. It sits on running_jobs while a
// process of it runs, or on deferred_jobs while the load is too high, and is
// freed when it leaves the running chain.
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
  job_output output;  // under -O, where its output waits to be printed
};

extern child_job* running_jobs;   // newest first
extern child_job* deferred_jobs;  // newest first
extern unsigned slots_in_use;     // jobs on running_jobs
extern int lines_started;         // lines run (or echoed under -n), ":" too
extern volatile sig_atomic_t pending_exits;     // child-exit signals not yet reaped
extern volatile sig_atomic_t fatal_signal_seen;
extern sigset_t fatal_signals;    // filled by the driver
// The shell function's child: pid (0 none, or reaped already) and status (0
// running, 1 ended, -1 ended with 127 and no signal).
extern pid_t shell_child_pid;
extern int shell_child_status;

// Forgets what the runner found out once (whether .DELETE_ON_ERROR is a
// target, the last load-average failure) and who holds standard input; tests
// start from this state.
void reset_job_runner_state();

// Expands the target's lines and starts its first process (or finishes it
// at once); under -j 1 it returns only when the script has ended.
void launch_target_job(file_record* file);
// Collects ended processes and starts each job's next line. With block it
// waits for one when any runs; err means the program is stopping because of
// an error and allows the waiting message.
void reap_jobs(bool block, bool err);
// Retries the jobs deferred by the load limit.
void start_deferred_jobs();
// "*** [name] Error N", "[name] Error N (ignored)" or the signal's text.
void report_job_failure(const char* name, int exit_code, int signal_number, bool core_dumped,
                        bool ignored);
// The text of that report without the program prefix; empty when nothing
// is to be said (an ignored failure under -s).
std::string job_failure_text(const char* name, int exit_code, int signal_number, bool core_dumped,
                             bool ignored);
// Handler of the child-exit signal: only counts.
void count_dead_child(int signal_number);
// Blocks the fatal signals while the running chain changes; the other
// empties the blocked set.
void block_fatal_signals();
void unblock_all_signals();
