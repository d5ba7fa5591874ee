// Switches and MAKEFLAGS: the switch table, parsing of the command line and of
// MAKEFLAGS, the usage text, and writing MAKEFLAGS/MFLAGS for recursive runs.
#pragma once

#include <string>
#include <vector>

struct dep_link;
struct variable_record;

// Where a name given to a switch stands on the command line: the element of
// the argument vector and the offset of the name in it ("-fname").
struct argument_place {
  std::size_t index = 0;
  std::size_t offset = 0;
};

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
  int keep_going = 0;                       // -k / -S
  double max_load = -1.0;                   // -l (negative = none)
  int just_print = 0;                       // -n
  std::vector<std::string> old_files;       // -o
  int print_database = 0;                   // -p
  int question = 0;                         // -q
  int no_builtin_rules = 0;                 // -r
  int silent = 0;                           // -s
  int touch = 0;                            // -t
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

// Goals named on the command line, in order (resolved links to file records).
extern dep_link* goal_list;
// Variables defined by NAME=value arguments, newest first.
extern std::vector<variable_record*> command_line_definitions;

// Parses one argument vector (argv[0] is the program name or a placeholder).
void parse_switches(const std::vector<std::string>& args, bool from_environment);
// Expands $(name), splits it into words and parses them as from the environment.
void parse_switch_variable(const char* name);
// Rebuilds MFLAGS and MAKEFLAGS from the current settings.
void set_makeflags(bool full, bool remaking_makefiles);
// Defines -*-command-variables-*- and MAKEOVERRIDES from command_line_definitions.
void define_command_line_overrides();
// The usage text: "Usage: ...", "Options:" and one entry per switch.
std::string usage_text();
// Banner, usage text, then finish_and_exit(bad ? 2 : 0).
[[noreturn]] void print_usage_and_exit(bool bad);
// Appends text with shell-special characters backslash-quoted (and "$"
// written as "\$$" when double_dollars).
void quote_word(std::string& out, std::string_view text, bool double_dollars);
