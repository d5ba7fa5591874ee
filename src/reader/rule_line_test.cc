// Unit tests of rule lines and name lists: splitting, "./" stripping,
// archive-member groups, "~" expansion, parsing and recording rules, and the
// default-goal choice.
#include "reader/rule_line.h"
#include "targets/name_list.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "driver/driver.h"
#include "driver/run_state_test.h"
#include "platform/platform.h"
#include "reader/builtin_rules.h"
#include "reader/special_variables.h"
#include "support/settings.h"
#include "targets/command_block.h"
#include "targets/file.h"
#include "targets/rule.h"
#include "variables/variable.h"

namespace {

class RuleLineTest : public run_state_test {};

std::vector<std::string> split(std::string text, char stop = '\0', bool strip = true) {
  std::size_t cursor = 0;
  return split_name_list(text, cursor, stop, strip);
}

// Follows next until null, so a null chain gives an empty vector, and the names come out in chain
// order, which makes the comparisons below check the order of links too.
std::vector<std::string> dep_names(const dep_link* d) {
  std::vector<std::string> out;
  for (; d != nullptr; d = d->next) out.push_back(dep_link_name(d));
  return out;
}

// A rule line read as the reader reads one, which may choose the default goal.
void read_rule(std::string text, const char* commands = nullptr, unsigned line = 1) {
  pending_rule rule;
  parse_rule_line(std::move(text), rule, "Makefile", line);
  // The goal has to be considered while rule still holds its targets: store_rule empties the rule,
  // and afterwards there would be no first target to choose.
  consider_default_goal(rule);
  if (commands != nullptr) {
    rule.commands = commands;
    rule.commands_line = line;
  }
  store_rule(rule, "Makefile", line);
}

using names = std::vector<std::string>;

TEST_F(RuleLineTest, SplittingTable) {
  struct row {
    const char* text;
    names expected;
  };
  const row rows[] = {
      {"  a  b\tc ", {"a", "b", "c"}},
      {"./a .//b ./ ././c", {"a", "b", "./", "c"}},
      {".///", {"./"}},
      {"a\\ b c\\\\ d", {"a b", "c\\", "d"}},
      {"lib(a.o b.o c.o)", {"lib(a.o)", "lib(b.o)", "lib(c.o)"}},
      {"lib( a.o )", {"lib(a.o)"}},
      {"lib(a.o) x lib(b.o", {"lib(a.o)", "x", "lib(b.o"}},
      {"(a b)", {"(a", "b)"}},
      {"a b)", {"a", "b)"}},
      {"x lib(a.o b.o) y", {"x", "lib(a.o)", "lib(b.o)", "y"}},
      {"lib(a.o b.o) c.o)", {"lib(a.o)", "lib(b.o))", "lib(c.o)"}},
      {"lib( ) b)", {"lib(b)"}},
      {"one(a b) two(c d)", {"one(a)", "one(b)", "two(c)", "two(d)"}},
      {"(x lib(a b) c)", {"(x", "lib(a)", "lib(b))", "lib(c)"}},
  };
  for (const row& r : rows) EXPECT_EQ(split(r.text), r.expected) << r.text;
}

TEST_F(RuleLineTest, SplittingStopsAtTheStopCharacter) {
  // The text is a b\:c: d. The quoted colon loses its backslash and stays in the name, and the
  // cursor is left on the unquoted colon rather than past it, so the caller can see what ended the
  // list.
  std::string text = "a b\\:c: d";
  std::size_t cursor = 0;
  EXPECT_EQ(split_name_list(text, cursor, ':', true), (names{"a", "b:c"}));
  ASSERT_LT(cursor, text.size());
  EXPECT_EQ(text.substr(cursor), ": d");
  EXPECT_EQ(split("./x", '\0', false), (names{"./x"}));
}

// The expansion of a "~" name, or "(none)".
std::string tilde(std::string_view name) {
  std::string result;
  // The return value decides between the two, so result is not looked at when the expansion fails.
  return expand_tilde(name, result) ? result : "(none)";
}

TEST_F(RuleLineTest, TildeExpansion) {
  // The bare "~" forms follow this variable, while "~root" names a user and ignores it: its home
  // is expected to be /root, not something below /home/someone.
  set_variable("HOME", "/home/someone", origin_file, false);
  const std::pair<const char*, const char*> table[] = {
      {"~/x", "/home/someone/x"}, {"~", "/home/someone"},      {"~root/y", "/root/y"},
      {"~root", "/root"},         {"~no-such-user-here/x", "(none)"},
  };
  for (const auto& [name, expected] : table) EXPECT_EQ(tilde(name), expected) << name;
  // A name whose user is unknown stays in the list as written instead of being dropped, and does
  // not stop the next name from being expanded.
  EXPECT_EQ(expand_name_wildcards({"~no-such-user-here/x", "~/z"}),
            (names{"~no-such-user-here/x", "/home/someone/z"}));
}

// A user database of two users: the one running the program and "alice".
class two_user_platform : public platform_layer {
 public:
  // An empty user stands for the one running the program. For an unknown user the result is false
  // and home is left untouched.
  bool user_home_directory(const std::string& user, std::string& home) override {
    if (user.empty())
      home = "/home/me";
    else if (user == "alice")
      home = "/users/alice";
    else
      return false;
    return true;
  }
};

TEST_F(RuleLineTest, TildeWithoutHomeAsksTheUserDatabase) {
  two_user_platform fake;
  // The platform layer now points at a local object, so it must be reset before this function
  // returns.
  set_platform(&fake);
  const char* saved = std::getenv("HOME");
  // The text is copied because the pointer from getenv need not stay valid once the environment is
  // changed below.
  std::string saved_home = saved != nullptr ? saved : "";
  unsetenv("HOME");
  EXPECT_EQ(tilde("~/x"), "/home/me/x");
  EXPECT_EQ(tilde("~alice/y"), "/users/alice/y");
  EXPECT_EQ(tilde("~bob/y"), "(none)");
  // With HOME back in the environment, the answer changes from the database's /home/me to
  // /from/env, so the environment comes before the user database.
  setenv("HOME", "/from/env", 1);
  EXPECT_EQ(tilde("~"), "/from/env");
  // Tells an unset HOME from an empty one, so that later tests find the environment as it was.
  if (saved != nullptr)
    setenv("HOME", saved_home.c_str(), 1);
  else
    unsetenv("HOME");
  set_platform(nullptr);
}

// Rules without commands append, rules with commands go in front, whatever
// else changed the chain in between.
TEST_F(RuleLineTest, DependencyOrderOverManyRules) {
  // The chain of x grows as a; a b; c a b (the rule with commands goes in front); c a b d e; and
  // at last f at the end. The last rule gives the same f to y, where it is the sole dependency.
  read_rule("x: a");
  read_rule("x: b");
  read_rule("x: c", "\tone\n");
  read_rule("x: d e");
  read_rule("y x: f");
  file_record* x = find_file_record("x");
  EXPECT_EQ(dep_names(x->deps), (names{"c", "a", "b", "d", "e", "f"}));
  // Replaces the chain without store_rule knowing. An end it remembered from the rules above would
  // now be a freed link, so the next rule has to find the new end, g, for h to follow it.
  free_dep_chain(x->deps);
  x->deps = new_dep_link("g");
  read_rule("x: h");
  EXPECT_EQ(dep_names(x->deps), (names{"g", "h"}));
  // Here the remembered end, h, is still in the chain but no longer last. Linking j straight after
  // h would lose i.
  x->deps->next->next = new_dep_link("i");
  read_rule("x: j");
  EXPECT_EQ(dep_names(x->deps), (names{"g", "h", "i", "j"}));
  EXPECT_EQ(dep_names(find_file_record("y")->deps), (names{"f"}));
}

TEST_F(RuleLineTest, ParsingDoubleColonAndStaticPattern) {
  pending_rule rule;
  parse_rule_line("a b:: c d", rule, "Makefile", 1);
  EXPECT_EQ(rule.targets, (names{"a", "b"}));
  EXPECT_TRUE(rule.double_colon);
  EXPECT_FALSE(rule.has_target_pattern);
  EXPECT_EQ(dep_names(rule.deps), (names{"c", "d"}));
  pending_rule stat;
  parse_rule_line("x.o y.o: lib%.o: %.c ./h", stat, "Makefile", 1);
  EXPECT_TRUE(stat.has_target_pattern);
  EXPECT_EQ(stat.target_pattern, "lib%.o");
  // The index of the "%" within the pattern: "lib" fills 0 to 2, so it is 3.
  EXPECT_EQ(stat.pattern_percent, 3u);
  EXPECT_EQ(dep_names(stat.deps), (names{"%.c", "h"}));
}

// An unquoted "&" right before the colon, after some target, groups the
// targets; anywhere else it belongs to a name.
TEST_F(RuleLineTest, ParsingGroupedTargets) {
  struct row {
    const char* text;
    names targets;
    bool grouped;
  };
  // In the fifth text, a b\&: c, the quoted "&" keeps its backslash in the target name, unlike a
  // quoted colon, which loses it. In the third, the blank before the colon turns "&" into a third
  // target.
  const row rows[] = {
      {"a b &: c", {"a", "b"}, true},
      {"a b&: c", {"a", "b"}, true},
      {"a b & : c", {"a", "b", "&"}, false},
      {"&: c", {"&"}, false},
      {"a b\\&: c", {"a", "b\\&"}, false},
      {"a&b: c", {"a&b"}, false},
      {"a b: c &", {"a", "b"}, false},
  };
  for (const row& r : rows) {
    pending_rule rule;
    parse_rule_line(r.text, rule, "Makefile", 1);
    EXPECT_EQ(rule.targets, r.targets) << r.text;
    EXPECT_EQ(rule.grouped, r.grouped) << r.text;
  }
}

// A plain text split at blanks gives the names (and links) the general
// split and expansion give; a text with a character that needs more is not
// plain, and a ".WAIT" among plain prerequisites sends them the general way.
TEST_F(RuleLineTest, PlainNameListsSplitAsTheGeneralWay) {
  const char* plain_texts[] = {"", "  a  b\tc ", "./a .//b ./ x/./y", "a.o: b.c h.h", "a&b %.o ::",
                               "t: a .WAIT b", "obj/d00/f0000.o: src/d00/f0000.c include/h04.h"};
  for (const char* text : plain_texts) {
    std::string copy = text;
    ASSERT_TRUE(is_plain_name_text(copy, 0)) << text;
    std::size_t plain_cursor = 0;
    std::size_t general_cursor = 0;
    // Both ways must agree on the names and, below, on the cursor, since a caller goes on parsing
    // from where the list ended.
    EXPECT_EQ(split_plain_name_list(copy, plain_cursor, ':'), split(text, ':')) << text;
    std::string general = text;
    // Run for the cursor it leaves; the names were compared just above.
    expand_name_wildcards(split_name_list(general, general_cursor, ':', true));
    EXPECT_EQ(plain_cursor, general_cursor) << text;
    dep_link* chain = nullptr;
    // May refuse a plain text, but then the text must hold ".WAIT", or the test fails. No stop
    // character is given, so a colon here is part of a name: "a.o: b.c h.h" gives "a.o:", "b.c"
    // and "h.h".
    if (plain_prerequisite_chain(copy, 0, chain)) {
      EXPECT_EQ(dep_names(chain), dep_names(prerequisite_chain(split(text)))) << text;
    } else {
      EXPECT_NE(copy.find(".WAIT"), std::string::npos) << text;
    }
  }
  const char* general_texts[] = {"a\\ b", "*.c", "a?", "[ab]", "lib(a.o b.o)", "x)", "~/a", "a | b"};
  for (const char* text : general_texts) EXPECT_FALSE(is_plain_name_text(text, 0)) << text;
  // The explicit length of 3 keeps the null character inside the string; built from the pointer
  // alone, it would end after "a" and be plain.
  EXPECT_FALSE(is_plain_name_text(std::string("a\0b", 3), 0));
  // The check begins at index 3, the blank after "*.c", so the "*" before it does not count.
  EXPECT_TRUE(is_plain_name_text("*.c d", 3));
}

std::vector<std::string> sibling_names(const char* target) {
  std::vector<std::string> out;
  for (const dep_link* d = sibling_targets(find_file_record(target)); d != nullptr; d = d->next)
    out.push_back(dep_link_name(d));
  return out;
}

TEST_F(RuleLineTest, GroupedTargetsListEachOtherOnlyWithCommands) {
  // The repeated a is listed once, and no target appears among its own siblings.
  read_rule("a b a c &: s", "\tgen\n");
  EXPECT_EQ(sibling_names("a"), (names{"b", "c"}));
  EXPECT_EQ(sibling_names("b"), (names{"a", "c"}));
  EXPECT_EQ(sibling_names("c"), (names{"a", "b"}));
  EXPECT_EQ(dep_names(find_file_record("c")->deps), (names{"s"}));
  read_rule("x y &: s");
  EXPECT_EQ(sibling_targets(find_file_record("x")), nullptr);
  read_rule("p q &: s", "\tone\n");
  // New commands for p replace its group instead of joining the two: q is gone from its siblings
  // and r is there alone.
  read_rule("p r &: s", "\ttwo\n");
  EXPECT_EQ(sibling_names("p"), (names{"r"}));
}

// ".WAIT" and "|" give no link; each marks the links after it.
TEST_F(RuleLineTest, WaitAndBarMarkTheLinksAfterThem) {
  pending_rule rule;
  // A ".WAIT" marks just the next link, so b waits and c does not, and two in a row act as one.
  // The mark also survives the "|", so d is both waited for and order-only. The "|" holds to the
  // end of the list, which is why e is order-only too.
  parse_rule_line("t: a .WAIT b c .WAIT .WAIT | d .WAIT e", rule, "Makefile", 1);
  EXPECT_EQ(dep_names(rule.deps), (names{"a", "b", "c", "d", "e"}));
  std::vector<int> waits, order_only;
  for (const dep_link* d = rule.deps; d != nullptr; d = d->next) {
    waits.push_back(d->wait_before);
    order_only.push_back(d->order_only);
  }
  EXPECT_EQ(waits, (std::vector<int>{0, 1, 0, 1, 1}));
  EXPECT_EQ(order_only, (std::vector<int>{0, 0, 0, 1, 1}));
}

TEST_F(RuleLineTest, StaticPatternColonFollowsTheDriveLetterTrait) {
  pending_rule plain;
  parse_rule_line("a.o: %.o:%.c", plain, "Makefile", 1);
  EXPECT_TRUE(plain.has_target_pattern);
  pending_rule quoted;
  parse_rule_line("a.o: x\\:y", quoted, "Makefile", 1);
  EXPECT_FALSE(quoted.has_target_pattern);
  // From here a colon separates only when a blank, the end, ":" or ";" follows it. The colon in
  // "c:/src/a.c" is followed by "/" and stays in the name, whereas "%.o:%.c" above was split
  // without a blank.
  traits.names_have_drive_letters = true;
  pending_rule drive;
  parse_rule_line("a.o: c:/src/a.c", drive, "Makefile", 1);
  EXPECT_FALSE(drive.has_target_pattern);
  EXPECT_EQ(dep_names(drive.deps), (names{"c:/src/a.c"}));
  pending_rule spaced;
  parse_rule_line("c:/a.o: c:/%.o: %.c", spaced, "Makefile", 1);
  EXPECT_EQ(spaced.targets, (names{"c:/a.o"}));
  EXPECT_TRUE(spaced.has_target_pattern);
  EXPECT_EQ(spaced.target_pattern, "c:/%.o");
}

TEST_F(RuleLineTest, DependencyOrderFollowsCommands) {
  read_rule("x: a");
  read_rule("x: b");
  read_rule("y: a");
  read_rule("y: b", "\tcmd\n");
  EXPECT_EQ(dep_names(find_file_record("x")->deps), (names{"a", "b"}));
  EXPECT_EQ(dep_names(find_file_record("y")->deps), (names{"b", "a"}));
}

TEST_F(RuleLineTest, TargetsShareOneBlockAndGetTheirOwnLinks) {
  read_rule("a b: c", "\tcmd\n", 4);
  file_record* a = find_file_record("a");
  file_record* b = find_file_record("b");
  ASSERT_NE(a->commands, nullptr);
  EXPECT_EQ(a->commands, b->commands);
  EXPECT_EQ(a->commands->position.line, 4u);
  // The command block is shared but the links are not, so a later rule that extends the chain of a
  // leaves b as it was.
  EXPECT_NE(a->deps, b->deps);
  EXPECT_EQ(dep_names(b->deps), (names{"c"}));
  EXPECT_TRUE(a->is_target);
}

TEST_F(RuleLineTest, StaticPatternStems) {
  read_rule("foo.o bar.x: %.o: %.c %.h");
  EXPECT_EQ(dep_names(find_file_record("foo.o")->deps), (names{"foo.c", "foo.h"}));
  EXPECT_EQ(find_file_record("foo.o")->stem, "foo");
  // The name does not match "%.o", so it gets no dependencies from the rule, and its stem is the
  // whole name. For foo.o the stem "foo" replaces the "%" in each prerequisite.
  EXPECT_EQ(find_file_record("bar.x")->deps, nullptr);
  EXPECT_EQ(find_file_record("bar.x")->stem, "bar.x");
}

TEST_F(RuleLineTest, DoubleColonEntriesFormAChain) {
  read_rule("x:: a", "\tone\n");
  read_rule("x:: b", "\ttwo\n");
  file_record* head = find_file_record("x");
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(double_colon_head(head), head);
  ASSERT_NE(next_double_colon(head), nullptr);
  // Looking up the name gives the first entry, which is its own head; the second is reached
  // through the chain and leads back to that head.
  EXPECT_EQ(double_colon_head(next_double_colon(head)), head);
  EXPECT_EQ(dep_names(next_double_colon(head)->deps), (names{"b"}));
}

TEST_F(RuleLineTest, PatternRulesGoToThePatternList) {
  // One rule with both kinds of target is divided: "%.o" goes to the pattern list, while a.o
  // becomes a file whose dependency is literally "%.c", since no static pattern gives it a stem.
  read_rule("a.o %.o: %.c", "\tcc\n");
  ASSERT_NE(pattern_rules, nullptr);
  EXPECT_EQ(pattern_rules->targets, (names{"%.o"}));
  EXPECT_EQ(dep_names(pattern_rules->deps), (names{"%.c"}));
  EXPECT_EQ(dep_names(find_file_record("a.o")->deps), (names{"%.c"}));
  read_rule("%.y:: %.z");
  EXPECT_TRUE(last_pattern_rule->terminal);
  EXPECT_EQ(default_goal_name(), "a.o");
}

TEST_F(RuleLineTest, DefaultGoalSkipsSuffixNames) {
  suffixes_file = enter_file_record(".SUFFIXES");
  // With these suffixes "yx", "xx" and ".c.c" are each two suffixes joined, and "x" is one alone.
  // The goal stays empty after each skipped name, so every name in the loop is tried under the
  // same conditions.
  suffixes_file->deps = names_to_dep_chain({"x", "y", ".c"});
  const char* skipped[] = {".hidden", "x", "yx", "xx", ".c.c", "%.o"};
  for (const char* name : skipped) {
    read_rule(std::string(name) + ":");
    EXPECT_EQ(default_goal_name(), "") << name;
  }
  read_rule("dir/.x:");
  EXPECT_EQ(default_goal_name(), "dir/.x");
  read_rule("later:");
  EXPECT_EQ(default_goal_name(), "dir/.x");
}

// The choice shows in .DEFAULT_GOAL; emptied, the next rule chooses again;
// set by the makefile, it keeps the rules from choosing.
TEST_F(RuleLineTest, DefaultGoalVariableFollowsTheChoice) {
  EXPECT_EQ(find_global_variable(".DEFAULT_GOAL"), nullptr);
  read_rule("first:");
  ASSERT_NE(find_global_variable(".DEFAULT_GOAL"), nullptr);
  EXPECT_EQ(find_global_variable(".DEFAULT_GOAL")->value, "first");
  EXPECT_EQ(find_global_variable(".DEFAULT_GOAL")->origin, origin_file);
  // A value of blanks counts as no goal, so the next rule chooses. The choice is stored with the
  // higher of the two origins, here the override's, so that the existing override does not outrank
  // it.
  set_variable(".DEFAULT_GOAL", " ", origin_override, false);
  read_rule("second:");
  EXPECT_EQ(find_global_variable(".DEFAULT_GOAL")->value, "second");
  // The stored text is not blank, so it counts as a goal although LATER has no value yet, and
  // "third" is not chosen.
  set_variable(".DEFAULT_GOAL", "$(LATER)", origin_override, true);
  read_rule("third:");
  EXPECT_EQ(find_global_variable(".DEFAULT_GOAL")->value, "$(LATER)");
  set_variable("LATER", "./named later", origin_file, false);
  // The expansion is "./named later"; its first word is taken as it stands, with the "./" kept.
  EXPECT_EQ(default_goal_name(), "./named");
}

// The reader chooses the default goal as it reads a rule line (unless its
// makefile may not set it); storing the rule does not.
TEST_F(RuleLineTest, StoringARuleChoosesNoDefaultGoal) {
  pending_rule rule;
  parse_rule_line("a: b", rule, "Makefile", 1);
  store_rule(rule, "Makefile", 1);
  EXPECT_EQ(default_goal_name(), "");
  EXPECT_FALSE(rule.pending());
}

TEST_F(RuleLineTest, SpecialTargetsDefaultAndSuffixes) {
  dot_default_file = enter_file_record(".DEFAULT");
  read_rule(".DEFAULT:", "\techo\n");
  EXPECT_NE(dot_default_file->commands, nullptr);
  // Unlike an ordinary target, .DEFAULT without commands loses those it had.
  read_rule(".DEFAULT:");
  EXPECT_EQ(dot_default_file->commands, nullptr);
  install_suffix_list();
  ASSERT_NE(suffixes_file->deps, nullptr);
  // An empty prerequisite list clears the suffixes, so the following rule starts from nothing and
  // leaves exactly .c and .o.
  read_rule(".SUFFIXES:");
  EXPECT_EQ(suffixes_file->deps, nullptr);
  read_rule(".SUFFIXES: .c .o");
  EXPECT_EQ(dep_names(suffixes_file->deps), (names{".c", ".o"}));
}

TEST_F(RuleLineTest, BuiltinCommandsAreReplacedSilently) {
  install_suffix_list();
  install_builtin_suffix_rules();
  command_block* builtin = find_file_record(".c.o")->commands;
  // Without this check a null here would let the last comparison pass without anything having been
  // replaced.
  ASSERT_NE(builtin, nullptr);
  ::testing::internal::CaptureStderr();
  read_rule(".c.o:", "\tmine\n");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(find_file_record(".c.o")->commands, builtin);
}

TEST_F(RuleLineTest, OverridingWarningsCarryTheBlockPositions) {
  read_rule("x: a", "\tone\n", 2);
  ::testing::internal::CaptureStderr();
  read_rule("x: b", "\ttwo\n", 9);
  // The first warning carries the line of the new block, 9, and the second that of the block it
  // replaces, 2; both come from the commands_line stored with each rule.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(),
            "Makefile:9: warning: overriding commands for target `x'\n"
            "Makefile:2: warning: ignoring old commands for target `x'\n");
}

}  // namespace
