// Tests of the implicit rule search on hand-built pattern rules in a
// temporary directory: matching, directory stripping, intermediate chains,
// suffix-only and terminal rules, siblings, impossible names, archive
// members, search paths and the trace.
#include "targets/implicit.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "driver/run_state_test.h"
#include "platform/platform.h"
#include "support/settings.h"
#include "targets/command_block.h"
#include "targets/dir_cache.h"
#include "targets/file.h"
#include "targets/rule.h"
#include "targets/scratch_tree_test.h"
#include "targets/vpath.h"

namespace {

class ImplicitTest : public run_state_test {
 protected:
  scratch_directory scratch;
  void SetUp() override {
    run_state_test::SetUp();
    scratch.enter("implicit_test");
  }
  void TearDown() override {
    run_state_test::TearDown();
    scratch.leave();
  }
  static void files(std::initializer_list<const char*> names) {
    for (const char* name : names) {
      const std::string path = name;
      const std::size_t slash = path.rfind('/');
      if (slash != std::string::npos) mkdir(path.substr(0, slash).c_str(), 0755);
      std::ofstream(path) << "x\n";
    }
  }
  // Adds a rule: targets and dependencies blank-separated; commands "" for none.
  static command_block* rule(const std::string& targets, const std::string& deps,
                             const char* commands, bool terminal = false) {
    std::vector<std::string> target_list;
    std::istringstream t(targets);
    for (std::string word; t >> word;) target_list.push_back(word);
    dep_link* chain = nullptr;
    dep_link** tail = &chain;
    std::istringstream d(deps);
    for (std::string word; d >> word; tail = &(*tail)->next) *tail = new_dep_link(word);
    command_block* block = *commands ? new_command_block(nullptr, 0, commands) : nullptr;
    make_pattern_rule(target_list, {}, terminal, chain, block, true);
    return block;
  }
  static std::string dep_names(const file_record* file) {
    std::string names;
    for (const dep_link* d = file->deps; d != nullptr; d = d->next)
      names += (names.empty() ? "" : " ") + dep_link_name(d);
    return names;
  }
  static file_record* search(const char* name) {
    measure_pattern_rules();
    return search_again(name);
  }
  // A search with the rules as last measured, as in one run.
  static file_record* search_again(const char* name) {
    file_record* file = enter_file_record(name);
    return find_implicit_rule(file, 0) ? file : nullptr;
  }
};

// The target "%.o" has length 3 and the name length 5, which leaves a stem of 5 - 3 + 1 = 3
// characters, "foo".
TEST_F(ImplicitTest, PlainMatch) {
  files({"foo.c"});
  command_block* cc = rule("%.o", "%.c", "cc -c $<");
  file_record* file = search("foo.o");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(dep_names(file), "foo.c");
  EXPECT_EQ(file->stem, "foo");
  EXPECT_EQ(file->commands, cc);
  ASSERT_NE(file->deps->file, nullptr);
  EXPECT_EQ(find_file_record("foo.c"), file->deps->file);
}

// A target pattern without "/" matches below the name's directory, which
// then goes in front of the dependency and the stem; one with "/" matches
// the whole name.
TEST_F(ImplicitTest, DirectoryStripping) {
  struct row {
    const char* target;
    const char* dependency;
    const char* stem;
  };
  // In the first row "src/" is stripped before matching, so the 7 characters left for the stem
  // become 3, and the directory is put back in front of "foo". In the second row the pattern
  // itself consumes "src/", so the stem stays bare.
  const row rows[] = {{"%.o", "%.c", "src/foo"}, {"src/%.o", "src/%.c", "foo"}};
  for (const row& r : rows) {
    // A rule left from the first row would come first in the list and give the second row the stem
    // "src/foo".
    reset_run_state();
    files({"src/foo.c"});
    rule(r.target, r.dependency, "cc");
    file_record* file = search("src/foo.o");
    ASSERT_NE(file, nullptr) << r.target;
    EXPECT_EQ(dep_names(file), "src/foo.c") << r.target;
    EXPECT_EQ(file->stem, r.stem) << r.target;
  }
}

TEST_F(ImplicitTest, LetterCaseOfPrefixAndSuffix) {
  files({"FOO.y", "Foo.c", "x.y"});
  rule("%.c", "%.y", "yacc");
  rule("foo%.o", "%.c", "cc");
  EXPECT_EQ(search("FOO.C"), nullptr);  // suffix after its first character: exact on POSIX
  EXPECT_EQ(search("Foo.o"), nullptr);  // prefix: always exact
  reset_file_table();
  traits.file_names_ignore_case = true;
  file_record* file = search("FOO.C");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(dep_names(file), "FOO.y");
}

// The first pass fails because foo.c neither exists nor is known. The second pass searches for a
// rule that makes foo.c, using a scratch record, and enters foo.c in the file table only once the
// whole candidate has succeeded.
TEST_F(ImplicitTest, IntermediateChain) {
  files({"foo.y"});
  command_block* cc = rule("%.o", "%.c", "cc");
  command_block* yacc = rule("%.c", "%.y", "yacc");
  file_record* file = search("foo.o");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(dep_names(file), "foo.c");
  EXPECT_EQ(file->commands, cc);
  file_record* c = find_file_record("foo.c");
  ASSERT_NE(c, nullptr);
  EXPECT_TRUE(c->is_intermediate);
  EXPECT_TRUE(c->implicit_searched);
  EXPECT_FALSE(c->is_precious);
  EXPECT_EQ(c->commands, yacc);
  EXPECT_EQ(c->stem, "foo");
  EXPECT_EQ(dep_names(c), "foo.y");
  // The nested search stores dependencies by name only; entering the intermediate file points each
  // link at its record.
  EXPECT_EQ(c->deps->file, find_file_record("foo.y"));
}

TEST_F(ImplicitTest, PreciousPatternMakesIntermediatePrecious) {
  files({"d/foo.y"});
  rule("%.o", "%.c", "cc");
  rule("d/x-%.c", "d/%.y", "yacc");
  enter_file_record(".PRECIOUS")->deps = new_dep_link("d/%.c");
  resolve_dependencies();
  ASSERT_NE(search("d/x-foo.o"), nullptr);
  const file_record* intermediate = find_file_record("d/x-foo.c");
  ASSERT_NE(intermediate, nullptr);
  EXPECT_TRUE(intermediate->is_intermediate);
  EXPECT_TRUE(intermediate->is_precious);
}

TEST_F(ImplicitTest, NotIntermediatePatternKeepsTheMadeFileOrdinary) {
  files({"foo.y"});
  rule("%.o", "%.c", "cc");
  rule("%.c", "%.y", "yacc");
  enter_file_record(".NOTINTERMEDIATE")->deps = new_dep_link("%.c");
  resolve_dependencies();
  ASSERT_NE(search("foo.o"), nullptr);
  const file_record* c = find_file_record("foo.c");
  ASSERT_NE(c, nullptr);
  EXPECT_FALSE(c->is_intermediate);
  EXPECT_TRUE(c->not_intermediate);
  EXPECT_EQ(dep_names(c), "foo.y");
}

TEST_F(ImplicitTest, SuffixOnlyRuleKeepsMatchAnythingAway) {
  files({"x.c.sh", "RCS/x.c,v", "y.sh"});
  rule("%.c", "", "");  // a known suffix
  // x.c.sh exists, so this rule would win for x.c if the suffix-only match did not drop it.
  rule("%", "%.sh", "cp $< $@");
  command_block* rcs = rule("%", "RCS/%,v", "co $<", true);
  file_record* x = search("x.c");
  ASSERT_NE(x, nullptr);
  EXPECT_EQ(x->commands, rcs);  // the terminal rule is still tried
  EXPECT_EQ(dep_names(x), "RCS/x.c,v");
  EXPECT_TRUE(x->deps->file->implicit_searched);  // no rule is searched for it
  file_record* y = search("y");
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(dep_names(y), "y.sh");
}

TEST_F(ImplicitTest, TerminalRulesNeedExistingDependencies) {
  files({"z2.q"});
  rule("%.w", "%.q", "w");
  rule("%.c", "%.w", "c", true);
  EXPECT_EQ(search("z2.c"), nullptr);  // z2.w could be made, but not for a terminal rule
}

// In the second pass z.y is searched for at level 1, where the terminal "%" rule finds RCS/z.y,v.
// That link carries the terminal mark until z.y is entered, when it becomes implicit_searched on
// the dependency's record.
TEST_F(ImplicitTest, TerminalMatchAnythingMakesAnIntermediate) {
  files({"RCS/z.y,v"});
  rule("%.c", "%.y", "yacc");
  rule("%", "RCS/%,v", "co", true);
  // Below the top level "%" targets are tried only for terminal rules.
  file_record* c = search("z.c");
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(dep_names(c), "z.y");
  file_record* y = find_file_record("z.y");
  ASSERT_NE(y, nullptr);
  EXPECT_TRUE(y->is_intermediate);
  EXPECT_EQ(dep_names(y), "RCS/z.y,v");
  EXPECT_TRUE(y->deps->file->implicit_searched);
}

TEST_F(ImplicitTest, NonTerminalMatchAnythingNotUsedForIntermediates) {
  files({"w.y.sh"});
  rule("%.c", "%.y", "yacc");
  rule("%", "%.sh", "cp");
  EXPECT_EQ(search("w.c"), nullptr);
  // The failed nested search marks the name, so later candidates needing w.y are rejected without
  // another search.
  EXPECT_TRUE(file_is_impossible("w.y"));
}

TEST_F(ImplicitTest, SiblingTargets) {
  files({"x.c", "d/y.c"});
  rule("%.a %.b", "%.c", "gen");
  file_record* x = search("x.a");
  ASSERT_NE(x, nullptr);
  ASSERT_NE(sibling_targets(x), nullptr);
  EXPECT_EQ(dep_link_name(sibling_targets(x)), "x.b");
  file_record* y = search("d/y.b");
  ASSERT_NE(y, nullptr);
  ASSERT_NE(sibling_targets(y), nullptr);
  EXPECT_EQ(dep_link_name(sibling_targets(y)), "d/y.a");
}

TEST_F(ImplicitTest, ImpossibleNamesAreRejected) {
  files({"q.y"});
  rule("%.o", "%.c", "cc");
  // An impossible dependency drops the candidate from both passes, which is why the expected trace
  // tries the rule only once.
  mark_file_impossible("q.c");
  switches.debug = 1;
  testing::internal::CaptureStdout();
  EXPECT_EQ(search("q.o"), nullptr);
  const std::string trace = testing::internal::GetCapturedStdout();
  EXPECT_EQ(trace,
            "Looking for an implicit rule for `q.o'.\n"
            "Trying pattern rule with stem `q'.\n"
            "Rejecting impossible implicit dependency `q.c'.\n");
}

// Without the trace the first pass passes over a candidate whose first
// dependency only a mark could rule out, without looking the mark up; the
// second pass finds the mark there, so the marked name is not made from
// its own source and a later candidate wins.
TEST_F(ImplicitTest, MarkedFirstDependencyFailsInBothPasses) {
  files({"q.y", "q.w"});
  rule("%.o", "%.c", "cc");
  rule("%.c", "%.y", "yacc");
  command_block* pc = rule("%.o", "%.p", "pc");
  rule("%.p", "%.w", "tangle");
  EXPECT_FALSE(file_exists("q.none"));  // the directory is read to its end
  mark_file_impossible("q.c");
  file_record* file = search("q.o");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->commands, pc);
  EXPECT_EQ(dep_names(file), "q.p");
  EXPECT_EQ(find_file_record("q.c"), nullptr);
}

