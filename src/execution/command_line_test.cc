// Tests of command-line splitting: which lines run directly and which go to
// the shell, and what the argument vector holds either way.
#include "execution/command_line.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include "support/text_utils.h"
#include "variables/variable.h"

namespace {

// Checks split_command_line and one_shell_script against tables of cases, each table run by one
// parameterized test. The first table splits without a rest position and varies shell, IFS and
// flags; the second fixes the shell and also checks where splitting stopped. A small fixture then
// sets MAKESHELL to show which shell stands in when none is given. The last table goes through the
// variable store, because one_shell_script looks up SHELL itself instead of taking it as an
// argument.
struct split_case {
  const char* name;
  std::string line;
  // Null and "" reach the splitter differently, as no pointer and as a pointer to an empty string,
  // but both make it fall back to choose_shell. Cases that use either and expect a direct run
  // therefore need MAKESHELL to be unset or empty.
  const char* shell;  // nullptr: none given
  const char* ifs;    // nullptr: none given
  // No value means there is nothing to run, which differs from a vector with no words.
  std::optional<argument_vector> expected;
  // Last and defaulted, so that most rows can leave it out. Here "" is not the same as null: null
  // gives "-c", while "" adds no word at all between the shell and the line.
  const char* shell_flags = nullptr;  // nullptr: none given
};

const std::string sh = "/bin/sh";

// The whole command is a single argument, whatever blanks it holds. Pass the text as the shell
// receives it, after continuation lines are joined, not as the case's line spells it.
argument_vector via_sh(std::string command) { return {sh, "-c", std::move(command)}; }

class SplitCommandLine : public ::testing::TestWithParam<split_case> {};

TEST_P(SplitCommandLine, GivesTheExpectedVector) {
  const split_case& c = GetParam();
  // These strings own the text that the pointers below refer to, so they must live until the call
  // returns. The "" used for a null field is never seen by the splitter, since a null pointer is
  // passed in that case.
  std::string shell = c.shell != nullptr ? c.shell : "";
  std::string ifs = c.ifs != nullptr ? c.ifs : "";
  std::string flags = c.shell_flags != nullptr ? c.shell_flags : "";
  // With a null rest the splitter may not stop at a newline, so a line such as "a\nb" goes to the
  // shell whole.
  std::optional<argument_vector> argv = split_command_line(
      c.line, nullptr, c.shell != nullptr ? &shell : nullptr, c.ifs != nullptr ? &ifs : nullptr,
      c.shell_flags != nullptr ? &flags : nullptr);
  EXPECT_EQ(argv, c.expected);
}

// An escaped newline loses its backslash, one tab and the blanks after it, and becomes one blank.
// A blank before the backslash stays, so "prog a \", newline, two tabs and "b" gives two blanks
// between "a" and "b". Only the character right before the newline is looked at: after two
// backslashes one is dropped and the other stays. The shell is compared as text, so "sh" is not
// the default and even plain words go through it.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitCommandLine,
    ::testing::Values(
        split_case{"plain_words", "cc -c x.c", "/bin/sh", " \t\n",
                   argument_vector{"cc", "-c", "x.c"}},
        split_case{"extra_blanks", " \t cc   -O2\tx.c  ", "/bin/sh", nullptr,
                   argument_vector{"cc", "-O2", "x.c"}},
        split_case{"equals_in_later_word", "cc -DX=1 x.c", "/bin/sh", nullptr,
                   argument_vector{"cc", "-DX=1", "x.c"}},
        split_case{"no_shell_given", "cc x.c", nullptr, nullptr, argument_vector{"cc", "x.c"}},
        split_case{"empty_shell_is_default", "cc x.c", "", nullptr,
                   argument_vector{"cc", "x.c"}},
        split_case{"assignment_first", "CFLAGS=-O cc x.c", "/bin/sh", nullptr,
                   via_sh("CFLAGS=-O cc x.c")},
        split_case{"pipe", "ls | wc -l", "/bin/sh", nullptr, via_sh("ls | wc -l")},
        split_case{"redirection", "ls > out", "/bin/sh", nullptr, via_sh("ls > out")},
        split_case{"double_quotes", "printf \"%s\" a", "/bin/sh", nullptr,
                   via_sh("printf \"%s\" a")},
        split_case{"empty_quoted_argument", "prog \"\" ''", "/bin/sh", nullptr,
                   via_sh("prog \"\" ''")},
        split_case{"dollar", "prog $HOME", "/bin/sh", nullptr, via_sh("prog $HOME")},
        split_case{"glob", "rm *.o", "/bin/sh", nullptr, via_sh("rm *.o")},
        split_case{"tilde", "ls ~", "/bin/sh", nullptr, via_sh("ls ~")},
        split_case{"comment_sign", "prog #x", "/bin/sh", nullptr, via_sh("prog #x")},
        split_case{"builtin_cd", "cd sub", "/bin/sh", nullptr, via_sh("cd sub")},
        split_case{"builtin_echo", "echo hi", "/bin/sh", nullptr, via_sh("echo hi")},
        split_case{"builtin_alone", "exit", "/bin/sh", nullptr, via_sh("exit")},
        split_case{"reserved_word", "for x", "/bin/sh", nullptr, via_sh("for x")},
        split_case{"builtin_case_matters", "Echo hi", "/bin/sh", nullptr,
                   argument_vector{"Echo", "hi"}},
        split_case{"builtin_later_word", "prog cd", "/bin/sh", nullptr,
                   argument_vector{"prog", "cd"}},
        split_case{"percent_is_plain", "date +%Y", "/bin/sh", nullptr,
                   argument_vector{"date", "+%Y"}},
        split_case{"escaped_newline_becomes_blank", "prog a\\\n\t   b", "/bin/sh", nullptr,
                   via_sh("prog a b")},
        split_case{"escaped_newline_after_blank", "prog a \\\n\t\tb", "/bin/sh", nullptr,
                   via_sh("prog a  b")},
        split_case{"second_backslash_joins", "prog a\\\\\nb", "/bin/sh", nullptr,
                   via_sh("prog a\\ b")},
        split_case{"newline_without_rest", "a\nb", "/bin/sh", nullptr, via_sh("a\nb")},
        split_case{"other_shell_gets_everything", "cc x.c", "/bin/bash", nullptr,
                   argument_vector{"/bin/bash", "-c", "cc x.c"}},
        split_case{"shell_with_options", "cc x.c", "/bin/bash -e", nullptr,
                   argument_vector{"/bin/bash", "-e", "-c", "cc x.c"}},
        split_case{"shell_named_sh_is_not_default", "cc x.c", "sh", nullptr,
                   argument_vector{"sh", "-c", "cc x.c"}},
        split_case{"ifs_colon", "cc x.c", "/bin/sh", ":", via_sh("cc x.c")},
        split_case{"ifs_empty", "cc x.c", "/bin/sh", "", argument_vector{"cc", "x.c"}},
        split_case{"rexx_ignores_shell", "rexx say 1+1", "/bin/bash", nullptr,
                   argument_vector{"rexx", "say", "1+1"}},
        split_case{"rexx_upper_case", "REXX say 2", "/bin/bash", nullptr,
                   argument_vector{"REXX", "say", "2"}},
        split_case{"rexx_with_quotes_goes_to_sh", "rexx say 'a'", "/bin/bash", nullptr,
                   via_sh("rexx say 'a'")},
        split_case{"default_flags_keep_the_direct_run", "cc x.c", "/bin/sh", nullptr,
                   argument_vector{"cc", "x.c"}, "-c"},
        split_case{"other_flags_go_to_the_shell", "cc x.c", "/bin/sh", nullptr,
                   argument_vector{"/bin/sh", "-ec", "cc x.c"}, "-ec"},
        split_case{"flags_are_words", "cc x.c", "/bin/bash", nullptr,
                   argument_vector{"/bin/bash", "-o", "pipefail", "-c", "cc x.c"},
                   " -o  pipefail -c"},
        split_case{"empty_flags_give_none", "cc x.c", "/bin/sh", nullptr,
                   argument_vector{"/bin/sh", "cc x.c"}, ""},
        split_case{"rexx_keeps_the_default_flags", "rexx say 1", "/bin/sh", nullptr,
                   argument_vector{"rexx", "say", "1"}, "-ec"},
        split_case{"rexx_to_the_shell_with_the_default_flags", "rexx say 1 > f", "/bin/sh",
                   nullptr, via_sh("rexx say 1 > f"), "-ec"},
        split_case{"empty_line", "", "/bin/sh", nullptr, std::nullopt},
        split_case{"blank_line", " \t ", "/bin/sh", nullptr, std::nullopt}),
    [](const ::testing::TestParamInfo<split_case>& info) { return std::string(info.param.name); });

