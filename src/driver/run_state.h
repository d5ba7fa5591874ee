// Run-wide state put back to its start-up value: the tables, the switches,
// the traits, the positions, the platform layer and the seams between layers.
// For the unit tests (through run_state_test.h) and the fuzzing target, which
// run the program's parts many times in one process.
#pragma once

#include <signal.h>

#include "driver/driver.h"
#include "driver/switches.h"
#include "execution/fatal_signal.h"
#include "execution/hooks.h"
#include "execution/job.h"
#include "execution/job_pool.h"
#include "execution/output_sync.h"
#include "platform/platform.h"
#include "reader/builtin_rules.h"
#include "reader/conditional.h"
#include "reader/read.h"
#include "reader/rule_line.h"
#include "reader/special_variables.h"
#include "support/diagnostics.h"
#include "targets/command_block.h"
#include "targets/dir_cache.h"
#include "targets/extra_prereqs.h"
#include "targets/file.h"
#include "targets/mtime.h"
#include "targets/rule.h"
#include "targets/second_expansion.h"
#include "targets/vpath.h"
#include "variables/functions.h"
#include "variables/startup.h"
#include "variables/variable.h"

// The tables: files, variables, pattern rules, search paths, directories.
// The directory cache closes its streams through the platform in force, so
// this runs before the real platform is put back.
inline void reset_run_tables() {
  reset_pattern_rules();
  reset_file_table();
  reset_command_blocks();
  reset_variables();
  reset_directory_cache();
  reset_search_paths();
  reset_mtime_state();
  forget_dependency_ends();
  include_dirs.clear();
  reset_reader_state();
  prerequisites_kept_for_second_expansion = false;
  reset_extra_prerequisites();
}

// What the command line and the driver set.
inline void reset_driver_state() {
  switches = switch_values{};
  posix_mode = false;
  jobs_one_at_a_time = false;
  commands_in_one_shell = false;
  free_dep_chain(goal_list);
  goal_list = nullptr;
  command_line_definitions.clear();
  export_everything = false;
  program_name = "make";
  make_level = 0;
  current_makefile_name = nullptr;
  current_line_counter = nullptr;
  starting_directory.clear();
  have_starting_directory = false;
  current_directory_text.clear();
  have_current_directory = false;
  reset_special_variables();
  dot_default_file = nullptr;
  free_dep_chain(makefile_list);
  makefile_list = nullptr;
  stdin_makefile_names.clear();
  suffixes_file = nullptr;
}

// The job runner's lists and counters.
inline void reset_job_state() {
  reset_job_runner_state();
  reset_fatal_signal_state();
  reset_job_pool_state();
  reset_output_sync_state();
  running_jobs = nullptr;
  deferred_jobs = nullptr;
  slots_in_use = 0;
  lines_started = 0;
  pending_exits = 0;
  fatal_signal_seen = 0;
  sigemptyset(&fatal_signals);
  shell_child_pid = 0;
  shell_child_status = 0;
}

inline void reset_run_state() {
  reset_run_tables();
  reset_driver_state();
  reset_job_state();
  traits = platform_traits{};
  set_platform(nullptr);
  // The seams are wired as at start-up.
  install_driver_hooks({announce_directory, finish_and_exit});
  install_execution_hooks();
}