// Names of one length in one directory and with one ending are matched
// anew when a suffix or prefix test can come out otherwise: the candidates
// of one are never those of the other.
TEST_F(ImplicitTest, NamesOfOneShapeAreMatchedEachByItself) {
  files({"d/foo.in", "d/x.in", "d/abcx.in", "d/BAR.in"});
  command_block* ab = rule("%.ab", "%.in", "ab");
  command_block* cb = rule("%.cb", "%.in", "cb");
  command_block* lib = rule("lib%.o", "%.in", "lib");
  command_block* cc = rule("%.o", "%.in", "cc");
  struct row {
    const char* name;
    command_block* commands;
    const char* deps;
  };
  measure_pattern_rules();
  const row rows[] = {{"d/foo.ab", ab, "d/foo.in"},
                      {"d/foo.cb", cb, "d/foo.in"},
                      {"d/libx.o", lib, "d/x.in"},
                      {"d/abcx.o", cc, "d/abcx.in"}};
  for (const row& r : rows) {
    file_record* file = search_again(r.name);
    ASSERT_NE(file, nullptr) << r.name;
    EXPECT_EQ(file->commands, r.commands) << r.name;
    EXPECT_EQ(dep_names(file), r.deps) << r.name;
  }
  EXPECT_EQ(search_again("d/BAR.AB"), nullptr);
  traits.file_names_ignore_case = true;
  file_record* file = search_again("d/BAR.AB");
  ASSERT_NE(file, nullptr);
  EXPECT_EQ(file->commands, ab);
}

