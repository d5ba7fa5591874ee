// Switches and MAKEFLAGS: the switch table, parsing of the command line and of
// MAKEFLAGS, the usage text, and writing MAKEFLAGS/MFLAGS for recursive runs.
#pragma once

#include <string>
#include <vector>

#include "support/settings.h"

struct dep_link;
struct variable_record;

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
