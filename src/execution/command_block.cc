// Command blocks: creating them, splitting them into lines, listing them.
#include "execution/commands.h"

command_block* new_command_block(const char* makefile, unsigned line, std::string text) {
  auto* block = new command_block;
  block->position = {makefile, line};
  block->text = std::move(text);
  return block;
}
void split_command_lines(command_block*) {}
void print_command_block(const command_block*) {}