// A nested search whose name has the shape of one searched before, while a
// rule that matched that one is being tried, still passes over that rule.
TEST_F(ImplicitTest, RuleBeingTriedIsPassedOverForANameOfAShapeSeenBefore) {
  files({"axx.q"});
  rule("%.o", "%.q", "a");
  rule("%.q", "%x.q", "b");
  measure_pattern_rules();
  EXPECT_EQ(search_again("ab.o"), nullptr);  // searches "ab.q" a level down
  EXPECT_EQ(search_again("a.q"), nullptr);   // "ax.q" a level down, without the rule
}

// The plans follow the subjects' directories: names in a directory met
// again after another get that directory's answers, here one without any
// name ending in ".c" and one with.
TEST_F(ImplicitTest, DependenciesAreSoughtInEachSubjectsOwnDirectory) {
  files({"a/x.c", "a/y.c", "n/w.h"});
  rule("%.o", "%.c", "cc");
  measure_pattern_rules();
  const std::pair<const char*, bool> rows[] = {
      {"n/x.o", false}, {"a/x.o", true}, {"n/y.o", false}, {"a/y.o", true}};
  for (const auto& [name, found] : rows) EXPECT_EQ(search_again(name) != nullptr, found) << name;
}

TEST_F(ImplicitTest, ArchiveMembers) {
  files({"foo.o"});
  command_block* ar = rule("(%)", "%", "ar rv $@ $<");
  // The full name fails against "(%)" because it does not start with "(". The second attempt
  // matches just "(foo.o)", giving a stem of 7 - 3 + 1 = 5 characters.
  file_record* member = search("lib.a(foo.o)");
  ASSERT_NE(member, nullptr);
  EXPECT_EQ(dep_names(member), "foo.o");
  EXPECT_EQ(member->commands, ar);
  EXPECT_EQ(member->stem, "foo.o");
}

