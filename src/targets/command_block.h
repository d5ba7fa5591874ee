// Command blocks: the commands of a rule as the file table keeps them, split
// into lines with their prefix flags, and listed for the data base.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "support/diagnostics.h"
#include "support/stored_name.h"

enum line_flag : std::uint8_t {
  line_recursive = 1,
  line_silent = 2,
  line_ignore_errors = 4,
};

// A block's commands split into lines, each with its prefix flags: made only
// when the commands are first needed, which most blocks of a run never are.
struct command_lines {
  std::vector<std::string> lines;
  std::vector<std::uint8_t> line_flags;
  bool any_recursive = false;
};

// One rule's commands; shared by all targets of the rule; never freed.
struct command_block {
  makefile_position position;  // name none for built-in rules
  stored_name text;            // lines separated by newlines
  std::unique_ptr<command_lines> split;  // none until split_command_lines
};

// A new block owned by the run (lives until the program ends).
command_block* new_command_block(const char* makefile, unsigned line, std::string text);
// Frees every block made so far (tests, the fuzzing target: nothing may hold
// one any more).
void reset_command_blocks();
// Splits the text into lines and finds their flags. Under .ONESHELL the
// lines are one script, and each carries the script's flags: those of the
// first line's prefixes, recursive when any line refers to $(MAKE).
void split_command_lines(command_block* block);
// The lines split_command_lines made (none before it ran).
const command_lines& split_lines(const command_block* block);
// Lists the block for the data base print, one tab-indented line each.
void print_command_block(const command_block* block);
