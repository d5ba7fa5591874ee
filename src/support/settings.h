// The run's settings: the values the switches set (parsed by the driver from
// the command line and MAKEFLAGS), read by every layer above this one.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

// Where a name given to a switch stands on the command line: the element of
// the argument vector and the offset of the name in it ("-fname").
struct argument_place {
  std::size_t index = 0;
  std::size_t offset = 0;
};

// How -O groups the output of jobs: not at all, per command line, per
// target (recursive lines print directly), or per target with recursive
// lines grouped too.
enum output_sync_mode { sync_none = 0, sync_line = 1, sync_target = 2, sync_recurse = 3 };

// The values the switches set. One instance, `switches`, holds the run's
// settings; tests may reset it with `switches = switch_values{}`.
struct switch_values {
  std::vector<std::string> directories;    // -C
  int debug = 0;                            // -d (flipped by SIGUSR1)
  int environment_overrides = 0;            // -e
  std::vector<std::string> makefiles;       // -f
  std::vector<argument_place> makefile_places;  // where each -f name stands
  std::size_t double_dash_index = 0;        // the "--" ending the switches; 0: none
  int help = 0;                             // -h
  int ignore_errors = 0;                    // -i
  std::vector<std::string> include_dirs;    // -I
  unsigned max_jobs = 1;                    // -j (0 = no limit)
  bool jobs_on_command_line = false;        // the last -j came from the command line
  // Jobs beyond the first take their slots from the job-slot pool, which then
  // limits them instead of max_jobs; set at start-up when a pool is in use,
  // cleared while the jobs must run one at a time.
  bool jobs_from_pool = false;
  int keep_going = 0;                       // -k / -S
  double max_load = -1.0;                   // -l (negative = none)
  int just_print = 0;                       // -n
  std::vector<std::string> old_files;       // -o
  int output_sync = sync_none;              // -O (an output_sync_mode)
  int print_database = 0;                   // -p
  int question = 0;                         // -q
  int no_builtin_rules = 0;                 // -r (also set by -R)
  int no_builtin_variables = 0;             // -R
  int silent = 0;                           // -s
  int touch = 0;                            // -t
  int trace = 0;                            // --trace
  int version = 0;                          // -v
  int print_directory = 0;                  // -w
  int no_print_directory = 0;               // --no-print-directory
  std::vector<std::string> new_files;       // -W
  int warn_undefined_variables = 0;         // --warn-undefined-variables
};
extern switch_values switches;

// Set when .POSIX is a target: MAKEFLAGS then refers to the definitions as
// "$(-*-command-variables-*-)".
extern bool posix_mode;
// Set by .NOTPARALLEL as a target without prerequisites: this run starts its
// jobs one at a time whatever -j says (the makes it runs keep their -j).
extern bool jobs_one_at_a_time;
// Set by .ONESHELL as a target: all the command lines of a rule go to one
// shell as one script.
extern bool commands_in_one_shell;
