// Unit tests of conditionals and define blocks: the answers of every form,
// the letter-case trait, skipped levels and define body values.
#include "reader/conditional.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "driver/run_state_test.h"
#include "platform/platform.h"
#include "reader/read.h"
#include "support/settings.h"
#include "variables/variable.h"

namespace {

// Feeds literal makefile text to the conditional handler and the define reader, then checks the
// answers, the stack of open levels and the variables that result. Directives go in one line at a
// time and act on the stack behind current_conditionals, so the order of calls within a test
// matters and levels left open affect the next line. Define bodies are read through an in-memory
// stream, as a makefile would be.
class ConditionalTest : public run_state_test {};

conditional_answer conditional(const char* line) {
  return handle_conditional(line, "test.mk", 1);
}

TEST_F(ConditionalTest, ConditionalComparisonFollowsTheCaseTrait) {
  EXPECT_EQ(conditional("ifeq (Foo,foo)"), conditional_answer::skip);
  EXPECT_EQ(conditional("endif"), conditional_answer::obey);
  // ifeq compares its arguments with same_file_name, so this file-name trait changes the answer
  // for the same line.
  traits.file_names_ignore_case = true;
  EXPECT_EQ(conditional("ifeq (Foo,foo)"), conditional_answer::obey);
  EXPECT_EQ(conditional("endif"), conditional_answer::obey);
}

TEST_F(ConditionalTest, ConditionalAnswersTable) {
  set_variable("SET", "x", origin_file, false);
  set_variable("EMPTY", "", origin_file, false);
  struct row {
    const char* line;
    conditional_answer answer;
  };
  using a = conditional_answer;
  // "ifeq (a,(b)" is invalid because its only ")" closes the inner "(". "ifeq ,)" compares two
  // empty arguments, and "ifdef EMPTY" skips because an empty value counts as undefined.
  const row rows[] = {
      {"ifdef SET", a::obey},        {"ifdef EMPTY", a::skip},     {"ifndef NONE", a::obey},
      {"ifdef A B", a::invalid},     {"ifeq (a,a)", a::obey},      {"ifneq (a,a)", a::skip},
      {"ifeq 'a' \"a\"", a::obey},   {"ifeq \"a\"'b'", a::skip},   {"ifeq (a,(b)", a::invalid},
      {"ifeq ((a),(a))", a::obey},   {"ifeq ,)", a::obey},         {"ifeq x", a::invalid},
      {"ifeq", a::invalid},          {"ifdef", a::skip},           {"ifndef", a::obey},
  };
  for (const row& r : rows) {
    EXPECT_EQ(conditional(r.line), r.answer) << r.line;
    // Even an invalid test leaves its level open, and an open skipping level would make the next
    // row skip. The three vectors are cleared together because they run in parallel.
    current_conditionals->skip_flags.clear();
    current_conditionals->else_seen.clear();
    current_conditionals->taken.clear();
  }
}

TEST_F(ConditionalTest, SkippedLevelsAreCountedUnexamined) {
  EXPECT_EQ(conditional("ifdef NONE"), conditional_answer::skip);
  // Outside a skipped level this line would be invalid; here its operand is never parsed.
  EXPECT_EQ(conditional("ifeq garbage"), conditional_answer::skip);
  EXPECT_EQ(current_conditionals->depth(), 2u);
  // The inner level was opened as already taken, so its else cannot obey.
  EXPECT_EQ(conditional("else"), conditional_answer::skip);
  EXPECT_EQ(conditional("endif"), conditional_answer::skip);
  EXPECT_EQ(conditional("else"), conditional_answer::obey);
  EXPECT_EQ(conditional("endif"), conditional_answer::obey);
  EXPECT_EQ(current_conditionals->depth(), 0u);
}

// Reads a define body from text; returns the line number after its endef.
unsigned define_from(std::string text, std::string_view name, variable_origin origin,
                     unsigned line, assignment_kind kind = assignment_kind::recursive) {
  // The stream reads the buffer of text itself, which lives until the function returns.
  std::FILE* file = fmemopen(text.data(), text.size(), "r");
  line_source source(file);
  unsigned next = read_define_body(name, kind, origin, line, source, "test.mk");
  std::fclose(file);
  return next;
}

TEST_F(ConditionalTest, DefineBodyValue) {
  EXPECT_EQ(define_from("  a # b\nsecond \\\n  joined\n  endef # done\nafter\n", "V",
                        origin_file, 5),
            9u);
  variable_record* v = find_variable("V");
  ASSERT_NE(v, nullptr);
  // A "#" in the body is kept, the continuation becomes one space, and the newline before endef is
  // dropped.
  EXPECT_EQ(v->value, "  a # b\nsecond joined");
  EXPECT_TRUE(v->recursive);
  EXPECT_EQ(v->origin, origin_file);
}

TEST_F(ConditionalTest, EmptyDefineBodyIsEmptyAndRecursive) {
  EXPECT_EQ(define_from("endef\n", "E", origin_override, 3), 4u);
  variable_record* v = find_variable("E");
  ASSERT_NE(v, nullptr);
  EXPECT_EQ(v->value, "");
  EXPECT_TRUE(v->recursive);
  EXPECT_EQ(v->origin, origin_override);
}

TEST_F(ConditionalTest, DefineOperatorsGiveTheirMeaning) {
  set_variable("W", "w", origin_file, false);
  define_from("$(W) x\nendef\n", "S", origin_file, 1, assignment_kind::simple);
  EXPECT_EQ(find_variable("S")->value, "w x");
  EXPECT_FALSE(find_variable("S")->recursive);
  // S is simple, so the appended text is expanded at once, to "w".
  define_from("$(W)\nendef\n", "S", origin_file, 1, assignment_kind::append);
  EXPECT_EQ(find_variable("S")->value, "w x w");
  define_from("new\nendef\n", "S", origin_file, 1, assignment_kind::conditional);
  EXPECT_EQ(find_variable("S")->value, "w x w");
  // R does not exist yet, so the conditional form assigns, and keeps the reference unexpanded.
  define_from("$(W)\nendef\n", "R", origin_file, 1, assignment_kind::conditional);
  EXPECT_EQ(find_variable("R")->value, "$(W)");
  EXPECT_TRUE(find_variable("R")->recursive);
}

}  // namespace
