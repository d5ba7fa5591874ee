// Unit tests of the variable store: precedence of origins and -e, the forms of
// assignment lines, scope chains, merges of file tables and the listing.
#include "variables/variable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run_state_test.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "support/text_utils.h"
#include "targets/file.h"

namespace {

// Checks the variable store from outside, through the functions of variable.h and, in places,
// through the fields of the records and tables themselves. Lookups go along current_scope, so a
// test that wants a target's view points current_scope at that target's link first and sets it
// back to global_scope afterwards. Tests that run a table of cases over one variable name call
// reset_variables before each case, since a record left behind by one case could outrank the next
// case's definitions. Expansions in progress are imitated by setting a record's expanding flag by
// hand.
class VariableTest : public run_state_test {
 protected:
  // Looks along current_scope, so the same name can give different answers as a test switches
  // chains. The marker keeps an absent variable apart from one whose value is empty, and the
  // result is a copy that outlives a pop_scope or a redefinition.
  static std::string value_of(const char* name) {
    const variable_record* v = find_variable(name);
    return v != nullptr ? v->value : "<undefined>";
  }
  // Takes a plain function without arguments, as print_variables_section is;
  // print_target_variables needs a file, so its test captures the output itself.
  static std::string listing(void (*print)()) {
    ::testing::internal::CaptureStdout();
    print();
    return ::testing::internal::GetCapturedStdout();
  }
};

// Two definitions of one name in a row: the first gives "1", the second "2", so expected_value
// tells which of them won.
struct precedence_case {
  variable_origin first;
  variable_origin second;
  bool minus_e;
  const char* expected_value;
  variable_origin expected_origin;
};

TEST_F(VariableTest, PrecedenceOfOrigins) {
  // A definition replaces one of equal or lower number: file over file gives "2", file (2) over
  // command line (4) leaves "1". Under -e an environment definition counts as origin_env_override
  // (3), whichever side it is on: it survives a later file definition (2) and replaces an earlier
  // one. Automatic (6) holds even against override (5).
  const precedence_case cases[] = {
      {origin_file, origin_file, false, "2", origin_file},
      {origin_command_line, origin_file, false, "1", origin_command_line},
      {origin_command_line, origin_override, false, "2", origin_override},
      {origin_environment, origin_file, false, "2", origin_file},
      {origin_environment, origin_file, true, "1", origin_env_override},
      {origin_default, origin_environment, false, "2", origin_environment},
      {origin_environment, origin_default, false, "1", origin_environment},
      {origin_file, origin_environment, true, "2", origin_env_override},
      {origin_env_override, origin_command_line, false, "2", origin_command_line},
      {origin_automatic, origin_override, false, "1", origin_automatic},
      {origin_override, origin_command_line, false, "1", origin_override},
  };
  for (const precedence_case& c : cases) {
    // Without this the record of the case before would decide: the third case leaves X with origin
    // override (5), and the fourth case's environment definition (1) would lose to it.
    reset_variables();
    switches.environment_overrides = c.minus_e;
    set_variable("X", "1", c.first, true);
    variable_record* v = set_variable("X", "2", c.second, false);
    SCOPED_TRACE(testing::Message() << int(c.first) << " then " << int(c.second)
                                    << (c.minus_e ? " with -e" : ""));
    // set_variable returns the record that is in force afterwards, also when the new definition
    // lost, so a caller can't tell from the pointer alone whether its value was taken.
    EXPECT_EQ(v, find_variable("X"));
    EXPECT_EQ(v->value, c.expected_value);
    EXPECT_EQ(v->origin, c.expected_origin);
  }
}

TEST_F(VariableTest, MinusEChangesOnlyRecordsThatAreMet) {
  set_variable("A", "env", origin_environment, true);
  set_variable("B", "env", origin_environment, true);
  // Both records are defined before the switch goes on, so they start with plain environment
  // origin. A record is raised to origin_env_override only when a later definition meets it: A is
  // raised and then beats the file definition (3 against 2), while B keeps its old origin.
  switches.environment_overrides = 1;
  set_variable("A", "file", origin_file, true);
  EXPECT_EQ(find_variable("A")->origin, origin_env_override);
  EXPECT_EQ(find_variable("A")->value, "env");
  EXPECT_EQ(find_variable("B")->origin, origin_environment);
}

// A redefinition writes into the existing record, so pointers to it stay good. Value and recursive
// flag come from the new definition; the export state belongs to the name and stays.
TEST_F(VariableTest, RedefinitionKeepsExportState) {
  variable_record* v = set_variable("E", "1", origin_file, true);
  v->export_state = export_no;
  EXPECT_EQ(set_variable("E", "2", origin_file, false), v);
  EXPECT_EQ(v->export_state, export_no);
  EXPECT_FALSE(v->recursive);
}

// A record whose value is being expanded keeps its text to the end of that
// expansion: a new definition goes to a copy that takes its place.
TEST_F(VariableTest, RedefinitionDuringExpansionLeavesTheOldTextInPlace) {
  const std::string old_text = "old text, longer than a short string keeps in place";
  variable_record* v = set_variable("E", old_text, origin_file, true);
  v->export_state = export_no;
  v->expanding = true;
  // A view into the record's own string, as an expansion would hold: if the redefinition wrote to
  // that string, the comparison below would read changed or freed characters.
  std::string_view being_expanded = v->value;
  variable_record* now = set_variable("E", "new", origin_file, false);
  ASSERT_NE(now, v);
  EXPECT_EQ(being_expanded, old_text);
  EXPECT_EQ(find_variable("E"), now);
  // The replacement takes over the export state but not the expanding flag, which belongs to the
  // expansion still reading the old record.
  EXPECT_EQ(now->export_state, export_no);
  EXPECT_FALSE(now->expanding);
  // Now the replacement is busy as well, so the append must make yet another record: "new" stays
  // as it is in this one while lookups find "new more".
  now->expanding = true;
  parse_assignment(nullptr, 0, "E += more", origin_file);
  EXPECT_EQ(now->value, "new");
  EXPECT_EQ(value_of("E"), "new more");
  v->expanding = false;
  now->expanding = false;
  // Only the newest record is still in the table, so the listing counts one variable although
  // three records were made. It is printed with ":=", as an append keeps the simple form.
  std::string printed = listing(print_variables_section);
  EXPECT_NE(printed.find("E := new more\n"), std::string::npos) << printed;
  EXPECT_NE(printed.find("# 1 variables in"), std::string::npos) << printed;
}

TEST_F(VariableTest, NamesAreCaseSensitiveButShareABucket) {
  set_variable("a", "b", origin_file, true);
  set_variable("A", "c", origin_file, true);
  EXPECT_EQ(value_of("a"), "b");
  EXPECT_EQ(value_of("A"), "c");
  const auto& buckets = global_scope.table.buckets;
  // The bucket is the hash modulo the table's bucket count. The hash gives "a" and "A" the same
  // bucket, so only the comparison of names within the bucket tells them apart.
  variable_record* head = buckets[name_hash("a") % buckets.size()];
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head->name, "A");  // the newer record heads the bucket
  ASSERT_NE(head->hash_next, nullptr);
  EXPECT_EQ(head->hash_next->name, "a");
}

