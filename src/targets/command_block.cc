// Command blocks: creating a rule's block of command text, splitting it into
// lines with their prefix flags, and listing it for the data base.
#include <cstdio>

#include "targets/command_block.h"
#include "support/block_pool.h"
#include "support/settings.h"
#include "support/text_utils.h"

namespace {

// Blocks live until the program ends, so they are made in large batches.
block_pool<command_block, 1024>& blocks() {
  static auto* pool = new block_pool<command_block, 1024>;
  return *pool;
}

command_block* make_block() { return blocks().make(); }

// The same commands are often written for many targets.
recent_stored_names& command_texts() {
  static recent_stored_names* texts = new recent_stored_names;
  return *texts;
}

}  // namespace

command_block* new_command_block(const char* makefile, unsigned line, std::string text) {
  command_block* block = make_block();
  block->position = {makefile, line};
  block->text = command_texts().lookup(text);
  return block;
}

void reset_command_blocks() {
  blocks().retire_all();
  blocks().free_retired([](command_block*) {});
}

namespace {

// End of the line starting at start: the first newline not escaped by an odd
// run of backslashes, or the end of the text.
std::size_t command_line_end(std::string_view text, std::size_t start) {
  std::size_t pos = start;
  while (true) {
    pos = text.find('\n', pos);
    if (pos == std::string_view::npos) return text.size();
    if (backslashes_before(text, pos, start) % 2 == 0) return pos;
    ++pos;
  }
}

// The flags of the "-", "@" and "+" prefixes (and blanks) at the start of
// the line; text_start is set where the text after them begins.
std::uint8_t prefix_flags(std::string_view line, std::size_t& text_start) {
  std::uint8_t flags = 0;
  std::size_t i = 0;
  for (; i < line.size(); ++i) {
    char c = line[i];
    if (c == '-') flags |= line_ignore_errors;
    else if (c == '@') flags |= line_silent;
    else if (c == '+') flags |= line_recursive;
    else if (c != ' ' && c != '\t') break;
  }
  text_start = i;
  return flags;
}

bool references_make(std::string_view text) {
  return text.find("$(MAKE)") != std::string_view::npos ||
         text.find("${MAKE}") != std::string_view::npos;
}

std::uint8_t command_line_flags(std::string_view line) {
  std::size_t text_start = 0;
  std::uint8_t flags = prefix_flags(line, text_start);
  if ((flags & line_recursive) == 0 && references_make(line.substr(text_start)))
    flags |= line_recursive;
  return flags;
}

// The flags of the block run as one script: those of its first line's
// prefixes, and recursive when any line refers to $(MAKE).
std::uint8_t one_script_flags(const std::vector<std::string>& lines) {
  if (lines.empty()) return 0;
  std::size_t text_start = 0;
  std::uint8_t flags = prefix_flags(lines[0], text_start);
  for (const std::string& line : lines)
    if (references_make(line)) flags |= line_recursive;
  return flags;
}

}  // namespace

void split_command_lines(command_block* block) {
  if (block == nullptr || block->split != nullptr) return;
  auto split = std::make_unique<command_lines>();
  std::string_view text = block->text;
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t end = command_line_end(text, pos);
    split->lines.emplace_back(text.substr(pos, end - pos));
    pos = end < text.size() ? end + 1 : end;
  }
  split->lines.shrink_to_fit();
  split->line_flags.reserve(split->lines.size());
  std::uint8_t script_flags = commands_in_one_shell ? one_script_flags(split->lines) : 0;
  for (const std::string& line : split->lines) {
    std::uint8_t flags = commands_in_one_shell ? script_flags : command_line_flags(line);
    split->line_flags.push_back(flags);
    if (flags & line_recursive) split->any_recursive = true;
  }
  block->split = std::move(split);
}

const command_lines& split_lines(const command_block* block) {
  static const command_lines none;
  return block->split != nullptr ? *block->split : none;
}

// Each line is printed after its leading white space; the loop mirrors the
// listing format, which also prints a last tab line after a final newline.
void print_command_block(const command_block* block) {
  fputs("#  commands to execute", stdout);
  if (block->position.name == nullptr)
    fputs(" (built-in):\n", stdout);
  else
    printf(" (from `%s', line %u):\n", block->position.name, block->position.line);
  std::string_view text = block->text;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && is_white(text[pos])) ++pos;
    std::size_t end = text.find('\n', pos);
    if (end == std::string_view::npos) end = text.size();
    printf("\t%.*s\n", static_cast<int>(end - pos), text.data() + pos);
    pos = end;
  }
}