struct rest_case {
  const char* name;
  std::string line;
  std::optional<argument_vector> expected;
  // Offset in the original line of the newline itself, not of the character after it; no_position
  // when the whole line was used.
  std::size_t rest;
};

class SplitWithRest : public ::testing::TestWithParam<rest_case> {};

TEST_P(SplitWithRest, StopsAtTheFirstNewlineNeitherEscapedNorQuoted) {
  const rest_case& c = GetParam();
  std::string shell = "/bin/sh";
  // A start value that no case expects, so a call that left rest unwritten would fail.
  std::size_t rest = 12345;
  std::optional<argument_vector> argv = split_command_line(c.line, &rest, &shell, nullptr);
  EXPECT_EQ(argv, c.expected);
  EXPECT_EQ(rest, c.rest);
}

// Offsets count the input, not the joined command: in the quoted continuation case the newline is
// at 13, though the command is shorter. A leading newline yields no vector but still rest 0, so a
// caller can go on with "cc". In "echo a#'b" the "#" follows a letter and starts no comment, so
// the quote opens and the newline at 9 is passed over for the one at 12.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitWithRest,
    ::testing::Values(
        rest_case{"whole_line", "cc x.c", argument_vector{"cc", "x.c"}, no_position},
        rest_case{"direct_then_rest", "cc x.c\nld x.o", argument_vector{"cc", "x.c"}, 6},
        rest_case{"shell_then_rest", "a | b\nc", via_sh("a | b"), 5},
        rest_case{"special_after_newline_stays_direct", "cc x\nls | wc",
                  argument_vector{"cc", "x"}, 4},
        rest_case{"escaped_newline_is_not_rest", "a \\\n b\nc", via_sh("a  b"), 6},
        rest_case{"leading_newline", "\ncc", std::nullopt, 0},
        rest_case{"double_quoted_newline_is_not_rest", "echo \"a\nb\"\nc",
                  via_sh("echo \"a\nb\""), 10},
        rest_case{"single_quoted_newline_is_not_rest", "echo 'a\nb'\nc", via_sh("echo 'a\nb'"),
                  10},
        rest_case{"quoted_continuation_is_one_blank", "echo \"a\\\n  b\"\nc", via_sh("echo \"a b\""),
                  13},
        rest_case{"escaped_quote_opens_nothing", "echo \\\"x\necho y\"", via_sh("echo \\\"x"), 8},
        rest_case{"quote_in_a_comment_opens_nothing", "echo a # don't\necho b # won't",
                  via_sh("echo a # don't"), 14},
        rest_case{"hash_inside_a_word_starts_no_comment", "echo a#'b\nc'\nd",
                  via_sh("echo a#'b\nc'"), 12},
        rest_case{"open_quote_ends_at_the_first_newline", "echo \"x\necho y", via_sh("echo \"x"),
                  7}),
    [](const ::testing::TestParamInfo<rest_case>& info) { return std::string(info.param.name); });

}  // namespace