// For a line that is no assignment, value and recursive are not looked at.
struct assignment_case {
  const char* line;
  const char* name;  // nullptr: not an assignment
  const char* value;
  bool recursive;
};

TEST_F(VariableTest, AssignmentForms) {
  // With W as "w", "x := $(W) $$y" is expanded at once to "w $y", while "x = $(W)" keeps its text.
  // Blanks before the value go, those after it stay ("1 2  "). A "$" takes the character after it,
  // so "$=1" and "a$:b" have no operator left, and in "x$!=1" the name text "x$!" expands to "x"
  // before a plain "=". For "!=" the command is expanded before the shell runs it; the last
  // newline of its output is dropped and an inner one becomes a blank.
  const assignment_case cases[] = {
      {"x = 1", "x", "1", true},
      {"  x\t =  1 2  ", "x", "1 2  ", true},
      {"x:=1", "x", "1", false},
      {"x := $(W) $$y", "x", "w $y", false},
      {"x = $(W)", "x", "$(W)", true},
      {"long name = v", "long name", "v", true},
      {"$(N) = 1", "name", "1", true},
      {"$(N)x := 2", "namex", "2", false},
      {"a$(x=y) = 3", "a", "3", true},
      {"a${x:b=c} = 4", "a", "4", true},
      // Nested pairs are counted while looking for the operator; the name is
      // then expanded, where a plain reference ends at its first closing one.
      {"a$(x (y) =z)b = 7", "a =z)b", "7", true},
      {"a${x {y} =z}b = 8", "a =z}b", "8", true},
      {"a${x (=}b = 9", "ab", "9", true},  // only pairs of the same kind count
      {"a+b = c", "a+b", "c", true},
      {"x+=1", "x", "1", true},                 // nothing to append to
      {"x$", nullptr, nullptr, false},
      {"x =", "x", "", true},
      {"x?= 1", "x", "1", true},
      {"x ::= $(W) $$y", "x", "w $y", false},
      {"a?b = 1", "a?b", "1", true},
      {"x:::= 1", nullptr, nullptr, false},
      {"foo#bar = 1", nullptr, nullptr, false},
      {"a:b = c", nullptr, nullptr, false},
      {"a: b", nullptr, nullptr, false},
      {"no operator", nullptr, nullptr, false},
      {"", nullptr, nullptr, false},
      {"$(unclosed = 1", nullptr, nullptr, false},
      {"$=1", nullptr, nullptr, false},
      {"a$:b", nullptr, nullptr, false},
      // The command's output is the value, stored as it came.
      {"x != echo '$(W) $$y'", "x", "w $y", true},
      {"x!=printf 'a\\nb\\n'", "x", "a b", true},
      {"x$!=1", "x", "1", true},  // a "!" that a "$" took is no operator
  };
  for (const assignment_case& c : cases) {
    reset_variables();
    // W and N are the only variables the case lines can count on; other references in them, such
    // as $(x=y), expand to nothing.
    set_variable("W", "w", origin_file, false);
    set_variable("N", "name", origin_file, false);
    SCOPED_TRACE(c.line);
    variable_record* v = parse_assignment("Makefile", 1, c.line, origin_file);
    if (c.name == nullptr) {
      EXPECT_EQ(v, nullptr);
      continue;
    }
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->name, c.name);
    EXPECT_EQ(v->value, c.value);
    EXPECT_EQ(v->recursive, c.recursive);
    EXPECT_EQ(v->origin, origin_file);
  }
}

