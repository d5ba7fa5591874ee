// Unit tests of the built-in functions: recognition, argument splitting,
// each function's spacing rules and the fatal errors.
#include "variables/functions.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <iterator>
#include <string>
#include <tuple>
#include <utility>
#include <vector>

#include "execution/job.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "variables/expand.h"
#include "variables/expand_test.h"
#include "variables/variable.h"

namespace {

// Checks the built-in functions mostly from outside: a test defines variables, expands a text and
// compares the result, while one test calls the recogniser directly. The comma, empty and space
// variables are set for every test because a literal comma would split arguments and literal
// blanks may be trimmed before a function sees them. Platform fakes stand in where a result
// depends on the current directory or a child process. Fatal errors end the process, so they are
// tested in death tests.
class FunctionsTest : public ExpansionFixture {
 protected:
  void SetUp() override {
    ExpansionFixture::SetUp();
    // The last argument picks the flavor: false makes a simple variable, true a recursive one
    // whose references are expanded at each use.
    set_variable("comma", ",", origin_file, false);
    set_variable("empty", "", origin_file, false);
    set_variable("space", " ", origin_file, false);
  }
};

TEST_F(FunctionsTest, TableHoldsTheFunctionsInOrder) {
  // Must stay in the order of function_code, since the loop compares row i of the table with both
  // name i and code i.
  const char* names[] = {"subst",      "addsuffix", "addprefix", "dir",      "notdir", "suffix",
                         "basename",   "wildcard",  "firstword", "word",     "words",  "wordlist",
                         "findstring", "strip",     "join",      "patsubst", "filter", "filter-out",
                         "foreach",    "sort",      "origin",    "shell",  "call",   "eval",
                         "value",      "if",        "or",        "and",      "error",  "warning",
                         "info",       "lastword",  "flavor",    "abspath",  "realpath", "file",
                         "intcmp",     "let"};
  // The array takes its length from its initialisers, so a code added to the enum without a name
  // here stops the build.
  static_assert(std::size(names) == function_count);
  for (unsigned i = 0; i < function_count; ++i) {
    EXPECT_EQ(function_table[i].name, names[i]);
    EXPECT_EQ(function_table[i].code, static_cast<function_code>(i));
  }
}

// A name starts a call only when a blank, space or tab, follows it. Hence "$(strip)" and
// "$(subst,a)" are variable references, and "filter-out" is not taken for "filter". Case counts
// too: "$(STRIP a)" looks up an undefined variable and gives nothing.
TEST_F(FunctionsTest, Recognition) {
  // These two variables have names that look like calls, so their values appear only if the text
  // is read as a reference.
  set_variable("strip", "variable named strip", origin_file, false);
  set_variable("subst,a", "odd name", origin_file, false);
  expect_all({
      {"$(strip)", "variable named strip"},
      {"$(strip  a  b )", "a b"},
      {"$(strip\ta)", "a"},
      {"${strip a   b}", "a b"},
      {"$(subst,a)", "odd name"},
      {"$(STRIP a)", ""},
      {"[$(filter-out a,a b)]", "[b]"},
  });
}

TEST_F(FunctionsTest, RecognitionReturnsTheClosingPosition) {
  // Starts non-empty to show that the result is appended rather than assigned.
  std::string out = "x";
  std::string_view text = "$(words a b) tail";
  std::size_t pos = 1;
  ASSERT_TRUE(find_function_call(out, text, pos));
  EXPECT_EQ(out, "x2");
  // With "$" at 0 and "(" at 1, "words a b" fills 2 to 10, which puts the ")" at 11.
  EXPECT_EQ(pos, 11u);
  // The successful call moved pos, so it has to point at the "(" again. The refused call must then
  // leave it there, as the caller still has to read the text as a variable reference.
  pos = 1;
  EXPECT_FALSE(find_function_call(out, "$(wordsx a)", pos));
  EXPECT_EQ(pos, 1u);
}

// Blanks inside arguments count unless a function works on words. "%.c " with its trailing blank
// matches nothing, and the blank before "%.o" lands in the result. An empty search text makes
// subst append its replacement once at the end. Since subst splits at two commas only, "c,a,d"
// stays one argument and becomes "c,b,d".
TEST_F(FunctionsTest, TextFunctions) {
  expect_all({
      {"$(subst ee,EE,feet on the street)", "fEEt on the strEEt"},
      {"$(subst ,x,abc)", "abcx"},
      {"$(subst $(comma),;,a,b)", "a;b"},
      {"$(subst a,b,x a  a )", "x b  b "},
      {"$(subst a,b,c,a,d)", "c,b,d"},
      {"$(findstring a, b a)", "a"},
      {"$(findstring a ,b a)", ""},
      {"$(findstring ,abc)", ""},
      {"$(strip  a   b )", "a b"},
      {"$(strip $(space)a$(space)$(space)b)", "a b"},
      {"$(patsubst %.c,%.o,x.c y.h)", "x.o y.h"},
      {"$(patsubst %.c, %.o, a.c)", " a.o"},
      {"$(patsubst %.c ,%.o,a.c)", "a.c"},
      {"$(patsubst a,X,aa a)", "aa X"},
  });
}

// notdir keeps the separator of a word that becomes empty, so "a/ b" gives " b", while suffix
// drops words without a suffix altogether. A dot before the last slash starts no suffix, as in
// "src-1.0/bar". When join's lists differ in length, the surplus words pass through alone.
TEST_F(FunctionsTest, FileNameFunctions) {
  expect_all({
      {"$(dir src/foo.c hacks)", "src/ ./"},
      {"$(notdir src/foo.c hacks)", "foo.c hacks"},
      {"$(notdir a/ b)", " b"},
      {"$(suffix src/foo.c src-1.0/bar hacks)", ".c"},
      {"$(suffix a.c b.o)", ".c .o"},
      {"$(basename src/foo.c src-1.0/bar hacks)", "src/foo src-1.0/bar hacks"},
      {"$(basename a.b/c)", "a.b/c"},
      {"$(dir a\\b)", "./"},
      {"$(addprefix src/,a b)", "src/a src/b"},
      {"$(addsuffix .c,)", ""},
      {"$(addsuffix .c,  a   b )", "a.c b.c"},
      {"$(join a b,.c .o .h)", "a.c b.o .h"},
      {"$(join a b c,.c)", "a.c b c"},
      {"$(join ,)", ""},
  });
}

// An index too large for any integer type acts as past the end instead of wrapping round. wordlist
// copies the blanks between the chosen words unchanged and gives nothing for a start of 0, an
// empty start or a reversed range. word treats 0 and an empty index as fatal, which FatalErrors
// checks.
TEST_F(FunctionsTest, WordFunctions) {
  expect_all({
      {"$(word 2,a b c)", "b"},
      {"$(word 4,a b c)", ""},
      {"$(word 99999999999999999999999,a b)", ""},
      {"$(wordlist 2,3,a b c d)", "b c"},
      {"$(wordlist 3,2,a b c d)", ""},
      {"$(wordlist 2,9,a  b   c)", "b   c"},
      {"$(wordlist 0,2,a b)", ""},
      {"$(wordlist 2, 2,a b c)", "b"},
      {"$(wordlist 5,6,a b)", ""},
      {"$(wordlist ,2,a b)", ""},
      {"$(words  a  b )", "2"},
      {"$(words )", "0"},
      {"$(firstword )", ""},
      {"$(firstword  x y)", "x"},
  });
}

// filter and filter-out keep the order and the duplicates of the text; sort orders by byte value,
// capitals first, and drops duplicates. A backslash makes "%" literal, so in "a\%%" the first "%"
// stands for itself and the second is the wildcard: "a%b" matches, "axb" does not.
TEST_F(FunctionsTest, FilterAndSort) {
  expect_all({
      {"$(filter %.c FOO,a.c foo b.h)", "a.c"},
      {"$(filter %.c foo,a.c foo b.h)", "a.c foo"},
      {"$(filter %.C,a.c)", ""},
      {"$(filter-out %.c,a.c b.h)", "b.h"},
      {"$(filter a b,  b  a c a )", "b a a"},
      {"$(filter-out a b,  b  a c a )", "c"},
      {"$(filter a\\%b,a%b axb)", "a%b"},
      {"$(filter a\\%%,a%b axb)", "a%b"},
      {"$(sort b a b c)", "a b c"},
      {"$(sort )", ""},
      {"$(sort B a A b)", "A B a b"},
      {"$(sort x x x)", "x"},
  });
}

TEST_F(FunctionsTest, FilterWithManyPatterns) {
  std::string patterns;
  // Gives the literal patterns p0 to p999, so p999 in the words is the last one that matches and
  // p1000 falls just outside.
  for (int i = 0; i < 1000; ++i) patterns += "p" + std::to_string(i) + " ";
  patterns += "p5 q\\%";  // a duplicate and an escaped "%"
  set_variable("patterns", patterns, origin_file, false);
  set_variable("words", "p5 x p999 P5 p1000 q% q p999", origin_file, false);
  EXPECT_EQ(expand_to_new_string("$(filter $(patterns),$(words))"), "p5 p999 q% p999");
  EXPECT_EQ(expand_to_new_string("$(filter-out $(patterns),$(words))"), "x P5 p1000 q");
  // Now P5 matches the literal pattern p5 as well; the other words fare as before.
  traits.file_names_ignore_case = true;
  EXPECT_EQ(expand_to_new_string("$(filter $(patterns),$(words))"), "p5 p999 P5 q% p999");
}

// Ignoring case applies to literal patterns only: "FOO" finds "foo", but "%.C" still does not
// match "a.c".
TEST_F(FunctionsTest, FilterIgnoresCaseWhenFileNamesDo) {
  traits.file_names_ignore_case = true;
  EXPECT_EQ(expand_to_new_string("$(filter %.c FOO,a.c foo b.h)"), "a.c foo");
  EXPECT_EQ(expand_to_new_string("$(filter %.C,a.c)"), "");
}

// Results are joined by one space even when they are empty, so two words with an empty body give "
// ". The body is expanded once for each word, and its leading blanks are kept.
TEST_F(FunctionsTest, Foreach) {
  set_variable("d", "outer", origin_file, false);
  set_variable("list", "x y", origin_file, false);
  // Recursive, so the "$(d)" inside is looked up during the loop and sees the loop's value, not
  // "outer".
  set_variable("body", "<$(d)>", origin_file, true);
  expect_all({
      {"$(foreach d,x y,$(d).o)", "x.o y.o"},
      {"[$(foreach d,x y,)]", "[ ]"},
      {"[$(foreach d,,$(d))]", "[]"},
      {"$(d)", "outer"},
      {"$(foreach d,$(list),$(body))", "<x> <y>"},
      {"$(foreach d,a b,$(foreach e,1 2,$(d)$(e)))", "a1 a2 b1 b2"},
      // An inner loop over the same name hides the outer one only inside it.
      {"$(foreach d,a b,$(foreach d,1,$(d))$(d))", "1a 1b"},
      {"$(foreach d,a b,$(comma)$(d))", ",a ,b"},
      {"$(foreach d,a, $(d))", " a"},
  });
  // A scope left in place after the loop would keep hiding outer variables in later expansions.
  EXPECT_EQ(current_scope, &global_scope);
}

// Values are expanded before the names are bound, so "$(let a,$(a) more,$(a))" still reads the
// outer a. The last name takes the rest with its inner spacing but without the blanks at its ends;
// names with no word left become empty. Bound values are simple: "$$(b)" becomes "$(b)" and is not
// expanded again.
TEST_F(FunctionsTest, LetBindsNamesToTheFirstWordsAndTheLastToTheRest) {
  set_variable("a", "outer", origin_file, false);
  set_variable("names", "a b", origin_file, false);
  set_variable("body", "<$(a)|$(b)>", origin_file, true);
  expect_all({
      {"$(let a b,1 2 3,[$(a)][$(b)])", "[1][2 3]"},
      {"$(let a b c,1,[$(a)][$(b)][$(c)])", "[1][][]"},
      {"$(let a,  1   2 3  ,[$(a)])", "[1   2 3]"},
      {"$(let $(names),x y,$(body))", "<x|y>"},
      {"$(let a,x,$(let a b,y z,$(a)$(b))$(a))", "yzx"},
      {"$(let a,$(a) more,$(a))", "outer more"},
      {"$(let a,x,$(origin a) $(flavor a))", "automatic simple"},
      {"$(let ,x,[$(a)])", "[outer]"},
      {"$(let a,$$(b),$(a))", "$(b)"},
      {"$(a)", "outer"},
  });
  EXPECT_EQ(current_scope, &global_scope);
}

// origin takes its argument exactly, so the trailing blank in "from_file " makes it another,
// undefined name.
TEST_F(FunctionsTest, Origin) {
  set_variable("from_file", "1", origin_file, false);
  set_variable("from_command", "1", origin_command_line, false);
  set_variable("from_env", "1", origin_environment, true);
  set_variable("from_default", "1", origin_default, false);
  expect_all({
      {"$(origin from_file)", "file"},
      {"$(origin from_command)", "command line"},
      {"$(origin from_env)", "environment"},
      {"$(origin from_default)", "default"},
      {"$(origin undefined_name)", "undefined"},
      {"$(origin from_file )", "undefined"},
      {"$(foreach v,1,$(origin v))", "automatic"},
  });
}

// The call is recognised before its name could be expanded, so "$($(fn) a,b,aaa)" looks up a
// variable called "subst a,b,aaa" and finds none.
TEST_F(FunctionsTest, NestingAndBracketKinds) {
  set_variable("files", "a.c b.c", origin_file, false);
  set_variable("fn", "subst", origin_file, false);
  set_variable("from", ".c", origin_file, false);
  expect_all({
      {"$(addprefix x/,$(patsubst %.c,%.o,$(files)))", "x/a.o x/b.o"},
      // Only brackets of the call's own kind are counted.
      {"$(subst {,},a{b)", "a}b"},
      {"${subst (,),a(b}", "a)b"},
      {"$(words ${subst a,b,c d})", "2"},
      {"${subst a,b,$(subst c,d,cca)}", "ddb"},
      {"$(subst $(from),$(subst c,o,$(from)),$(files))", "a.o b.o"},
      // A computed name is a variable reference, never a call.
      {"$($(fn) a,b,aaa)", ""},
      {"$(subst a,b,$($(fn) a,b,x))", ""},
      {"$(words $(foreach w,1 2 3,$(w)))", "3"},
  });
}

// Blanks around a condition are trimmed before it is expanded, so "  $(empty)  " is false while
// "$(space)" is true. The chosen branch of if keeps its blanks, and its last argument keeps its
// commas, as in " b,c".
TEST_F(FunctionsTest, ConditionsExpandOnlyTheArgumentsThatDecide) {
  // An $(error) that were expanded would end the test.
  expect_all({
      {"$(if x,a,$(error no))", "a"},
      {"$(if $(empty),$(error no),b)", "b"},
      {"[$(if  $(empty)  ,$(error no))]", "[]"},
      {"[$(if $(space),a)]", "[a]"},
      {"[$(if x, a ,b,c)]", "[ a ]"},
      {"[$(if ,a, b,c)]", "[ b,c]"},
      {"$(or ,$(empty), x ,$(error no))", "x"},
      {"[$(or , )]", "[]"},
      {"$(and a,$(empty),$(error no))", ""},
      {"$(and a, b ,c d)", "c d"},
  });
}

// Each call hides the arguments of the one around it, even those it was not given. In "$(call
// outer,A,B)" the inner call has only x, so its "$(2)" is empty instead of B, and the result is
// "A<inner:x>B". Arguments are bound already expanded.
TEST_F(FunctionsTest, CallSetsItsArgumentsForItsOwnExpansion) {
  set_variable("reversed", "$(5)$(4)$(3)$(2)$(1)", origin_file, true);
  set_variable("inner", "<$(0):$(1)$(2)>", origin_file, true);
  set_variable("outer", "$(1)$(call inner,x)$(2)", origin_file, true);
  // Although simple, its stored text holds "$(1)", and call expands that text all the same.
  set_variable("simple", "[$(1)]", origin_file, false);
  expect_all({
      {"$(call reversed,a,b,c,d,e)", "edcba"},
      {"$(call reversed,a,b)", "ba"},
      {"$(call outer,A,B)", "A<inner:x>B"},
      {"$(call simple,$$(x))", "[$(x)]"},
      {"$(call  simple ,v)", "[v]"},
      {"[$(call nothing,v)]", "[]"},
      {"[$(1)$(0)]", "[]"},
  });
  EXPECT_EQ(current_scope, &global_scope);
}

// value returns the stored text without expanding it, so "$$y" keeps both dollars. Unlike origin,
// it ignores blanks around the name.
TEST_F(FunctionsTest, VariablesAndWords) {
  set_variable("recursive", "$(empty) x", origin_file, true);
  set_variable("simple", "$$y", origin_file, false);
  expect_all({
      {"$(value recursive)", "$(empty) x"},
      {"$(value simple)", "$$y"},
      {"$(value  recursive )", "$(empty) x"},
      {"[$(value nothing)]", "[]"},
      {"$(flavor recursive) $(flavor simple) $(flavor nothing)", "recursive simple undefined"},
      {"$(foreach v,1,$(flavor v))", "simple"},
      {"$(lastword a  b c )", "c"},
      {"[$(lastword )]", "[]"},
  });
}

// Signs and leading zeros do not affect the order, so -0 equals +000, and the 23-digit pair shows
// that no machine integer limits the size. With two arguments, equal numbers give the first as
// written, "+05", and unequal ones nothing. With four, the last serves for both equal and greater.
// Only the chosen branch is expanded.
TEST_F(FunctionsTest, IntcmpComparesWholeNumbersOfAnyLength) {
  expect_all({
      {"$(intcmp 2,10,lt,eq,gt)", "lt"},
      {"$(intcmp 10,2,lt,eq,gt)", "gt"},
      {"$(intcmp 7,7,lt,eq,gt)", "eq"},
      {"$(intcmp 5,3,lt,ge)", "ge"},
      {"$(intcmp 3,3,lt,ge)", "ge"},
      {"[$(intcmp 5,3,lt)]", "[]"},
      {"$(intcmp -5,-5)", "-5"},
      {"$(intcmp  +05 ,5)", "+05"},
      {"[$(intcmp 1,2)]", "[]"},
      {"$(intcmp -0,+000,lt,eq,gt)", "eq"},
      {"$(intcmp -3,-20,lt,eq,gt)", "gt"},
      {"$(intcmp -1,0,lt,eq,gt)", "lt"},
      {"$(intcmp 99999999999999999999998,99999999999999999999999,lt,eq,gt)", "lt"},
      {"$(intcmp 1,2,$(comma)x ,$(error no),$(error no))", ",x "},
      {"$(intcmp 2,1,$(error no),$(error no),g$(empty)t)", "gt"},
  });
}

// A platform whose current directory is a given text.
class directory_platform : public platform_layer {
 public:
  bool get_working_directory(std::string& out) override {
    out = "/top/dir";
    return true;
  }
};

// Starting from "/top/dir", ".." gives "/top" and "../.." gives "/"; a further ".." at the root
// stays there, so "../../../x" is "/x". Doubled slashes and "." parts vanish.
TEST_F(FunctionsTest, AbspathNormalisesAgainstTheCurrentDirectory) {
  directory_platform fake;
  set_platform(&fake);
  expect_all({
      {"$(abspath a ./b/ c//d/./e/..)", "/top/dir/a /top/dir/b /top/dir/c/d"},
      {"$(abspath .. ../.. ../../../x)", "/top / /x"},
      {"$(abspath /x/../y //z/.)", "/y /z"},
      {"[$(abspath )]", "[]"},
  });
}

// info writes its bare text to standard output, while warning puts the makefile position in front
// and uses standard error. Both expand to nothing, which leaves "[]".
TEST_F(FunctionsTest, MessagesGoToTheirStreams) {
  place_at("Makefile", 4);
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  std::string result = expand_to_new_string("[$(info shown $(words a b))$(warning careful)]");
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "Makefile:4: careful\n");
  EXPECT_EQ(testing::internal::GetCapturedStdout(), "shown 2\n");
  EXPECT_EQ(result, "[]");
}