namespace {

// MAKESHELL names the shell when the line comes without one; a "rexx" line
// is judged by the default shell's rules all the same.
class SplitWithMakeShell : public ::testing::Test {
 protected:
  // The environment belongs to the whole process, so the variable has to be removed again after
  // each test, or the cases without a shell would pick up this one.
  void SetUp() override { setenv("MAKESHELL", "/bin/bash", 1); }
  void TearDown() override { unsetenv("MAKESHELL"); }
};

TEST_F(SplitWithMakeShell, LineWithoutShellGoesToMakeShell) {
  EXPECT_EQ(split_command_line("cc x.c", nullptr, nullptr, nullptr),
            (argument_vector{"/bin/bash", "-c", "cc x.c"}));
}

// A REXX line takes its shell from choose_shell(true), which skips MAKESHELL. The ">" in the
// second line rules out the direct run, and that line goes to /bin/sh, not /bin/bash.
TEST_F(SplitWithMakeShell, RexxLineStillRunsDirectly) {
  EXPECT_EQ(split_command_line("rexx say 1", nullptr, nullptr, nullptr),
            (argument_vector{"rexx", "say", "1"}));
  EXPECT_EQ(split_command_line("rexx say 1 > f", nullptr, nullptr, nullptr),
            (argument_vector{"/bin/sh", "-c", "rexx say 1 > f"}));
}

// MAKESHELL is consulted only when the shell is null or empty, so this line still qualifies for
// the direct run.
TEST_F(SplitWithMakeShell, GivenShellWins) {
  std::string shell = "/bin/sh";
  EXPECT_EQ(split_command_line("cc x.c", nullptr, &shell, nullptr),
            (argument_vector{"cc", "x.c"}));
}

}  // namespace