TEST_F(VariableTest, PrivateBeforeAGlobalAssignmentIsTakenOut) {
  // The word goes only when an assignment with a name follows: "private export private X += 1"
  // loses both, but in "private = 1" it is the name itself. It also stays before a target's
  // assignment ("private t: X = 1"), where it has a meaning, and on the value side of the
  // operator.
  const std::pair<const char*, const char*> cases[] = {
      {"private X = 1", "X = 1"},
      {"override private export X := 1", "override export X := 1"},
      {"private export private X += 1", "export X += 1"},
      {"private = 1", "private = 1"},
      {"private := 1", "private := 1"},
      {"export private", "export private"},
      {"private X", "private X"},
      {"private t: X = 1", "private t: X = 1"},
      {"CFLAGS = private", "CFLAGS = private"},
  };
  for (const auto& [line, expected] : cases) {
    SCOPED_TRACE(line);
    std::string text = line;
    bool dropped = drop_private_prefix(text, 0);
    EXPECT_EQ(text, expected);
    // The result has to agree with the text: true exactly when something was taken out.
    EXPECT_EQ(dropped, text != line);
  }
}

// Lines performed one after the other on the same table; only the variable left at the end is
// checked.
struct sequence_case {
  std::vector<const char*> lines;
  const char* name;
  const char* value;
  bool recursive;
};

TEST_F(VariableTest, AssignmentSequences) {
  // An append to an undefined name gives just "a", but to an empty defined one " a", since the
  // blank is added whatever the old value is. A simple variable gets the addition expanded ("w
  // v"), a recursive one gets its text ("$(W) $(V)"). The old simple value isn't expanded again,
  // so "$a" stays, and S doubles with each line: "a", "a a", "a a a a". An empty value counts as
  // defined for "?=".
  const sequence_case cases[] = {
      {{"X = 1", "X := 2"}, "X", "2", false},
      {{"Y += a"}, "Y", "a", true},
      {{"Y =", "Y += a"}, "Y", " a", true},
      {{"W = w", "V = v", "Z := $(W)", "Z += $(V)"}, "Z", "w v", false},
      {{"W = w", "V = v", "Z = $(W)", "Z += $(V)"}, "Z", "$(W) $(V)", true},
      {{"S := $$a", "S += $$b"}, "S", "$a $b", false},
      {{"S := a", "S += $(S)", "S += $(S)"}, "S", "a a a a", false},
      {{"Q ?= $(W)"}, "Q", "$(W)", true},
      {{"Q =", "Q ?= 1"}, "Q", "", true},
      {{"Q := a", "Q ?= b"}, "Q", "a", false},
  };
  for (const sequence_case& c : cases) {
    reset_variables();
    // Every line must give a record, including a "?=" that changes nothing, which returns the
    // variable it found.
    for (const char* line : c.lines) ASSERT_NE(parse_assignment("Makefile", 1, line, origin_file), nullptr);
    SCOPED_TRACE(c.lines.back());
    const variable_record* v = find_variable(c.name);
    ASSERT_NE(v, nullptr);
    EXPECT_EQ(v->value, c.value);
    EXPECT_EQ(v->recursive, c.recursive);
  }
}

// An append follows the same precedence as a definition: from the makefile (2) it leaves the
// command-line value (4) alone and returns that record. From override (5) it is added, and the
// record takes the override origin, so later makefile lines can't change it either.
TEST_F(VariableTest, AppendDoesNotBeatAHigherOrigin) {
  set_variable("X", "1", origin_command_line, true);
  variable_record* v = parse_assignment("Makefile", 1, "X += 2", origin_file);
  EXPECT_EQ(v->value, "1");
  v = parse_assignment("Makefile", 2, "X += 2", origin_override);
  EXPECT_EQ(v->value, "1 2");
  EXPECT_EQ(v->origin, origin_override);
}

// Appending to a variable of an outer table defines it in the innermost one
// and leaves the outer value alone.
TEST_F(VariableTest, AppendFromAnInnerScopeLeavesTheOuterValue) {
  set_variable("X", "outer", origin_file, true);
  push_scope();
  parse_assignment("Makefile", 1, "X += inner", origin_file);
  EXPECT_EQ(value_of("X"), "outer inner");
  pop_scope();
  EXPECT_EQ(value_of("X"), "outer");
  // With the scope popped, the innermost table is the one that holds X, so each append now adds to
  // the global value itself, one blank and one word at a time.
  for (int i = 0; i < 3; ++i) parse_assignment("Makefile", 2, "X += more", origin_file);
  EXPECT_EQ(value_of("X"), "outer more more more");
}

