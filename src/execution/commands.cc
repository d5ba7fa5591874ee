// Command scripts of targets: automatic variables, starting a target's
// commands, deleting half-made targets and the fatal-signal handler.
#include "execution/commands.h"

void set_automatic_variables(file_record* file) { (void)file; }

void run_target_commands(file_record* file) { (void)file; }

void remove_target_file(file_record* file, const char* on_behalf_of) {
  (void)file;
  (void)on_behalf_of;
}

void remove_job_targets(child_job* job) { (void)job; }

void fatal_signal_handler(int signal_number) { (void)signal_number; }