namespace {

// A rule's lines as one script: later lines lose the tab that started them
// and, for a POSIX shell, their prefixes; blank lines at the ends go.
struct script_case {
  const char* name;
  // Becomes the value of SHELL; a program name ending in "sh" is what makes later lines lose their
  // prefixes.
  const char* shell;
  std::vector<std::string> lines;
  std::string expected;
};

class OneShellScript : public ::testing::TestWithParam<script_case> {
 protected:
  // The SHELL set by a case lives in the variable store, outside the fixture, so it is reset on
  // both sides of each test.
  void SetUp() override { reset_variables(); }
  void TearDown() override { reset_variables(); }
};

TEST_P(OneShellScript, JoinsTheLines) {
  const script_case& c = GetParam();
  set_variable("SHELL", c.shell, origin_file, false);
  EXPECT_EQ(one_shell_script(c.lines, nullptr), c.expected);
}

// Among the prefixes only "@", "-" and "+" go, while blanks stay: "\t- d" loses its tab and "-"
// and becomes " d". Blank lines before any text are skipped, so "\ta" in third place is a later
// line and loses its tab. Blank lines after "a" are first appended, then cut off by the final
// resize to the end of the last line with text.
INSTANTIATE_TEST_SUITE_P(
    Cases, OneShellScript,
    ::testing::Values(
        script_case{"first_line_as_it_is", "/bin/sh", {"\t@cd sub", "\tpwd"}, "\t@cd sub\npwd"},
        script_case{"later_prefixes_dropped", "/bin/bash", {"a", "\t@-b", "\t  +c", "\t- d"},
                    "a\nb\n  c\n d"},
        script_case{"indentation_kept", "/bin/sh", {"a", "\t\t  b"}, "a\n\t  b"},
        script_case{"prefixes_kept_for_another_shell", "python3", {"a", "\t  -x"},
                    "a\n  -x"},
        script_case{"blank_lines_inside_kept", "sh", {"a", "\t", "\tb"}, "a\n\nb"},
        script_case{"blank_lines_at_the_ends_dropped", "/bin/sh", {"", "\t", "\ta", "\t@", "\t"},
                    "a"},
        script_case{"nothing_left", "/bin/sh", {"", "\t "}, ""}),
    [](const ::testing::TestParamInfo<script_case>& info) { return std::string(info.param.name); });

}  // namespace