// "?=" leaves a variable of any origin alone, and still names it.
TEST_F(VariableTest, ConditionalAssignmentKeepsEveryOrigin) {
  for (variable_origin origin : {origin_default, origin_environment, origin_file,
                                 origin_command_line, origin_override}) {
    reset_variables();
    variable_record* defined = set_variable("X", "old", origin, false);
    // The same record must come back, not a copy, although nothing was assigned.
    EXPECT_EQ(parse_assignment("Makefile", 1, "X ?= new", origin_file), defined);
    EXPECT_EQ(value_of("X"), "old");
    EXPECT_EQ(defined->origin, origin);
  }
}

// Each EXPECT_EXIT statement runs in a child process, so the fatal exit with status 2 ends only
// that child. The name can be empty as written or only after expansion, as $(nothing) is. The
// place "Makefile:7:" is given only when a makefile is passed; the second pattern therefore
// matches just the end of the message.
TEST_F(VariableTest, EmptyNameIsFatal) {
  EXPECT_EXIT(parse_assignment("Makefile", 7, " = x", origin_file), testing::ExitedWithCode(2),
              "^Makefile:7: \\*\\*\\* empty variable name\\.  Stop\\.\n$");
  EXPECT_EXIT(parse_assignment(nullptr, 0, "$(nothing) := x", origin_command_line),
              testing::ExitedWithCode(2), "\\*\\*\\* empty variable name\\.  Stop\\.\n$");
}

TEST_F(VariableTest, PushedScopesShadowAndVanish) {
  set_variable("v", "global", origin_file, true);
  push_scope();
  // A pushed scope has the small 13-bucket table, which shows that push_scope made a link of its
  // own in front of the global one.
  EXPECT_EQ(current_scope->table.buckets.size(), 13u);
  set_variable("v", "inner", origin_automatic, true);
  set_variable("only", "inner", origin_automatic, true);
  EXPECT_EQ(value_of("v"), "inner");
  // A second definition in the same scope replaces the first there; the global record isn't
  // touched and shows again after the pop.
  set_variable("v", "again", origin_automatic, true);
  EXPECT_EQ(value_of("v"), "again");
  pop_scope();
  EXPECT_EQ(current_scope, &global_scope);
  EXPECT_EQ(value_of("v"), "global");
  EXPECT_EQ(value_of("only"), "<undefined>");
}

// Scopes pushed on a chain switched to in the middle of nested calls (an
// eval reads in the global scope) do not see the calls' scopes, nor do those
// see them; a lookup from an outer pushed scope sees none pushed after it.
TEST_F(VariableTest, PushedScopesOfAnotherChainStayOutOfSight) {
  set_variable("1", "global", origin_file, false);
  push_scope();
  set_variable("1", "call", origin_automatic, false);
  const scope_link* call_scope = current_scope;
  push_scope();
  set_variable("x", "loop", origin_automatic, false);
  EXPECT_EQ(value_of("1"), "call");
  EXPECT_EQ(value_of("x"), "loop");
  // Keeps the innermost link of the nested calls while current_scope is moved away, as it is the
  // only way back to their chain.
  scope_link* calls = current_scope;
  current_scope = &global_scope;
  push_scope();
  set_variable("y", "eval", origin_automatic, false);
  // The call's binding of "1" is still in place but lies on the other chain, so the global value
  // is found.
  EXPECT_EQ(value_of("1"), "global");
  EXPECT_EQ(value_of("x"), "<undefined>");
  EXPECT_EQ(value_of("y"), "eval");
  // The pop has to come before current_scope is set back: pop_scope drops whatever scope
  // current_scope points to, which would otherwise be the loop's.
  pop_scope();
  current_scope = calls;
  EXPECT_EQ(value_of("1"), "call");
  EXPECT_EQ(value_of("y"), "<undefined>");
  const scope_link* where = nullptr;
  // The search starts at the outer call's scope and goes outwards, so "x", bound in the scope
  // pushed after it, is not found even though that scope still exists.
  EXPECT_EQ(find_variable_from("x", call_scope, &where), nullptr);
  const variable_record* found = find_variable_from("1", call_scope, &where);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(found->value, "call");
  EXPECT_EQ(where, call_scope);
  // One pop for each of the two scopes still pushed, the loop's and then the call's, which brings
  // current_scope back to the global link.
  pop_scope();
  pop_scope();
  EXPECT_EQ(current_scope, &global_scope);
  EXPECT_EQ(value_of("1"), "global");
}

