// The job runner: starts each target's command lines as child processes and
// reaps them.
#include "execution/job.h"

child_job* running_jobs = nullptr;
child_job* deferred_jobs = nullptr;
unsigned slots_in_use = 0;
int lines_started = 0;
volatile sig_atomic_t pending_exits = 0;
volatile sig_atomic_t fatal_signal_seen = 0;
sigset_t fatal_signals;
pid_t shell_child_pid = 0;
int shell_child_status = 0;

void launch_target_job(file_record*) {}
void reap_jobs(bool, bool) {}
void start_deferred_jobs() {}
void report_job_failure(const char*, int, int, bool, bool) {}
void count_dead_child(int) { pending_exits = pending_exits + 1; }
void block_fatal_signals() {}
void unblock_all_signals() {}
