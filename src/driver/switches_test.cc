// Unit tests of the switches: parsing every -j form, goals and MAKECMDGOALS,
// command-line definitions, MAKEFLAGS read from a variable, and the MAKEFLAGS
// and MFLAGS texts written for recursive runs.
#include "driver/switches.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run_state_test.h"
#include "support/diagnostics.h"
#include "targets/file.h"
#include "variables/variable.h"

namespace {

// Feeds word lists to the switch parser, or puts a MAKEFLAGS text in the variable table, and then
// reads back what was left in the global state: switches, goal_list, the command-line definitions
// and the variables. The path out is tested by calling set_makeflags after parsing and comparing
// the stored texts. All of this state is shared, so a test that parses more than once calls
// reset_run_state in between; otherwise goals and lists of an earlier row would show up in the
// next.
class SwitchesTest : public run_state_test {
 protected:
  // The list comes by value because "make" is put in front of it; the program name takes index 0,
  // so the first given word has index 1 in the places the parser records.
  static void parse(std::vector<std::string> words) {
    words.insert(words.begin(), "make");
    parse_switches(words, false);
  }

  // Gives the stored text without expanding it, so references such as $(MAKEOVERRIDES) can be
  // compared as written. The marker keeps an undefined variable apart from an empty one.
  static std::string value_of(const char* name) {
    const variable_record* v = find_variable(name);
    return v != nullptr ? v->value : "<undefined>";
  }