TEST_F(VariableTest, UndefineRemovesOnlyWhatItsOriginCouldReplace) {
  struct undefine_case {
    variable_origin defined;
    variable_origin undefining;
    bool removed;
  };
  // The record goes when the undefining origin is at least as high as its own: file (2) removes an
  // environment value (1) but not a command-line one (4), override (5) removes both, and automatic
  // (6) stays even then.
  const undefine_case cases[] = {
      {origin_default, origin_file, true},          {origin_environment, origin_file, true},
      {origin_file, origin_file, true},             {origin_command_line, origin_file, false},
      {origin_override, origin_file, false},        {origin_command_line, origin_override, true},
      {origin_override, origin_override, true},     {origin_automatic, origin_override, false},
  };
  for (const undefine_case& c : cases) {
    SCOPED_TRACE(origin_function_word(c.defined));
    reset_variables();
    // The export state is set away from its default so that the definition made after the removal
    // shows whether it got a fresh record or the old one back.
    set_variable("X", "v", c.defined, false)->export_state = export_yes;
    EXPECT_EQ(undefine_variable("X", c.undefining), c.removed);
    EXPECT_EQ(find_variable("X") == nullptr, c.removed);
    EXPECT_EQ(listing(print_variables_section).find("X := v") == std::string::npos, c.removed);
    // The kept records all outrank origin_file, so a new file definition would lose to them and
    // the check of the export state below would not apply.
    if (!c.removed) continue;
    // A new definition starts afresh, not exported.
    EXPECT_EQ(set_variable("X", "new", origin_file, false)->export_state, export_default);
  }
  EXPECT_FALSE(undefine_variable("never_defined", origin_override));
}

// Under -e the environment value ranks as origin_env_override (3), so a makefile's undefine (2)
// fails where it would succeed without -e; override (5) still removes it.
TEST_F(VariableTest, UndefineUnderMinusEKeepsTheEnvironment) {
  switches.environment_overrides = 1;
  set_variable("X", "env", origin_environment, true);
  EXPECT_FALSE(undefine_variable("X", origin_file));
  EXPECT_EQ(value_of("X"), "env");
  EXPECT_TRUE(undefine_variable("X", origin_override));
}

TEST_F(VariableTest, FileScopesFollowNeededBy) {
  file_record target, dependency;
  dependency.needed_by = &target;
  set_variable("g", "global", origin_file, true);
  // One call on the dependency also makes the link of the target above it, giving dependency,
  // target, global. A variable put in the target's table afterwards is seen from the dependency.
  init_file_scopes(&dependency);
  ASSERT_NE(dependency.variables, nullptr);
  ASSERT_NE(target.variables, nullptr);
  EXPECT_EQ(dependency.variables->table.buckets.size(), 23u);
  EXPECT_EQ(dependency.variables->next, target.variables);
  EXPECT_EQ(target.variables->next, &global_scope);
  set_variable_for_file("t", "from target", origin_automatic, true, &target);
  current_scope = dependency.variables;
  EXPECT_EQ(value_of("t"), "from target");
  EXPECT_EQ(value_of("g"), "global");
  current_scope = &global_scope;
  dependency.needed_by = nullptr;
  // A second call works the outward link out again from needed_by, so a file that lost its parent
  // is linked straight to the global scope.
  init_file_scopes(&dependency);
  EXPECT_EQ(dependency.variables->next, &global_scope);
}

TEST_F(VariableTest, FinishedFileScopesGoOnlyWhenNothingCanReachThem) {
  file_record target, dependency, configured;
  dependency.needed_by = &target;
  init_file_scopes(&dependency);
  set_variable_for_file("@", "dep", origin_automatic, false, &dependency);
  set_variable_for_file("@", "target", origin_automatic, false, &target);
  set_variable_for_file("CFLAGS", "-O2", origin_file, false, &configured);
  set_variable_for_file("@", "configured", origin_automatic, false, &configured);
  // The order matters: the target is tried while the dependency's link still points to it, so it
  // must be kept. The dependency, to which no link points and which holds only "@", is freed and
  // its variables pointer cleared.
  release_file_scope(&target);  // the dependency's chain passes through it
  release_file_scope(&configured);  // holds a variable of its own
  release_file_scope(&dependency);
  EXPECT_NE(target.variables, nullptr);
  EXPECT_NE(configured.variables, nullptr);
  EXPECT_EQ(dependency.variables, nullptr);
  // Needed again, the dependency gets a fresh link into the same chain.
  init_file_scopes(&dependency);
  ASSERT_NE(dependency.variables, nullptr);
  EXPECT_EQ(dependency.variables->next, target.variables);
}

TEST_F(VariableTest, FileScopesNeverLoop) {
  file_record a, b;
  a.needed_by = &b;
  b.needed_by = &a;
  init_file_scopes(&a);
  init_file_scopes(&b);
  int links = 0;
  // The bound of 10 turns a loop in the links into a failed check instead of a test that never
  // ends.
  for (scope_link* l = b.variables; l != nullptr && links < 10; l = l->next) ++links;
  EXPECT_LT(links, 10);
}

TEST_F(VariableTest, FileScopesForALongChainOfTargets) {
  // The vector gets its full size at once, since needed_by holds pointers to its elements, which
  // growing the vector would invalidate. The last file has no parent, so the chain ends at the
  // global scope.
  std::vector<file_record> files(50000);
  for (std::size_t i = 0; i + 1 < files.size(); ++i) files[i].needed_by = &files[i + 1];
  init_file_scopes(&files[0]);
  std::size_t links = 0;
  // A chain that is too long stops the walk at 50001 links, one more than expected, so the check
  // after it fails rather than the loop running on.
  for (scope_link* l = files[0].variables; l != &global_scope && links <= files.size(); l = l->next)
    ++links;
  EXPECT_EQ(links, files.size());
  set_variable_for_file("top", "t", origin_automatic, true, &files.back());
  current_scope = files[0].variables;
  EXPECT_EQ(value_of("top"), "t");
  current_scope = &global_scope;
}

