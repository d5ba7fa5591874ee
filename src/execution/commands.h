// Command scripts: the command block of a rule, splitting it into lines with
// their flags, the automatic variables, deleting half-made targets, the
// fatal-signal handler and the listing of command blocks.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/diagnostics.h"

struct file_record;
struct child_job;

enum line_flag : std::uint8_t {
  line_recursive = 1,
  line_silent = 2,
  line_ignore_errors = 4,
};

// One rule's commands; shared by all targets of the rule; never freed.
struct command_block {
  makefile_position position;        // name none for built-in rules
  std::string text;                  // lines separated by newlines
  bool split = false;                // lines/line_flags are valid
  std::vector<std::string> lines;
  std::vector<std::uint8_t> line_flags;
  bool any_recursive = false;
};

// A new block owned by the run (lives until the program ends).
command_block* new_command_block(const char* makefile, unsigned line, std::string text);
void split_command_lines(command_block* block);
void set_automatic_variables(file_record* file);
void run_target_commands(file_record* file);
void remove_target_file(file_record* file, const char* on_behalf_of);
void remove_job_targets(child_job* job);
void fatal_signal_handler(int signal_number);
void print_command_block(const command_block* block);