// A platform whose processes print a given text and end with a given wait
// status, without running anything; and whose pipes can be made to fail.
class scripted_platform : public platform_layer {
 public:
  std::string output;
  // In the encoding of wait, where the exit code sits in the second byte: 3 << 8 is an exit with
  // code 3.
  int wait_status = 0;
  bool pipes_fail = false;
  int spawn_count = 0;

  int make_pipe(int ends[2]) override {
    if (!pipes_fail) return platform_layer::make_pipe(ends);
    // The caller reports the failure from errno; EMFILE yields the "Too many open files" the test
    // expects.
    errno = EMFILE;
    return -1;
  }
  pid_t spawn_process(const spawn_request& request) override {
    ++spawn_count;
    // The whole output is written before the caller gets to read, so it must be short enough for
    // the pipe to hold, or this write would block.
    write_file(request.output_fd, output.data(), output.size());
    return fake_pid;
  }
  pid_t wait_for_child(int* status, bool) override {
    *status = wait_status;
    return fake_pid;
  }
  // Returned by both spawning and waiting, so the wait appears to report the very child that was
  // started.
  static constexpr pid_t fake_pid = 4242;
};

class ShellFunctionTest : public FunctionsTest {
 protected:
  void SetUp() override {
    FunctionsTest::SetUp();
    set_platform(&fake);
  }
  // The expansion of text, with what it wrote on standard error.
  std::pair<std::string, std::string> expand_capturing_errors(const char* text) {
    testing::internal::CaptureStderr();
    std::string result = expand_to_new_string(text);
    return {result, testing::internal::GetCapturedStderr()};
  }
  scripted_platform fake;
};