// Lookups of other names pass over tables holding only automatic variables;
// what they learn must follow later changes: a table that comes to hold
// another variable, a target linked to another parent, a pushed scope.
TEST_F(VariableTest, LongChainsPassOverAutomaticTablesYetFollowChanges) {
  std::vector<file_record> files(1000);
  for (std::size_t i = 0; i + 1 < files.size(); ++i) files[i].needed_by = &files[i + 1];
  init_file_scopes(&files[0]);
  for (std::size_t i = 0; i < files.size(); ++i)
    set_variable_for_file("@", "t" + std::to_string(i), origin_automatic, false, &files[i]);
  set_variable_for_file("%", "member", origin_automatic, false, &files[900]);
  set_variable("CC", "cc", origin_file, false);
  // Looks a name up as the given file sees it, and puts current_scope back so that the
  // set_variable calls in between still define in the global table.
  auto value_from = [](file_record& file, const char* name) {
    current_scope = file.variables;
    std::string value = value_of(name);
    current_scope = &global_scope;
    return value;
  };
  EXPECT_EQ(value_from(files[0], "@"), "t0");
  EXPECT_EQ(value_from(files[0], "%"), "member");  // automatic names look at every table
  EXPECT_EQ(value_from(files[0], "CC"), "cc");
  // The lookup of CC from files[0] just before has already worked out that the tables on the way
  // hold nothing of interest. That knowledge must be dropped now: files[0] passes files[500] and
  // finds "gcc", while files[600] starts beyond it and still finds "cc".
  set_variable_for_file("CC", "gcc", origin_file, false, &files[500]);
  EXPECT_EQ(value_from(files[0], "CC"), "gcc");
  EXPECT_EQ(value_from(files[600], "CC"), "cc");
  // files[0] now skips files[500] and sees the global "cc", but files[1] keeps its old way through
  // it, so only the changed chain may give a new answer.
  files[0].needed_by = &files[700];
  init_file_scopes(&files[0]);
  EXPECT_EQ(value_from(files[0], "CC"), "cc");
  EXPECT_EQ(value_from(files[1], "CC"), "gcc");
  file_record leaf;  // no other link refers to its link
  leaf.needed_by = &files[10];
  init_file_scopes(&leaf);
  EXPECT_EQ(value_from(leaf, "CC"), "gcc");
  // The leaf's way no longer passes files[500]. What its own link remembers has to go, even though
  // a change to a link no other refers to tells the other chains nothing new.
  leaf.needed_by = &files[600];
  init_file_scopes(&leaf);
  EXPECT_EQ(value_from(leaf, "CC"), "cc");
  current_scope = files[0].variables;
  push_scope();
  set_variable("CC", "inner", origin_automatic, false);
  EXPECT_EQ(value_of("CC"), "inner");
  // A name the pushed scope doesn't bind is looked up further out, in the target's table.
  EXPECT_EQ(value_of("@"), "t0");
  pop_scope();
  EXPECT_EQ(value_of("CC"), "cc");
  current_scope = &global_scope;
}

TEST_F(VariableTest, FileScopesCutACycleAboveTheFile) {
  file_record file, a, b;
  file.needed_by = &a;
  a.needed_by = &b;
  b.needed_by = &a;
  init_file_scopes(&file);
  int links = 0;
  for (scope_link* l = file.variables; l != nullptr && links < 10; l = l->next) ++links;
  // The cycle lies between a and b, above the file, so watching only for a return to the starting
  // file would never stop. The chain is cut where b would lead back to a, and b goes on to the
  // global scope.
  EXPECT_EQ(links, 4);  // file, a, b, global
}

TEST_F(VariableTest, MergeScopeChains) {
  file_record destination, source;
  // A nullptr source changes nothing; in particular no table is made for the destination.
  merge_scope_chains(&destination, nullptr);
  EXPECT_EQ(destination.variables, nullptr);
  init_file_scopes(&source);
  set_variable_for_file("s", "1", origin_automatic, true, &source);
  merge_scope_chains(&destination, source.variables);
  // A destination without a scope takes the source's link itself, so from here on both files share
  // one table.
  EXPECT_EQ(destination.variables, source.variables);

  file_record other;
  init_file_scopes(&other);
  set_variable_for_file("s", "other", origin_automatic, true, &other);
  set_variable_for_file("o", "2", origin_automatic, true, &other);
  // The destination's own "s" wins over the incoming one, while "o" is new and comes in. The
  // record is moved, not copied: looked up from the source's link, "o" is gone.
  merge_scope_chains(&destination, other.variables);
  current_scope = destination.variables;
  EXPECT_EQ(value_of("s"), "1");
  EXPECT_EQ(value_of("o"), "2");
  current_scope = other.variables;
  EXPECT_EQ(value_of("o"), "<undefined>");
  current_scope = &global_scope;
}

