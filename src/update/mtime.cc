// Modification times of files and archive members, library dependencies
// (-lNAME) and touching targets for -t.
#include "update/mtime.h"

bool future_time_warned = false;

file_time target_mtime(file_record* file, bool search) {
  (void)file;
  (void)search;
  return time_missing;
}

file_time stat_mtime(const std::string& name) {
  (void)name;
  return time_missing;
}

bool find_library(std::string& name, file_time* time) {
  (void)name;
  (void)time;
  return false;
}

int touch_target(file_record* file) {
  (void)file;
  return 1;
}
