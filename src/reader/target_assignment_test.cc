// Unit tests of target-variable lines: which rule lines are assignments for
// their targets, and the parts they are split into.
#include "reader/target_assignment.h"

#include <gtest/gtest.h>

#include <string>

#include "driver/run_state_test.h"
#include "platform/traits.h"

namespace {

// Feeds single rule lines to split_target_assignment and compares the parts it fills in with the
// expected ones. One table holds both outcomes: lines that split into targets, name, kind and
// modifiers, and lines that must be refused. A separate test turns on the drive-letter trait,
// which changes the colon that ends the targets.
class TargetAssignmentTest : public run_state_test {};

// The defaults describe a plain recursive assignment without modifiers, so a row spells out only
// what differs from that, and a refused line needs just its text and nullptr.
struct line_case {
  const char* line;
  const char* targets;  // nullptr: not a target-variable line
  const char* name = "";
  assignment_kind kind = assignment_kind::recursive;
  bool overriding = false;
  export_state_value export_state = export_default;
  bool is_private = false;
};

TEST_F(TargetAssignmentTest, WhichLinesAssignForTheirTargets) {
  using k = assignment_kind;
  // A modifier word is itself the variable when the operator follows it directly: "t: private = 1"
  // assigns to "private". Of "unexport export V" the later word wins, giving export_yes. A bare
  // ";" refuses the line, while "\\;" stays in the name with its backslash.
  const line_case cases[] = {
      {"prog: CFLAGS += -g", "prog", "CFLAGS", k::append},
      {"a b:: X ::= 1", "a b", "X", k::simple},
      {"%.o: override export V ?= v", "%.o", "V", k::conditional, true, export_yes},
      {"t: export override V = v", "t", "V", k::recursive, true, export_yes},
      {"t: export = 1", "t", "export", k::recursive},
      {"t: V != echo a", "t", "V", k::shell},
      {"t: private V = 1", "t", "V", k::recursive, false, export_default, true},
      {"%.o: export private override V := 1", "%.o", "V", k::simple, true, export_yes, true},
      {"t: private unexport V += 1", "t", "V", k::append, false, export_no, true},
      {"t: unexport export V = 1", "t", "V", k::recursive, false, export_yes},
      {"t: private = 1", "t", "private", k::recursive},
      {"t: private := 1", "t", "private", k::simple},
      {"t: unexport = 1", "t", "unexport", k::recursive},
      {"t: = 1", "t", "", k::recursive},
      {"$(OBJS:.c=.o): V := x", "$(OBJS:.c=.o)", "V", k::simple},
      {"${A:b=c} x: V = 1", "${A:b=c} x", "V", k::recursive},
      {"t: V = a:b;c", "t", "V", k::recursive},
      {"t: $(X)=1", "t", "$(X)", k::recursive},
      {"a\\:b: V = 1", "a\\:b", "V", k::recursive},
      {"t: dep", nullptr},
      {"t: $(SRCS:.c=.o)", nullptr},
      {"t: ; X = 1", nullptr},
      {"t: d \\; X = 1", "t", "d \\; X", k::recursive},
      {"a.o: %.o: X=1", nullptr},
      {"no colon = here", nullptr},
      {": V = 1", "", "V", k::recursive},
  };
  for (const line_case& c : cases) {
    SCOPED_TRACE(c.line);
    target_assignment parts;
    bool split = split_target_assignment(c.line, parts);
    // ASSERT ends the whole test at the first row with the wrong outcome, so a null targets is
    // never compared below.
    ASSERT_EQ(split, c.targets != nullptr);
    if (!split) continue;
    EXPECT_EQ(parts.targets, c.targets);
    EXPECT_EQ(parts.assignment.name_text, c.name);
    EXPECT_EQ(parts.assignment.kind, c.kind);
    EXPECT_EQ(parts.overriding, c.overriding);
    EXPECT_EQ(parts.export_state, c.export_state);
    EXPECT_EQ(parts.is_private, c.is_private);
  }
}

TEST_F(TargetAssignmentTest, WithDriveLettersOnlyASeparatingColonEndsTheTargets) {
  traits.names_have_drive_letters = true;
  target_assignment parts;
  // The colon after "c" is followed by "/" and stays in the target; the second colon separates.
  ASSERT_TRUE(split_target_assignment("c:/x.o: V = 1", parts));
  EXPECT_EQ(parts.targets, "c:/x.o");
}

}  // namespace