TEST_F(VariableTest, MergeComparesNamesAsFileNames) {
  // With this trait on, the merge treats "X" as a name the destination already has, as "x", and
  // leaves it behind. Lookups stay case-sensitive, so "X" isn't found in the destination.
  traits.file_names_ignore_case = true;
  file_record destination, source;
  init_file_scopes(&destination);
  init_file_scopes(&source);
  set_variable_for_file("x", "d", origin_automatic, true, &destination);
  set_variable_for_file("X", "s", origin_automatic, true, &source);
  merge_scope_chains(&destination, source.variables);
  current_scope = destination.variables;
  EXPECT_EQ(value_of("X"), "<undefined>");
  current_scope = &global_scope;
}

struct print_case {
  const char* name;
  const char* value;
  bool recursive;
  variable_origin origin;
  const char* expected;
};

TEST_F(VariableTest, PrintedEntries) {
  // The listing is meant to read as makefile text: in a one-line simple value each "$" is doubled,
  // so "$$y" prints as "$$$$y", while a recursive value is printed as it stands. A value of blanks
  // only is wrapped in $(subst ,,...) to keep them visible, and a recursive value with a newline
  // becomes a define block.
  const print_case cases[] = {
      {"x", "$$y", false, origin_file, "# makefile\nx := $$$$y\n"},
      {"x", "$y", false, origin_file, "# makefile\nx := $$y\n"},
      {"x", "$(y)", true, origin_environment, "# environment\nx = $(y)\n"},
      {"x", "  ", false, origin_command_line, "# command line\nx := $(subst ,,  )\n"},
      {"x", "\t", true, origin_default, "# default\nx = $(subst ,,\t)\n"},
      {"x", "", true, origin_env_override, "# environment under -e\nx = \n"},
      {"x", "a\nb", true, origin_override, "# `override' directive\ndefine x\na\nb\nendef\n"},
      {"x", "a\nb", false, origin_automatic, "# automatic\nx := a\nb\n"},
  };
  for (const print_case& c : cases) {
    reset_variables();
    set_variable(c.name, c.value, c.origin, c.recursive);
    // One variable in 523 buckets averages about 0.002, printed as 0.0.
    std::string expected = std::string("\n# Variables\n\n") + c.expected +
                           "# 1 variables in 523 hash buckets.\n"
                           "# average of 0.0 variables per bucket, max 1 in one bucket.\n";
    EXPECT_EQ(listing(print_variables_section), expected) << c.value;
  }
}

// Each definition or change of a followed variable in the global table moves
// its count, and only its own; other names and other tables move none.
TEST_F(VariableTest, FollowedVariablesCountTheirChanges) {
  auto counts = [] {
    return std::vector<std::uint64_t>{followed_variable_changes(followed_variable::recipe_prefix),
                                      followed_variable_changes(followed_variable::default_goal)};
  };
  // The checks compare with the counts at the start, as the counts only go up and emptying the
  // table doesn't set them back.
  std::vector<std::uint64_t> before = counts();
  // None of these may count: a longer name, a name without its dot, and the right name in a
  // target's own table.
  set_variable(".RECIPEPREFIX_X", ">", origin_file, false);
  set_variable("RECIPEPREFIX", ">", origin_file, false);
  set_variable_for_file(".RECIPEPREFIX", ">", origin_file, false, enter_file_record("t"));
  EXPECT_EQ(counts(), before);
  parse_assignment("Makefile", 1, ".RECIPEPREFIX = >", origin_file);
  EXPECT_EQ(counts(), (std::vector<std::uint64_t>{before[0] + 1, before[1]}));
  // Both appends count, the first as the definition and the second as a change, so default_goal
  // moves by two and recipe_prefix not at all.
  parse_assignment("Makefile", 2, ".DEFAULT_GOAL += all", origin_file);
  parse_assignment("Makefile", 3, ".DEFAULT_GOAL += more", origin_file);
  EXPECT_EQ(counts(), (std::vector<std::uint64_t>{before[0] + 1, before[1] + 2}));
  // Emptying the table changes both variables, so each count moves by one more.
  reset_variables();
  EXPECT_EQ(counts(), (std::vector<std::uint64_t>{before[0] + 2, before[1] + 3}));
}

TEST_F(VariableTest, PrintedSummaries) {
  EXPECT_EQ(listing(print_variables_section), "\n# Variables\n\n# No variables.\n");
  // 47 variables in 523 buckets average 0.0899, which rounds to 0.1. The largest bucket depends on
  // how the hash spreads the names, so the match stops before that number.
  for (int i = 0; i < 47; ++i) set_variable("v" + std::to_string(i), "", origin_file, true);
  std::string text = listing(print_variables_section);
  EXPECT_NE(text.find("# 47 variables in 523 hash buckets.\n"
                      "# average of 0.1 variables per bucket, max "),
            std::string::npos);
}