  static std::vector<std::string> goal_names() {
    std::vector<std::string> names;
    for (const dep_link* link = goal_list; link != nullptr; link = link->next)
      names.push_back(link->file->name);
    return names;
  }
};

struct makeflags_case {
  std::vector<std::string> words;
  const char* makeflags;
  const char* mflags;
};

// The order of the letters does not follow the command line: "-k -s" gives "sk". A limit of 3 jobs
// is passed on as "j 1", a bare -j stays "j", and the default "-j 1" leaves nothing. MFLAGS has
// the same switches with a leading dash but lacks the definitions. In "/a$b" the dollar is both
// escaped and doubled.
TEST_F(SwitchesTest, MakeflagsTexts) {
  const makeflags_case cases[] = {
      {{"-k", "-s"}, "sk", "-sk"},
      {{"-j", "3", "-k"}, "kj 1", "-kj 1"},
      {{"-j"}, "j", "-j"},
      {{"-j", "1"}, "", ""},
      {{"-I", "/a", "-I", "/b"}, "I /a -I /b", "-I /a -I /b"},
      {{"-I", "/my dir"}, "I /my\\ dir", "-I /my\\ dir"},
      {{"-I", "/a$b"}, "I /a\\$$b", "-I /a\\$$b"},
      {{"--no-print-directory", "-k"}, "--no-print-directory -k", "--no-print-directory -k"},
      {{"--warn-undefined-variables"}, "--warn-undefined-variables", "--warn-undefined-variables"},
      {{"-k", "-n", "-q", "-t"}, "tqnk", "-tqnk"},
      {{"-l", "2.5", "-e"}, "l 2.5 -e", "-l 2.5 -e"},
      {{"-l"}, "", ""},
      {{"-k", "-S"}, "", ""},
      {{"-C", "x", "-f", "m", "-o", "a", "-W", "b", "-b", "-m"}, "", ""},
      {{"FOO=bar", "-k"}, "k -- $(MAKEOVERRIDES)", "-k"},
      {{"FOO=bar"}, "$(MAKEOVERRIDES)", ""},
  };
  for (const makeflags_case& c : cases) {
    reset_run_state();
    parse(c.words);
    // The first argument asks for the full text with lists, numbers and definitions; the second,
    // when true, drops -n, -q and -t.
    set_makeflags(true, false);
    EXPECT_EQ(value_of("MAKEFLAGS"), c.makeflags) << c.words[0];
    EXPECT_EQ(value_of("MFLAGS"), c.mflags) << c.words[0];
  }
}

// The inherited "k" is only stored, not parsed, so it is missing from the new text "se", which
// comes from the two switches set by hand. The replaced variable also changes its origin from
// environment to file.
TEST_F(SwitchesTest, OwnTextReplacesAnInheritedOneEvenUnderE) {
  switches.environment_overrides = 1;
  set_variable("MAKEFLAGS", "k", origin_environment, true);
  switches.silent = 1;
  set_makeflags(false, false);
  EXPECT_EQ(value_of("MAKEFLAGS"), "se");
  EXPECT_EQ(find_variable("MAKEFLAGS")->origin, origin_file);
  // A definition from the command line ranks higher than the text written here, so "r" survives
  // the second call.
  set_variable("MAKEFLAGS", "r", origin_command_line, true);
  set_makeflags(true, false);
  EXPECT_EQ(value_of("MAKEFLAGS"), "r");
}

// The table above expects $(MAKEOVERRIDES) for the same kind of input; in this mode the text names
// the variable that holds the definitions, so a makefile's change to MAKEOVERRIDES does not reach
// it.
TEST_F(SwitchesTest, PosixModeRefersToTheDefinitionsThemselves) {
  parse({"FOO=bar", "-k"});
  posix_mode = true;
  set_makeflags(true, false);
  EXPECT_EQ(value_of("MAKEFLAGS"), "k -- $(-*-command-variables-*-)");
}

// The same four switches give "tqnk" when the second argument is false; here only k is left.
TEST_F(SwitchesTest, RemakingMakefilesLeavesOutNQT) {
  parse({"-n", "-q", "-t", "-k"});
  set_makeflags(true, true);
  EXPECT_EQ(value_of("MAKEFLAGS"), "k");
}

TEST_F(SwitchesTest, NotFullLeavesOutListsAndNumbersAndExports) {
  parse({"-I", "/a", "-j", "4", "-k", "FOO=bar"});
  set_makeflags(false, false);
  EXPECT_EQ(value_of("MAKEFLAGS"), "k");
  const variable_record* makeflags = find_variable("MAKEFLAGS");
  ASSERT_NE(makeflags, nullptr);
  EXPECT_EQ(makeflags->origin, origin_file);
  // Being recursive, the variable has references in its text expanded when it is used, not when it
  // is set.
  EXPECT_TRUE(makeflags->recursive);
  EXPECT_EQ(makeflags->export_state, export_yes);
  EXPECT_EQ(find_variable("MFLAGS")->origin, origin_environment);
}

struct limits_case {
  std::vector<std::string> words;
  // A bare -j gives 0, while 1 is the value when no -j was given.
  unsigned jobs;
  // -1.0 means that no load limit is set.
  double load;
  std::vector<std::string> goals;
};

// A word after -j or -l is taken as its number only if it looks like one: "-j all" gives 0 jobs
// and the goal "all", while ".5" counts as a number. In "-kj 2 x" the last letter of the group
// takes the next word. A later bare -l takes back the limit of an earlier one.
TEST_F(SwitchesTest, JobAndLoadLimits) {
  const limits_case cases[] = {
      {{"-j", "4"}, 4, -1.0, {}},
      {{"-j4"}, 4, -1.0, {}},
      {{"--jobs=4"}, 4, -1.0, {}},
      {{"--jobs", "4"}, 4, -1.0, {}},
      {{"--jo", "4"}, 4, -1.0, {}},
      {{"-j", "all"}, 0, -1.0, {"all"}},
      {{"-j"}, 0, -1.0, {}},
      {{"-kj", "2", "x"}, 2, -1.0, {"x"}},
      {{"-l", "2.5"}, 1, 2.5, {}},
      {{"-l", ".5"}, 1, 0.5, {}},
      {{"-l3"}, 1, 3.0, {}},
      {{"--max-load=1.5"}, 1, 1.5, {}},
      {{"--load-average", "4"}, 1, 4.0, {}},
      {{"-l", "all"}, 1, -1.0, {"all"}},
      {{"-l"}, 1, -1.0, {}},
      {{"-l", "2", "-l"}, 1, -1.0, {}},
  };
  for (const limits_case& c : cases) {
    reset_run_state();
    parse(c.words);
    // The word count tells a bare "-j" from "-j 4" in a failure message.
    std::string label = c.words[0] + " (" + std::to_string(c.words.size()) + " words)";
    EXPECT_EQ(switches.max_jobs, c.jobs) << label;
    // Exact comparison works because values such as 2.5 and 0.5 have exact binary forms.
    EXPECT_EQ(switches.max_load, c.load) << label;
    EXPECT_EQ(goal_names(), c.goals) << label;
  }
}

// The leading "./" is dropped from the goal and from MAKECMDGOALS alike, and a switch between
// goals does not disturb their order.
TEST_F(SwitchesTest, GoalsInOrderWithMakecmdgoals) {
  parse({"b", "-k", "./a", "c"});
  EXPECT_EQ(goal_names(), (std::vector<std::string>{"b", "a", "c"}));
  EXPECT_EQ(value_of("MAKECMDGOALS"), "b a c");
  EXPECT_TRUE(goal_list->file->command_line_target);
  EXPECT_EQ(find_variable("MAKECMDGOALS")->origin, origin_default);
}

// With "make" at 0, "a.mk" is word 2 and starts at offset 0. In word 3 the name follows the 7
// characters of "--file=", and in word 4 the 2 characters of "-f". Word 5 ends the switches, so
// the "-f" after it is a goal.
TEST_F(SwitchesTest, PlacesOfMakefileNamesAndOfTheEndOfSwitches) {
  parse({"-kf", "a.mk", "--file=-", "-f--", "--", "-f", "goal"});
  EXPECT_EQ(switches.makefiles, (std::vector<std::string>{"a.mk", "-", "--"}));
  ASSERT_EQ(switches.makefile_places.size(), 3u);
  EXPECT_EQ(switches.makefile_places[0].index, 2u);
  EXPECT_EQ(switches.makefile_places[0].offset, 0u);
  EXPECT_EQ(switches.makefile_places[1].index, 3u);
  EXPECT_EQ(switches.makefile_places[1].offset, 7u);
  EXPECT_EQ(switches.makefile_places[2].index, 4u);
  EXPECT_EQ(switches.makefile_places[2].offset, 2u);
  EXPECT_EQ(switches.double_dash_index, 5u);
  EXPECT_EQ(goal_names(), (std::vector<std::string>{"-f", "goal"}));
  reset_run_state();
  parse({"-f", "--", "x"});
  // Here "--" is the operand of -f and does not end the switches; 0 stands for none, since that
  // index belongs to the program name.
  EXPECT_EQ(switches.double_dash_index, 0u);
}

TEST_F(SwitchesTest, DefinitionsNewestFirstAndOverridesText) {
  parse({"FOO=bar", "X:=a b", "-", "-k"});
  ASSERT_EQ(command_line_definitions.size(), 2u);
  EXPECT_EQ(command_line_definitions[0]->name, "X");
  EXPECT_EQ(command_line_definitions[0]->origin, origin_command_line);
  // A lone "-" is neither a goal nor a definition.
  EXPECT_EQ(goal_list, nullptr);
  define_command_line_overrides();
  // Blanks inside a value are escaped so that the text splits into the same words again.
  EXPECT_EQ(value_of("-*-command-variables-*-"), "X:=a\\ b FOO=bar");
  EXPECT_EQ(value_of("MAKEOVERRIDES"), "${-*-command-variables-*-}");
  EXPECT_TRUE(find_variable("MAKEOVERRIDES")->recursive);
}

// R keeps its text a$$b, so escaping each dollar is enough. S was already expanded to c$dwhy, and
// a child expands it once more because of ":=", so its dollar is doubled to come out as one.
TEST_F(SwitchesTest, SimpleDefinitionsDoubleTheirDollarsForChildren) {
  set_variable("Y", "why", origin_file, false);
  parse({"R=a$$b", "S:=c$$d$(Y)"});
  define_command_line_overrides();
  EXPECT_EQ(value_of("S"), "c$dwhy");
  EXPECT_EQ(value_of("-*-command-variables-*-"), "S:=c\\$$dwhy R=a\\$\\$b");
}

TEST_F(SwitchesTest, InheritedMakeflagsIsReadAsItStands) {
  // Defining e makes a wrong expansion visible: the directory would no longer contain "$e".
  set_variable("e", "expanded", origin_file, false);
  set_variable("MAKEFLAGS", "I /d\\$e -- V=a\\$\\$b", origin_environment, true);
  parse_switch_variable("MAKEFLAGS");
  EXPECT_EQ(switches.include_dirs, (std::vector<std::string>{"/d$e"}));
  EXPECT_EQ(find_variable("V")->value, "a$$b");
}

// With origin file the text becomes "s -k" before it is split; the first word is read as letters
// though it has no dash.
TEST_F(SwitchesTest, MakeflagsSetByAMakefileIsExpanded) {
  set_variable("MORE", "-k", origin_file, false);
  set_variable("MAKEFLAGS", "s $(MORE)", origin_file, true);
  parse_switch_variable("MAKEFLAGS");
  EXPECT_EQ(switches.silent, 1);
  EXPECT_EQ(switches.keep_going, 1);
}

TEST_F(SwitchesTest, MakeflagsFromTheEnvironment) {
  set_variable("MAKEFLAGS", "ks", origin_environment, true);
  parse_switch_variable("MAKEFLAGS");
  EXPECT_EQ(switches.keep_going, 1);
  EXPECT_EQ(switches.silent, 1);
}

// Makefile names, directories, unknown switches, a job count of 0 and goals leave no trace, yet
// the definition after "--" is still taken and ranks as one from the command line.
TEST_F(SwitchesTest, MakeflagsIgnoresWhatItMayNotSet) {
  set_variable("MAKEFLAGS", "f foo -C dir -x --bogus -j0 -- FOO=1 goal", origin_environment, true);
  parse_switch_variable("MAKEFLAGS");
  EXPECT_TRUE(switches.makefiles.empty());
  EXPECT_TRUE(switches.directories.empty());
  EXPECT_EQ(switches.max_jobs, 1u);
  EXPECT_EQ(goal_list, nullptr);
  EXPECT_EQ(value_of("FOO"), "1");
  EXPECT_EQ(find_variable("FOO")->origin, origin_command_line);
}

TEST_F(SwitchesTest, MakeflagsBackslashKeepsBlanksInAWord) {
  set_variable("MAKEFLAGS", "I /my\\ dir -I /b", origin_environment, true);
  parse_switch_variable("MAKEFLAGS");
  EXPECT_EQ(switches.include_dirs, (std::vector<std::string>{"/my dir", "/b"}));
}

// The word is appended to what the string already holds, hence the clear calls. The last argument
// doubles dollars besides escaping them.
TEST_F(SwitchesTest, QuoteWord) {
  std::string out;
  quote_word(out, "a b;c$d", false);
  EXPECT_EQ(out, "a\\ b\\;c\\$d");
  out.clear();
  quote_word(out, "$x", true);
  EXPECT_EQ(out, "\\$$x");
  out.clear();
  quote_word(out, "^'\"*?[]<>(){}|&~`\\\t\r\n\f\v", false);
  EXPECT_EQ(out, "\\^\\'\\\"\\*\\?\\[\\]\\<\\>\\(\\)\\{\\}\\|\\&\\~\\`\\\\\\\t\\\r\\\n\\\f\\\v");
  out = "keep:";
  quote_word(out, "plain-text_1.0", true);
  EXPECT_EQ(out, "keep:plain-text_1.0");
}

TEST_F(SwitchesTest, UsageTextLinesAreAlignedAndCut) {
  program_name = "mk";
  std::string text = usage_text();
  // Put back before the checks, because the name is global and the text is already built.
  program_name = "make";
  EXPECT_EQ(text.substr(0, 42), "Usage: mk [options] [target] ...\nOptions:\n");
  EXPECT_NE(text.find("\n  -b, -m                      Ignored for compatibility.\n"), std::string::npos);
  // Descriptions start at column 30. These names are 29 wide and would leave only one blank, so
  // the description moves to the next line; --warn-undefined-variables ends at 28 and keeps its
  // description beside it.
  EXPECT_NE(text.find("\n  -e, --environment-overrides\n"
                      "                              Environment variables override makefiles.\n"),
            std::string::npos);
  EXPECT_NE(text.find("\n  --warn-undefined-variables  Warn when an undefined variable is referenced.\n"),
            std::string::npos);
}

}  // namespace