// The final newline is dropped and the others become spaces; "\r\n" counts as a newline, a lone
// "\r" stays. Only one newline goes from the end, so "a\rb\n\n" keeps a trailing space. A failing
// command still gives its output, but exit code 127 sends it to standard error and leaves the
// result empty.
TEST_F(ShellFunctionTest, OutputIsConvertedAndTheChildReaped) {
  struct row {
    const char* output;
    int wait_status;
    const char* result;
    const char* errors;
  };
  const row rows[] = {
      {"a\nb\n", 0, "[a b]", ""},
      {"x\r\ny\r\n", 0, "[x y]", ""},
      {"a\rb\n\n", 0, "[a\rb ]", ""},
      {"", 0, "[]", ""},
      {"partial\n", 3 << 8, "[partial]", ""},
      {"sh: nosuch: not found\n", 127 << 8, "[]", "sh: nosuch: not found\n"},
  };
  for (const row& r : rows) {
    fake.output = r.output;
    fake.wait_status = r.wait_status;
    auto [result, errors] = expand_capturing_errors("[$(shell some command)]");
    EXPECT_EQ(result, r.result) << r.output;
    EXPECT_EQ(errors, r.errors) << r.output;
    // Zero means no shell child is still being waited for, so the next row starts afresh.
    EXPECT_EQ(shell_child_pid, 0);
  }
  EXPECT_EQ(fake.spawn_count, static_cast<int>(std::size(rows)));
}