TEST_F(VariableTest, PrintedInBucketOrderNewestFirst) {
  // "a" and "A" share a bucket; "b" is in an earlier one.
  set_variable("a", "1", origin_file, true);
  set_variable("b", "2", origin_file, true);
  set_variable("A", "3", origin_file, true);
  unsigned bucket_a = name_hash("a") % 523, bucket_b = name_hash("b") % 523;
  // The expected text lists "b" first, which holds only while its bucket comes before the shared
  // one; this fails with a clear cause if the hash changes. Within the shared bucket "A" comes
  // first because it was defined later.
  ASSERT_LT(bucket_b, bucket_a);
  EXPECT_EQ(listing(print_variables_section),
            "\n# Variables\n\n"
            "# makefile\nb = 2\n# makefile\nA = 3\n# makefile\na = 1\n"
            "# 3 variables in 523 hash buckets.\n"
            "# average of 0.0 variables per bucket, max 2 in one bucket.\n");
}

TEST_F(VariableTest, PrintedTargetVariables) {
  file_record file;
  init_file_scopes(&file);
  set_variable_for_file("@", "t", origin_automatic, true, &file);
  ::testing::internal::CaptureStdout();
  print_target_variables(&file);
  // Each line is a makefile comment here, the definition too, and the summary counts the file's
  // own 23 buckets, not the global 523.
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "# automatic\n# @ = t\n"
            "# 1 variables in 23 hash buckets.\n"
            "# average of 0.0 variables per bucket, max 1 in one bucket.\n");
}

TEST_F(VariableTest, OriginFunctionWords) {
  // These are the words makefiles compare against, and they differ from the listing's: "file"
  // where the listing prints "makefile", "environment override" where it prints "environment under
  // -e".
  const std::pair<variable_origin, const char*> cases[] = {
      {origin_default, "default"},       {origin_environment, "environment"},
      {origin_file, "file"},             {origin_env_override, "environment override"},
      {origin_command_line, "command line"}, {origin_override, "override"},
      {origin_automatic, "automatic"},
  };
  for (const auto& [origin, word] : cases) EXPECT_STREQ(origin_function_word(origin), word);
}

TEST_F(VariableTest, ManyVariablesStayFindable) {
  // About ten records per global bucket, so lookups have to tell many names in one bucket apart;
  // every 97th is then checked.
  for (int i = 0; i < 5000; ++i) set_variable("n" + std::to_string(i), std::to_string(i), origin_file, false);
  for (int i = 0; i < 5000; i += 97) EXPECT_EQ(value_of(("n" + std::to_string(i)).c_str()), std::to_string(i));
  EXPECT_EQ(find_variable("n5000"), nullptr);
  reset_variables();
  // After the reset no lookup path may still lead to an old record, whether through the buckets or
  // an index beside them.
  EXPECT_EQ(find_variable("n1"), nullptr);
}

TEST_F(VariableTest, RemovedGlobalVariablesAreGoneFromLookupsAndTheListing) {
  set_variable("GONE", "1", origin_default, true);
  set_variable("KEPT", "2", origin_file, true);
  remove_global_variable("GONE");
  // Removing a name that was never defined does nothing.
  remove_global_variable("NEVER_DEFINED");
  EXPECT_EQ(find_variable("GONE"), nullptr);
  EXPECT_EQ(value_of("KEPT"), "2");
  EXPECT_EQ(listing(print_variables_section).find("GONE"), std::string::npos);
  // The name is free again after the removal, and a new definition is found like any other.
  set_variable("GONE", "3", origin_file, true);
  EXPECT_EQ(value_of("GONE"), "3");
}

TEST_F(VariableTest, RemovingAVariableWhileItIsExpandedKeepsItsRecord) {
  variable_record* busy = set_variable("BUSY", "text", origin_file, true);
  // Marks the record as read by an expansion, so that the removal takes it out of the table but
  // may not free it.
  busy->expanding = true;
  remove_global_variable("BUSY");
  EXPECT_EQ(find_variable("BUSY"), nullptr);
  EXPECT_EQ(busy->value, "text");  // still readable by the expansion that holds it
}

TEST_F(VariableTest, VariableNamesAreListedWhenLookedUp) {
  variable_record* names = set_variable(".VARIABLES", "", origin_default, false);
  names->lists_variable_names = true;
  set_variable("ONE", "1", origin_file, true);
  EXPECT_EQ(value_of(".VARIABLES"), ".VARIABLES ONE");
  // The value is made anew by each lookup, so a variable defined after the first one shows up in
  // the next, also when the lookup starts in a pushed scope.
  set_variable("TWO", "2", origin_file, true);
  push_scope();
  std::string seen = value_of(".VARIABLES");
  pop_scope();
  EXPECT_NE(seen.find("TWO"), std::string::npos);
  // Only the presence of TWO and the total length are checked, so the order of the names may vary
  // with their buckets.
  EXPECT_EQ(seen.size(), std::string(".VARIABLES ONE TWO").size());
  // A makefile definition ends the record's default origin, and with it the listing: the value
  // stays "own" however many variables follow.
  set_variable(".VARIABLES", "own", origin_file, false);
  set_variable("THREE", "3", origin_file, true);
  EXPECT_EQ(value_of(".VARIABLES"), "own");
}

}  // namespace
