// Command scripts: running a target's commands, the automatic variables and
// deleting half-made targets.
#pragma once

#include "targets/command_block.h"

struct file_record;
struct child_job;

void set_automatic_variables(file_record* file);
void run_target_commands(file_record* file);
void remove_target_file(file_record* file, const char* on_behalf_of);
void remove_job_targets(child_job* job);
// remove_job_targets for the fatal-signal handler: async-signal-safe, and
// archive members are left alone without reading the archive.
void remove_job_targets_on_signal(child_job* job);
