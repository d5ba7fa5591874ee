// The update engine: decides which files are out of date and starts the
// commands that remake them, pass after pass while jobs run.
#pragma once

#include "targets/file.h"

// The nonzero status of the first goal that failed or needs remaking; else 0
// when something was remade; else -1.
int update_goals(dep_link* goals, bool remaking_makefiles);
int update_target(file_record* file, unsigned depth);
int consider_target(file_record* file, unsigned depth);
int check_dependency(file_record* dep, unsigned depth, file_time target_time, bool* must_remake);
void remake_target(file_record* file);
// Records that a file's commands are done (called by the job runner too).
void finish_target(file_record* file);