TEST_F(ImplicitTest, DependencyFoundAlongSearchPathsKeepsItsName) {
  files({"src/v.c"});
  rule("%.o", "%.c", "cc");
  define_search_path("%.c", "src");
  file_record* file = search("v.o");
  ASSERT_NE(file, nullptr);
  // The path that was found serves only as proof of existence and for the trace; the link is made
  // from the original name.
  EXPECT_EQ(dep_names(file), "v.c");
}

TEST_F(ImplicitTest, RuleDependenciesAndExistingOnesKeepTheirOrder) {
  files({"m.c", "m.h", "common.h"});
  rule("%.o", "%.c %.h common.h", "cc");
  file_record* file = enter_file_record("m.o");
  // Found dependencies are prepended from last to first, so they end up in rule order ahead of
  // this one.
  file->deps = new_dep_link("", enter_file_record("extra"));
  measure_pattern_rules();
  ASSERT_TRUE(find_implicit_rule(file, 0));
  EXPECT_EQ(dep_names(file), "m.c m.h common.h extra");
}

TEST_F(ImplicitTest, TraceOfAChain) {
  files({"t.y"});
  rule("%.o", "%.c", "cc");
  rule("%.c", "%.y", "yacc");
  switches.debug = 1;
  measure_pattern_rules();
  file_record* file = enter_file_record("t.o");
  testing::internal::CaptureStdout();
  // Depth 1 indents by one space and the nested search by two. The rule for t.o appears once per
  // pass, and it is still being tried while t.c is searched for, hence the recursion line.
  ASSERT_TRUE(find_implicit_rule(file, 1));
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            " Looking for an implicit rule for `t.o'.\n"
            " Trying pattern rule with stem `t'.\n"
            " Trying implicit dependency `t.c'.\n"
            " Trying pattern rule with stem `t'.\n"
            " Trying implicit dependency `t.c'.\n"
            " Looking for a rule with intermediate file `t.c'.\n"
            "  Avoiding implicit rule recursion.\n"
            "  Trying pattern rule with stem `t'.\n"
            "  Trying implicit dependency `t.y'.\n");
}

}  // namespace
