// Command scripts: running a target's commands, the automatic variables and
// deleting half-made targets.
#pragma once

#include "targets/command_block.h"

struct file_record;
struct child_job;

void set_automatic_variables(file_record* file);
void run_target_commands(file_record* file);
// The --trace line of a target whose commands start: "FILE:LINE: update
// target `T' due to: WHY" at the position of its commands (the program
// prefix for built-in ones), where WHY is "phony", "target does not exist",
// "double-colon rule without prerequisites" or the prerequisites that are
// newer than it or were remade in this run.
std::string update_reason_line(const file_record* file);
void remove_target_file(file_record* file, const char* on_behalf_of);
void remove_job_targets(child_job* job);
// remove_job_targets for the fatal-signal handler: async-signal-safe, and
// archive members are left alone without reading the archive.
void remove_job_targets_on_signal(child_job* job);
