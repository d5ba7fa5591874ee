// Unit tests of command blocks: line splitting with escaped newlines, the
// prefix flags and recursive references, and the data-base listing.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/settings.h"
#include "targets/command_block.h"

namespace {

// Returns what print_command_block writes to standard output, so tests can compare the listing as
// one string.
std::string listing(const command_block* block) {
  ::testing::internal::CaptureStdout();
  print_command_block(block);
  return ::testing::internal::GetCapturedStdout();
}

TEST(CommandBlockTest, SplitsAtUnescapedNewlines) {
  // The first newline follows one backslash, an odd run, so the line goes on; the one after "c"
  // follows two, an even run, so it ends the line.
  command_block* block = new_command_block("Makefile", 3, "\techo a \\\n\tb\n\techo c\\\\\n\tlast");
  split_command_lines(block);
  ASSERT_TRUE(block->split);
  // Splitting keeps the leading tabs, the backslashes and the escaped newline; only the newlines
  // that end a line are dropped.
  std::vector<std::string> expected = {"\techo a \\\n\tb", "\techo c\\\\", "\tlast"};
  EXPECT_EQ(split_lines(block).lines, expected);
}

TEST(CommandBlockTest, SplittingTwiceChangesNothing) {
  command_block* block = new_command_block("Makefile", 1, "\tone\n");
  split_command_lines(block);
  // The new text would give two lines if it were split again; the count stays 1 because a block
  // that has its split is left alone.
  block->text = "\tone\n\ttwo\n";
  split_command_lines(block);
  EXPECT_EQ(split_lines(block).lines.size(), 1u);
  split_command_lines(nullptr);
}

TEST(CommandBlockTest, PrefixFlagsAndRecursiveReferences) {
  struct row {
    const char* text;
    std::uint8_t flags;
  };
  // Blanks between prefixes are skipped, so "-@ +" sets all three flags (4 + 2 + 1 = 7). The scan
  // stops at the first other character, hence 0 for "echo -@", and the search for $(MAKE) is
  // case-sensitive.
  const row rows[] = {
      {"\techo", 0},
      {"\t@echo", line_silent},
      {"\t-@ +echo", line_silent | line_ignore_errors | line_recursive},
      {"\t$(MAKE) -C sub", line_recursive},
      {"\tcd x && ${MAKE}", line_recursive},
      {"\t$(make)", 0},
      {"\techo -@", 0},
  };
  for (const row& r : rows) {
    command_block* block = new_command_block("Makefile", 1, r.text);
    split_command_lines(block);
    // Fatal on a mismatch, since the next check indexes element 0.
    ASSERT_EQ(split_lines(block).line_flags.size(), 1u) << r.text;
    EXPECT_EQ(split_lines(block).line_flags[0], r.flags) << r.text;
    EXPECT_EQ(split_lines(block).any_recursive, (r.flags & line_recursive) != 0) << r.text;
  }
}

// Under .ONESHELL every line carries the flags of the script: the first
// line's prefixes, recursive when any line refers to $(MAKE); the prefixes
// of later lines count for nothing.
TEST(CommandBlockTest, OneShellLinesCarryTheScriptsFlags) {
  struct row {
    const char* text;
    std::uint8_t flags;
  };
  const row rows[] = {
      {"\t@-cd sub\n\tpwd", line_silent | line_ignore_errors},
      {"\tcd sub\n\t@+pwd", 0},
      {"\tcd sub\n\t$(MAKE) all", line_recursive},
      {"\t+cd sub\n\tpwd", line_recursive},
  };
  // A global that split_command_lines reads when it runs, so it must be set before the split.
  commands_in_one_shell = true;
  for (const row& r : rows) {
    command_block* block = new_command_block("Makefile", 1, r.text);
    split_command_lines(block);
    EXPECT_EQ(split_lines(block).line_flags, (std::vector<std::uint8_t>{r.flags, r.flags})) << r.text;
    EXPECT_EQ(split_lines(block).any_recursive, (r.flags & line_recursive) != 0) << r.text;
  }
  // Restored for later tests in the same process; the loop uses only EXPECT checks, which do not
  // return early.
  commands_in_one_shell = false;
}

TEST(CommandBlockTest, ListingOfMakefileAndBuiltinBlocks) {
  // White space skipped before each line includes newlines, so the empty line vanishes, while the
  // final newline leaves an empty rest that prints as a lone tab.
  command_block* read = new_command_block("Makefile", 7, "\t@echo one\n\n  \techo two\n");
  EXPECT_EQ(listing(read),
            "#  commands to execute (from `Makefile', line 7):\n\t@echo one\n\techo two\n\t\n");
  // A null makefile name selects "(built-in)" and the line number is not printed. With no final
  // newline there is no lone tab line, and the blank after "$@" stays.
  command_block* builtin = new_command_block(nullptr, 0, "cat $< >$@ \n chmod a+x $@");
  EXPECT_EQ(listing(builtin),
            "#  commands to execute (built-in):\n\tcat $< >$@ \n\tchmod a+x $@\n");
}

}  // namespace
