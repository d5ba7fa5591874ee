// Modification times, library dependencies (-lNAME) and touching targets.
#pragma once

#include <string>

#include "platform/platform.h"
#include "targets/file.h"

// A time in whole seconds, as an archive member's date is kept; the
// sentinels stay as they are.
inline file_time whole_second(file_time time) {
  if (time <= time_very_old || time >= time_new) return time;
  return time - time % nanoseconds_per_second;
}
// A date in whole seconds (an archive member's) as a file time.
inline file_time time_of_second(std::uint64_t seconds) { return seconds * nanoseconds_per_second; }
// Whether a file's time is older than a dependency's; in whole seconds when
// either is an archive member's date, which has no fraction to compare.
inline bool time_is_older(file_time time, file_time dep_time, bool whole_seconds) {
  if (whole_seconds) return whole_second(time) < whole_second(dep_time);
  return time < dep_time;
}

// Whether the file's time is an archive member's date.
bool has_member_date(const file_record* file);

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
