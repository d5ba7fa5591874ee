// Unit tests of the pattern-rule list: duplicates with and without replace,
// unlinking, suffix-rule conversion, measuring and the listing's summary.
#include "targets/rule.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run_state_test.h"
#include "platform/platform.h"
#include "reader/builtin_rules.h"
#include "support/settings.h"
#include "targets/command_block.h"
#include "targets/file.h"
#include "targets/name_list.h"

namespace {

// Builds small rule lists through make_pattern_rule and checks the resulting global state. The
// helpers turn literal names into rules and turn the list back into strings, so one comparison
// covers contents, order and the terminal mark. The tests share pattern_rules, last_pattern_rule
// and the measured limits, and their expectations count on starting with an empty list. The limits
// are read only after measure_pattern_rules, which can also drop rules.
class PatternRuleTest : public run_state_test {};

dep_link* deps_of(std::vector<std::string> names) { return names_to_dep_chain(std::move(names)); }

// False means that an equal rule was already listed and replace was off. The empty percents list
// is padded with no_position, so make_pattern_rule finds each "%" itself.
bool add(std::string target, std::vector<std::string> deps, command_block* commands, bool replace,
         bool terminal = false) {
  std::vector<std::string> targets;
  targets.push_back(std::move(target));
  return make_pattern_rule(std::move(targets), {}, terminal, deps_of(std::move(deps)), commands,
                           replace);
}

std::vector<std::string> listed_rules() {
  std::vector<std::string> out;
  for (const pattern_rule* r = pattern_rules; r != nullptr; r = r->next) {
    // Each target brings its own trailing space, so a rule without dependencies reads "%.a :" and
    // ends at the colon.
    std::string text;
    for (const std::string& t : r->targets) text += t + " ";
    text += r->terminal ? "::" : ":";
    for (const dep_link* d = r->deps; d != nullptr; d = d->next) text += " " + d->name;
    out.push_back(text);
  }
  return out;
}

TEST_F(PatternRuleTest, TargetSuffixesFollowThePercent) {
  ASSERT_TRUE(add("lib%.o", {"%.c"}, nullptr, true));
  // "lib%.o" has six characters with its "%" at index 3, so the suffix starts at 4.
  EXPECT_EQ(pattern_rules->target_lengths[0], 6u);
  EXPECT_EQ(pattern_rules->target_suffixes[0], 4u);
  EXPECT_EQ(pattern_rules, last_pattern_rule);
}

TEST_F(PatternRuleTest, ReplaceMovesTheNewRuleToTheEnd) {
  command_block* first = new_command_block("Makefile", 1, "\tfirst\n");
  command_block* second = new_command_block("Makefile", 5, "\tsecond\n");
  ASSERT_TRUE(add("%.o", {"%.c"}, first, true));
  ASSERT_TRUE(add("%.x", {"%.y"}, nullptr, true));
  // Commands and the terminal mark play no part in the duplicate search, so this rule still
  // replaces the first; the old one is unlinked before the new one is appended.
  ASSERT_TRUE(add("%.o", {"%.c"}, second, true, true));
  EXPECT_EQ(listed_rules(), (std::vector<std::string>{"%.x : %.y", "%.o :: %.c"}));
  EXPECT_EQ(last_pattern_rule->commands, second);
}

TEST_F(PatternRuleTest, WithoutReplaceTheOldRuleStays) {
  command_block* first = new_command_block("Makefile", 1, "\tfirst\n");
  ASSERT_TRUE(add("%.o", {"%.c"}, first, true));
  EXPECT_FALSE(add("%.o", {"%.c"}, nullptr, false));
  // Sharing the target and first dependency only puts both rules under one filing key; the chains
  // must also end together to be duplicates.
  EXPECT_TRUE(add("%.o", {"%.c", "%.h"}, nullptr, false));
  EXPECT_TRUE(add("%.o", {}, nullptr, false));
  EXPECT_EQ(listed_rules(), (std::vector<std::string>{"%.o : %.c", "%.o : %.c %.h", "%.o :"}));
  EXPECT_EQ(pattern_rules->commands, first);
}

TEST_F(PatternRuleTest, DuplicateNamesCompareThroughTheCaseTrait) {
  ASSERT_TRUE(add("%.o", {"%.c"}, nullptr, false));
  // Both spellings share a folded key, yet same_file_name still tells them apart until the trait
  // is set.
  EXPECT_TRUE(add("%.O", {"%.C"}, nullptr, false));
  traits.file_names_ignore_case = true;
  EXPECT_FALSE(add("%.o", {"%.C"}, nullptr, false));
  EXPECT_EQ(listed_rules().size(), 2u);
}

bool add_targets(std::vector<std::string> targets, std::vector<std::string> deps, bool replace) {
  return make_pattern_rule(std::move(targets), {}, false, deps_of(std::move(deps)), nullptr,
                           replace);
}

// A rule of several targets duplicates the earliest rule whose targets are all
// one of its own; a rule of differing targets is never duplicated.
TEST_F(PatternRuleTest, DuplicatesOfSeveralTargets) {
  ASSERT_TRUE(add_targets({"%.b"}, {"%.c"}, true));
  ASSERT_TRUE(add_targets({"%.a", "%.a"}, {"%.c"}, true));
  ASSERT_TRUE(add_targets({"%.x", "%.y"}, {"%.c"}, true));
  // Rules with differing targets are not filed, so even an exact repeat is accepted.
  EXPECT_TRUE(add_targets({"%.x", "%.y"}, {"%.c"}, false));
  EXPECT_FALSE(add_targets({"%.a", "%.b"}, {"%.c"}, false));
  // Both "%.a %.a" and "%.b" match, but one addition removes one rule at most: the lowest added
  // count wins, so "%.b" goes although "%.a" is looked up first.
  ASSERT_TRUE(add_targets({"%.a", "%.b"}, {"%.c"}, true));
  EXPECT_EQ(listed_rules(), (std::vector<std::string>{"%.a %.a : %.c", "%.x %.y : %.c",
                                                       "%.x %.y : %.c", "%.a %.b : %.c"}));
  ASSERT_TRUE(add_targets({"%.a"}, {"%.c"}, true));
  EXPECT_EQ(listed_rules(), (std::vector<std::string>{"%.x %.y : %.c", "%.x %.y : %.c",
                                                       "%.a %.b : %.c", "%.a : %.c"}));
}

// A rule dropped at measurement is no longer found as a duplicate.
TEST_F(PatternRuleTest, DroppedRulesAreForgotten) {
  ASSERT_TRUE(add("%.x", {"/nonexistent-dir-for-test/%.y"}, nullptr, true));
  measure_pattern_rules();
  EXPECT_EQ(pattern_rules, nullptr);
  // With replace off, this succeeds only if measuring also took the dropped rule out of the
  // filing.
  EXPECT_TRUE(add("%.x", {"/nonexistent-dir-for-test/%.y"}, nullptr, false));
  EXPECT_EQ(listed_rules(), (std::vector<std::string>{"%.x : /nonexistent-dir-for-test/%.y"}));
}

TEST_F(PatternRuleTest, FreeingUnlinksHeadMiddleAndLast) {
  add("%.a", {}, nullptr, true);
  add("%.b", {}, nullptr, true);
  add("%.c", {}, nullptr, true);
  free_pattern_rule(pattern_rules->next, pattern_rules);
  EXPECT_EQ(listed_rules(), (std::vector<std::string>{"%.a :", "%.c :"}));
  // The former third rule is now second and last, so last_pattern_rule must fall back to the
  // predecessor passed here.
  free_pattern_rule(pattern_rules->next, pattern_rules);
  EXPECT_EQ(last_pattern_rule, pattern_rules);
  free_pattern_rule(pattern_rules, nullptr);
  EXPECT_EQ(pattern_rules, nullptr);
  EXPECT_EQ(last_pattern_rule, nullptr);
}

TEST_F(PatternRuleTest, ConvertingSuffixRules) {
  install_suffix_list();
  file_record* c_to_a = enter_file_record(".c.a");
  c_to_a->commands = new_command_block("Makefile", 2, "\tar\n");
  file_record* sh = enter_file_record(".sh");
  sh->commands = new_command_block(nullptr, 0, "cat");
  suffixes_file->deps = deps_of({".a", ".c", ".sh"});
  // ".c" yields its do-nothing rule, then two rules from ".c.a", because a target suffix ".a" also
  // gives the member form "(%.o)". ".sh" has commands of its own and so adds "% : %.sh".
  convert_suffix_rules();
  EXPECT_EQ(listed_rules(), (std::vector<std::string>{"%.a :", "%.c :", "(%.o) : %.c",
                                                       "%.a : %.c", "%.sh :", "% : %.sh"}));
}

TEST_F(PatternRuleTest, MeasuringDropsRulesWithAMissingAbsoluteDirectory) {
  // This rule is dropped, but its name length is recorded before the directory check and still
  // sets pattern_dep_length_limit.
  add("%.x", {"/nonexistent-dir-for-test/%.y"}, nullptr, true);
  // A missing relative directory only marks the link as changed; in "%/a.y" the "%" comes before
  // the slash, so there is no fixed directory to check.
  add("%.x", {"nodir-for-test/%.y", "%/a.y", "%.longer-name"}, nullptr, true);
  add("%.p", {"/%.q"}, nullptr, true);
  std::vector<std::string> targets = {"%.t", "%.u"};
  make_pattern_rule(targets, {}, false, nullptr, nullptr, true);
  measure_pattern_rules();
  EXPECT_EQ(num_pattern_rules, 3u);
  EXPECT_EQ(pattern_target_limit, 2u);
  EXPECT_EQ(pattern_dep_limit, 3u);
  EXPECT_EQ(pattern_dep_length_limit, std::string("/nonexistent-dir-for-test/%.y").size());
  const dep_link* d = pattern_rules->deps;
  EXPECT_EQ(d->changed, 1);
  EXPECT_EQ(d->next->changed, 0);
  EXPECT_EQ(pattern_rules->next->deps->changed, 0);
}

TEST_F(PatternRuleTest, SummaryOfTheListing) {
  for (int i = 0; i < 40; ++i) add("%." + std::to_string(i), {}, nullptr, true, i < 4);
  // Measuring sets num_pattern_rules to 40, which turns on the listing's own count check.
  measure_pattern_rules();
  ::testing::internal::CaptureStdout();
  print_pattern_rules();
  std::string out = ::testing::internal::GetCapturedStdout();
  EXPECT_NE(out.find("\n%.0::\n"), std::string::npos);
  EXPECT_NE(out.find("\n%.39:\n"), std::string::npos);
  EXPECT_TRUE(out.ends_with("\n\n# 40 implicit rules, 4 (10.0%) terminal.\n")) << out;
}

TEST_F(PatternRuleTest, EmptyListing) {
  ::testing::internal::CaptureStdout();
  // An empty list takes a branch of its own, which keeps the percentage from dividing by zero.
  print_pattern_rules();
  EXPECT_EQ(::testing::internal::GetCapturedStdout(),
            "\n# Implicit Rules\n\n# No implicit rules.\n");
}

}  // namespace
