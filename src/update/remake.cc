// The update engine: walks the goals' dependency graphs, decides what is out
// of date and hands targets to the command layer.
#include "update/remake.h"

int update_goals(dep_link* goals, bool remaking_makefiles) {
  (void)goals;
  (void)remaking_makefiles;
  return -1;
}

int update_target(file_record* file, unsigned depth) {
  (void)file;
  (void)depth;
  return 0;
}

int consider_target(file_record* file, unsigned depth) {
  (void)file;
  (void)depth;
  return 0;
}

int check_dependency(file_record* dep, unsigned depth, file_time target_time, bool* must_remake) {
  (void)dep;
  (void)depth;
  (void)target_time;
  (void)must_remake;
  return 0;
}

void remake_target(file_record* file) { (void)file; }

void finish_target(file_record* file) { (void)file; }
