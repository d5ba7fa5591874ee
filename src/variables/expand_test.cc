// Unit tests of the expansion engine: reference forms, computed names,
// substitution references, the word-substitution operations and the fatal
// errors.
#include "variables/expand.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "targets/command_block.h"
#include "targets/file.h"
#include "variables/expand_test.h"
#include "variables/variable.h"

namespace {

struct definition {
  const char* name;
  const char* value;
  bool recursive;
};

class ExpandTest : public ExpansionFixture {
 protected:
  static void define(const std::vector<definition>& definitions) {
    for (const definition& d : definitions) set_variable(d.name, d.value, origin_file, d.recursive);
  }
};

TEST_F(ExpandTest, ReferenceForms) {
  define({{"x", "X", false},
          {" ", "blank", false},
          {"long name", "L", false},
          {"r", "<$(x)>", true},
          {"empty", "", false},
          {"@", "at", false}});
  expect_all({
      {"plain text", "plain text"},
      {"a$$b", "a$b"},
      {"a$", "a"},
      {"$x", "X"},
      {"${x}", "X"},
      {"$(x)", "X"},
      {"$ ", "blank"},
      {"$(long name)", "L"},
      {"$(r)$(r)", "<X><X>"},
      {"[$(empty)]", "[]"},
      {"[$(undefined)]", "[]"},
      {"$@.o", "at.o"},
      {"$$(x)", "$(x)"},
      // "$)" is "$())": an empty name, then the ")" stays.
      {"a$)b", "a)b"},
      {"${x)}", ""},
  });
}

TEST_F(ExpandTest, ComputedNames) {
  define({{"bar", "1", false},
          {"foo1", "z", false},
          {"inner", "bar", false},
          {"foo$(bar", "dropped-rest", false},
          {"a_b", "ab", false},
          {"b", "_b", true}});
  expect_all({
      {"$(foo$(bar))", "z"},
      {"${foo${bar}}", "z"},
      {"$(foo$($(inner)))", "z"},
      {"$(foo${bar})", "z"},
      {"<$(a$(b))>", "<ab>"},
      // No closing bracket takes the count below zero: the name is the
      // unexpanded text up to the first ")" and the rest of the text goes.
      {"$(foo$(bar) and more", "dropped-rest"},
      {"pre $(foo$(bar) and more", "pre dropped-rest"},
  });
}

TEST_F(ExpandTest, SubstitutionReferences) {
  define({{"x", "a.c  b.c c.h", false},
          {"ab", "a b", false},
          {"abs", "a b ", false},
          {"rec", "$(x)", true},
          {"pct", "a%.c b.c", false},
          {"empty", "", false},
          {"dollars", "a$(b).c", false}});
  expect_all({
      {"$(x:.c=.o)", "a.o  b.o c.h"},
      {"$(x:%.c=%.o)", "a.o b.o c.h"},
      {"$(x:.c=)", "a  b c.h"},
      {"$(x:%.c=)", "c.h"},
      {"$(x:%=[%])", "[a.c] [b.c] [c.h]"},
      {"$(ab:=.o)", "a.o b.o"},
      {"$(abs:=.o)", "a.o b.o .o"},
      {"$(rec:.c=.o)", "a.o  b.o c.h"},
      {"$(undefined:a=b)", ""},
      {"$(empty:a=b)", ""},
      {"$(x:.c=.o) y=z", "a.o  b.o c.h y=z"},
      // An escaped "%" is literal; only the unescaped one is the pattern's.
      {"$(pct:a\\%%=X%)", "X.c b.c"},
      // A ":" without a later "=" is a plain name.
      {"$(x:y)", ""},
      // A simple value is rewritten as it is, never expanded again.
      {"$(dollars:.c=.o)", "a$(b).o"},
  });
}

TEST_F(ExpandTest, SubstituteText) {
  struct row {
    const char* text;
    const char* from;
    const char* to;
    bool whole_words;
    bool suffix_only;
    const char* expected;
  };
  const row rows[] = {
      {"feet on the street", "ee", "EE", false, false, "fEEt on the strEEt"},
      {"abc", "", "x", false, false, "abcx"},
      {"aa a", "a", "X", true, false, "aa X"},
      {"a.c b.c.c", ".c", ".o", false, true, "a.o b.c.o"},
      {"a.c\tb.c", ".c", "", false, true, "a\tb"},
      {"a b", "", ".o", false, true, "a.o b.o"},
      {"a b ", "", ".o", false, true, "a.o b.o .o"},
      {"xyz", "q", "r", false, false, "xyz"},
      {"a.cx a.c", ".c", ".o", false, true, "a.cx a.o"},
      {"ba a", "a", "X", true, false, "ba X"},
  };
  for (const row& r : rows) {
    std::string out = "pre:";
    substitute_text(out, r.text, r.from, r.to, r.whole_words, r.suffix_only);
    EXPECT_EQ(out, std::string("pre:") + r.expected) << r.text << " / " << r.from;
  }
}

TEST_F(ExpandTest, PatternSubstitute) {
  struct row {
    const char* text;
    const char* pattern;
    const char* replacement;
    const char* expected;
  };
  const row rows[] = {
      {"x.c y.h", "%.c", "%.o", "x.o y.h"},
      {"a.c b.o", "%.c", "", "b.o"},
      {"x.c", "%.c", "%", "x"},
      {"aa a", "a", "X", "aa X"},
      {"  a.c   b.c  ", "%.c", "%.o", "a.o b.o"},
      {"src/a.c b.c", "src/%.c", "obj/%.o", "obj/a.o b.c"},
      {"a.c", "%.c", "fixed", "fixed"},
      {"ab", "a%b", "[%]", "[]"},
      {"a", "a%a", "X", "a"},
      {"p.c", "%.c", "\\%%", "%p"},
      {"", "%.c", "%.o", ""},
  };
  for (const row& r : rows) {
    std::string out;
    pattern_substitute(out, r.text, r.pattern, r.replacement);
    EXPECT_EQ(out, r.expected) << r.text << " / " << r.pattern << " / " << r.replacement;
  }
}

TEST_F(ExpandTest, WordMatchesPattern) {
  struct row {
    const char* pattern;
    std::size_t percent;
    const char* word;
    bool expected;
  };
  const row rows[] = {
      {"foo", no_position, "foo", true},
      {"foo", no_position, "FOO", false},
      {"%.c", 0, "A.C", false},
      {"%.c", 0, "a.c", true},
      {"%.c", no_position, "a.c", true},
      {"a%a", 1, "a", false},
      {"a%a", 1, "aa", true},
      {"a\\%", no_position, "a%", true},
      {"a\\%", no_position, "ab", false},
  };
  for (const row& r : rows)
    EXPECT_EQ(word_matches_pattern(r.pattern, r.percent, r.word), r.expected)
        << r.pattern << " / " << r.word;
}

TEST_F(ExpandTest, WordMatchesPatternIgnoresCaseWhenFileNamesDo) {
  traits.file_names_ignore_case = true;
  EXPECT_TRUE(word_matches_pattern("foo", no_position, "FOO"));
  EXPECT_FALSE(word_matches_pattern("%.c", 0, "A.C"));
}

TEST_F(ExpandTest, SharedBufferAcceptsItsOwnResult) {
  define({{"x", "$$(x)", false}, {"y", "value", false}});
  std::string_view first = expand_text("$(x) and $(y)");
  EXPECT_EQ(first, "$$(x) and value");
  std::string_view second = expand_text(first);
  EXPECT_EQ(second, "$(x) and value");
}

TEST_F(ExpandTest, LongTextsKeepEveryReference) {
  define({{"v", "0123456789", false}});
  std::string text;
  for (int i = 0; i < 10000; ++i) text += "$(v)-";
  std::string result = expand_to_new_string(text);
  ASSERT_EQ(result.size(), 110000u);
  EXPECT_EQ(result.substr(0, 22), "0123456789-0123456789-");
}

TEST_F(ExpandTest, RecursiveValuesSeeLaterDefinitions) {
  define({{"r", "[$(later)]", true}});
  EXPECT_EQ(expand_to_new_string("$(r)"), "[]");
  define({{"later", "now", false}});
  EXPECT_EQ(expand_to_new_string("$(r)"), "[now]");
  variable_record* r = find_variable("r");
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(expand_recursive_value(r), "[now]");
  EXPECT_FALSE(r->expanding);
}

TEST_F(ExpandTest, SimpleValuesAreNotRescanned) {
  define({{"s", "$$(y)", false}, {"t", "$(s)", true}});
  set_variable("plain", "$(not expanded)", origin_file, false);
  EXPECT_EQ(expand_to_new_string("$(plain)"), "$(not expanded)");
  EXPECT_EQ(expand_to_new_string("$(t)"), "$$(y)");
}

TEST_F(ExpandTest, WarnsAboutUndefinedVariablesOnly) {
  switches.warn_undefined_variables = 1;
  define({{"empty", "", false}});
  testing::internal::CaptureStderr();
  EXPECT_EQ(expand_to_new_string("[$(empty)][$(nothing)][$(gone:a=b)]"), "[][][]");
  std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(err,
            "make: warning: undefined variable `nothing'\n"
            "make: warning: undefined variable `gone'\n");
}

TEST_F(ExpandTest, WarningIsLocatedWhenAMakefileIsCurrent) {
  switches.warn_undefined_variables = 1;
  place_at("Makefile", 7);
  testing::internal::CaptureStderr();
  EXPECT_EQ(expand_to_new_string("$(nothing)"), "");
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Makefile:7: warning: undefined variable `nothing'\n");
}

// A target with its own variable and a command block at Makefile:5.
file_record* make_target_with_commands() {
  file_record* file = enter_file_record("target.o");
  init_file_scopes(file);
  set_variable_for_file("v", "own", origin_automatic, false, file);
  file->commands = new_command_block("Makefile", 5, "echo $(v)");
  return file;
}

TEST_F(ExpandTest, ExpansionForAFileUsesItsChainAndPosition) {
  define({{"v", "global", false}, {"g", "$(v)", true}});
  file_record* file = make_target_with_commands();
  EXPECT_EQ(expand_text_for_file("$(v) $(g)", file), "own own");
  EXPECT_EQ(current_scope, &global_scope);
  EXPECT_EQ(current_makefile_name, nullptr);
  EXPECT_EQ(current_line_counter, nullptr);
  EXPECT_EQ(expand_to_new_string("$(v)", file), "own");
  EXPECT_EQ(expand_to_new_string("$(v)"), "global");
  EXPECT_EQ(expand_text_for_file("$(v)", nullptr), "global");
  switches.warn_undefined_variables = 1;
  testing::internal::CaptureStderr();
  expand_text_for_file("$(missing)", file);
  EXPECT_EQ(testing::internal::GetCapturedStderr(),
            "Makefile:5: warning: undefined variable `missing'\n");
}

using ExpandDeathTest = ExpandTest;

TEST_F(ExpandDeathTest, FatalErrorForAFileIsAtItsCommands) {
  file_record* file = make_target_with_commands();
  EXPECT_EXIT(expand_text_for_file("$(v", file), testing::ExitedWithCode(2),
              "^Makefile:5: \\*\\*\\* unterminated variable reference.  Stop.\n$");
}

TEST_F(ExpandDeathTest, UnterminatedReference) {
  EXPECT_EXIT(expand_to_new_string("a $(x"), testing::ExitedWithCode(2),
              "^make: \\*\\*\\* unterminated variable reference.  Stop.\n$");
  EXPECT_EXIT(expand_to_new_string("${x)"), testing::ExitedWithCode(2),
              "unterminated variable reference");
}

TEST_F(ExpandDeathTest, UnterminatedReferenceIsLocated) {
  place_at("sub.mk", 12);
  EXPECT_EXIT(expand_to_new_string("$(x"), testing::ExitedWithCode(2),
              "^sub.mk:12: \\*\\*\\* unterminated variable reference.  Stop.\n$");
}

TEST_F(ExpandDeathTest, SelfReference) {
  define({{"X", "a $(X)", true}});
  EXPECT_EXIT(expand_to_new_string("$(X)"), testing::ExitedWithCode(2),
              "Recursive variable `X' references itself \\(eventually\\).  Stop.");
}

TEST_F(ExpandDeathTest, IndirectSelfReferenceNamesTheFirstMetAgain) {
  define({{"X", "$(Y)", true}, {"Y", "$(X)", true}});
  EXPECT_EXIT(expand_to_new_string("$(Y)"), testing::ExitedWithCode(2),
              "Recursive variable `Y' references itself");
}

TEST_F(ExpandDeathTest, SelfReferenceThroughSubstitution) {
  define({{"X", "$(X:a=b)", true}});
  EXPECT_EXIT(expand_to_new_string("$(X)"), testing::ExitedWithCode(2),
              "Recursive variable `X' references itself");
}

// Within a long text the brackets are looked up in an index of the whole
// text: every reference must still end where a scan from it would end it,
// whatever the mix of bracket kinds, unbalanced or computed names.
// Within a long text, a bracket that does not close soon is looked up in an
// index of the whole text: every reference must still end where a scan from
// it would end it, whatever the mix of bracket kinds, unbalanced or computed
// names. Each "#" below stands for 80 references to an empty variable, which
// put the closing brackets of the outer references far away; a piece alone
// is too short to be indexed, so it is expanded by scanning.
TEST_F(ExpandTest, LongTextsEndReferencesWhereAScanWould) {
  define({{"a", "A", false},
          {"b", "a", false},
          {"Ab", "computed", false},
          {"x", "1 2 3", false},
          {"e", "", false},
          {"(", "open", false},
          {"a}", "brace", false}});
  std::string far;
  for (int i = 0; i < 80; ++i) far += "$(e)";
  const std::string pad(2000, '.');
  struct row {
    const char* piece;
    bool ends = true;  // false: a bracket that never closes drops the rest
  };
  const row rows[] = {
      {"$($(b)#)"},
      {"$(${b}#b)"},
      {"${$(b)#}"},
      {"$($(b)#b)"},
      {"$(word 2,#$(a) {(,)} no)"},
      {"$(foreach w,x,$(subst a,[,#$(a)(b)))"},
      {"$(subst (x,y),z,#a(x,y)b)"},
      {"$(subst {x,y},z,#a{x,y}b#)"},
      {"$($(b)#(", false},
      {"$(word 2,$(x)#)"},
      {"$(foreach w,$(x),<$(w)#>)"},
      {"${a#}}"},
      {"$((((a)#"},
      {"$(patsubst %,(%),$(x)#)"},
      {"$(x:1=$(a)#)"},
      {"$(word 1,a,b#) , ) ( ,"},
  };
  for (const row& r : rows) {
    std::string piece = r.piece;
    for (std::size_t at; (at = piece.find('#')) != std::string::npos;) piece.replace(at, 1, far);
    ASSERT_LT(piece.size(), 1024u);
    std::string alone = expand_to_new_string(piece);
    EXPECT_EQ(expand_to_new_string(pad + piece), pad + alone) << r.piece;
    std::string after = r.ends ? alone + pad : alone;
    EXPECT_EQ(expand_to_new_string(pad + piece + pad), pad + after) << r.piece;
  }
  // A computed name whose brackets never balance ends the expansion: the
  // name is the text up to the first closing bracket, unexpanded.
  set_variable("a$(b", "cut", origin_file, false);
  EXPECT_EQ(expand_to_new_string(pad + "$(a$(b)" + far + " rest"), pad + "cut");
}

}  // namespace