// The pipe is made before the process is started, so a failure here leaves the spawn count at 0.
// Expansion goes on, and the message gains the makefile position once there is one.
TEST_F(ShellFunctionTest, APipeThatCannotBeMadeIsReportedAndGivesNothing) {
  fake.pipes_fail = true;
  auto [result, errors] = expand_capturing_errors("[$(shell some command)]");
  EXPECT_EQ(result, "[]");
  EXPECT_EQ(errors, "make: pipe: Too many open files\n");
  place_at("Makefile", 7);
  std::tie(result, errors) = expand_capturing_errors("[$(shell some command)]");
  EXPECT_EQ(errors, "make: Makefile:7: pipe: Too many open files\n");
  EXPECT_EQ(fake.spawn_count, 0);
}

// The command is judged after expansion: blanks around an empty variable leave nothing to run.
TEST_F(ShellFunctionTest, NothingToRunStartsNothing) {
  EXPECT_EQ(expand_to_new_string("[$(shell   $(empty) )]"), "[]");
  EXPECT_EQ(fake.spawn_count, 0);
}

using FunctionsDeathTest = FunctionsTest;

// GoogleTest runs suites whose names end in DeathTest before the others. Each statement runs in a
// child process, so its exit does not end the test.
TEST_F(FunctionsDeathTest, FatalErrors) {
  struct row {
    const char* text;
    const char* message;
  };
  // The messages are used inside a regular expression, hence the escaped ")". Numbers accept
  // leading blanks only in some places: word and wordlist reject a blank after the index, whereas
  // intcmp trims both sides but refuses a lone sign or "- 2".
  const row rows[] = {
      {"$(subst a,b)", "insufficient arguments to function `subst'"},
      {"$(wordlist 1,2)", "insufficient arguments to function `wordlist'"},
      {"$(foreach a)", "insufficient arguments to function `foreach'"},
      {"$(strip a", "unterminated call to function `strip': missing `\\)'"},
      {"${subst a,b,c", "unterminated call to function `subst': missing `}'"},
      {"$(word 0,a)", "the `word' function takes a one-origin index argument"},
      {"$(word x,a)", "non-numeric first argument to `word' function"},
      {"$(word 2 ,a b)", "non-numeric first argument to `word' function"},
      {"$(word ,a b)", "the `word' function takes a one-origin index argument"},
      {"$(wordlist x,2,a)", "non-numeric first argument to `wordlist' function"},
      {"$(wordlist 1,2 ,a)", "non-numeric second argument to `wordlist' function"},
      {"$(if a)", "insufficient arguments to function `if'"},
      {"$(error stop here, $(words a b) words)", "stop here, 2 words"},
      {"$(intcmp 1)", "insufficient arguments to function `intcmp'"},
      {"$(intcmp 1x,2)", "non-numeric first argument to `intcmp' function"},
      {"$(intcmp -,2)", "non-numeric first argument to `intcmp' function"},
      {"$(intcmp ,2)", "non-numeric first argument to `intcmp' function"},
      {"$(intcmp 1,2.0)", "non-numeric second argument to `intcmp' function"},
      {"$(intcmp 1,- 2)", "non-numeric second argument to `intcmp' function"},
  };
  for (const row& r : rows)
    EXPECT_EXIT(expand_to_new_string(r.text), testing::ExitedWithCode(2),
                std::string("^make: \\*\\*\\* ") + r.message + ".  Stop.\n$")
        << r.text;
}

TEST_F(FunctionsDeathTest, CommaInsideOtherBracketsSplitsTheCall) {
  // The comma inside ${...} ends the second argument, leaving "${x" open.
  EXPECT_EXIT(expand_to_new_string("$(subst a,${x,y},z)"), testing::ExitedWithCode(2),
              "unterminated variable reference");
}

// With a position set, it replaces the "make:" prefix that the rows of FatalErrors expect.
TEST_F(FunctionsDeathTest, FatalErrorsAreLocated) {
  place_at("Makefile", 3);
  EXPECT_EXIT(expand_to_new_string("$(subst a)"), testing::ExitedWithCode(2),
              "^Makefile:3: \\*\\*\\* insufficient arguments to function `subst'.  Stop.\n$");
}

}  // namespace
