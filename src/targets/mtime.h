// Modification times, library dependencies (-lNAME) and touching targets.
#pragma once

#include <string>

#include "targets/file.h"

// Set once a file time in the future has been warned about.
extern bool future_time_warned;

// Looks the time up (search paths and libraries when search), caches it in the
// file and its double-colon chain, and returns it.
file_time target_mtime(file_record* file, bool search);
// Stores the time in every entry of the file's double-colon chain (or in the
// file alone when it has none).
void store_chain_time(file_record* file, file_time time);
// The time from the file system, time_missing when the status cannot be read.
file_time stat_mtime(const std::string& name);
// Resolves "-lNAME" to a library archive; replaces name on success.
bool find_library(std::string& name, file_time* time);
// "touch NAME" and the touch itself; 0 on success, 1 on failure.
int touch_target(file_record* file);
// Forgets the warning and the last clock reading (unit tests).
void reset_mtime_state();
