// Command scripts: running a target's commands, the automatic variables,
// deleting half-made targets and the fatal-signal handler.
#pragma once

#include "targets/command_block.h"

struct file_record;
struct child_job;

void set_automatic_variables(file_record* file);
void run_target_commands(file_record* file);
void remove_target_file(file_record* file, const char* on_behalf_of);
void remove_job_targets(child_job* job);
void fatal_signal_handler(int signal_number);
