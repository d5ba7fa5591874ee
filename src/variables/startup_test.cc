// Unit tests of the start-up variables: the environment import, the start-up
// definitions and the export rule of the child environment.
#include "variables/startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "driver/run_state_test.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "targets/file.h"
#include "variables/variable.h"

namespace {

// Gives the tests a short way to hand import_environment a list of entries in the form a program
// receives its environment.
class StartupTest : public run_state_test {
 protected:
  // Takes the strings by value so that data() yields the writable pointers an envp array needs;
  // those pointers hold only until this function returns.
  static void import(std::vector<std::string> entries) {
    std::vector<char*> envp;
    for (std::string& e : entries) envp.push_back(e.data());
    // import_environment gets no count and stops at the null pointer, so an empty list still needs
    // this one element.
    envp.push_back(nullptr);
    import_environment(envp.data());
  }
};

// The split is at the first equals sign, so "A=b=c" gives the name A and the value "b=c". An entry
// with no equals sign defines nothing, SHELL is passed over by name, and "$(X)" is stored
// unexpanded.
TEST_F(StartupTest, ImportEnvironment) {
  import({"A=b=c", "EMPTY=", "NOEQUALS", "SHELL=/bin/zsh", "R=$(X)"});
  const variable_record* a = find_variable("A");
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->value, "b=c");
  EXPECT_EQ(a->origin, origin_environment);
  EXPECT_TRUE(a->recursive);
  EXPECT_EQ(a->export_state, export_yes);
  // In "EMPTY=" the equals sign is the last character, so the value is the empty string, but the
  // variable still exists, unlike NOEQUALS.
  ASSERT_NE(find_variable("EMPTY"), nullptr);
  EXPECT_EQ(find_variable("EMPTY")->value, "");
  EXPECT_EQ(find_variable("NOEQUALS"), nullptr);
  EXPECT_EQ(find_variable("SHELL"), nullptr);
  EXPECT_EQ(find_variable("R")->value, "$(X)");
}

// import_environment passes origin_environment whether or not the switch is on; the switch, set
// before the import, is what turns it into origin_env_override.
TEST_F(StartupTest, ImportUnderMinusE) {
  switches.environment_overrides = 1;
  import({"A=1"});
  EXPECT_EQ(find_variable("A")->origin, origin_env_override);
}

// One row: the environment to import, then the value and origin SHELL must have once the start-up
// definitions are made.
struct shell_case {
  std::vector<std::string> environment;
  const char* shell;
  variable_origin origin;
};

// define_shell first sets SHELL from MAKESHELL with origin_env_override, then tries "/bin/sh" with
// origin_default, which does not replace the stronger record. SHELL and COMSPEC in the environment
// have no effect on the result.
TEST_F(StartupTest, ShellDefinition) {
  const shell_case cases[] = {
      {{}, "/bin/sh", origin_default},
      {{"SHELL=/bin/zsh"}, "/bin/sh", origin_default},
      {{"MAKESHELL=/bin/bash"}, "/bin/bash", origin_env_override},
      {{"MAKESHELL=c:\\bin\\sh.exe"}, "c:\\bin\\sh.exe", origin_env_override},
      {{"COMSPEC=C:\\OS2\\CMD.EXE"}, "/bin/sh", origin_default},
  };
  for (const shell_case& c : cases) {
    // Without the reset, the MAKESHELL of the fourth row would still be found in the COMSPEC row
    // and give SHELL the wrong value.
    reset_run_state();
    import(c.environment);
    // Must follow the import, since define_shell looks MAKESHELL up among the variables already
    // defined.
    define_startup_variables();
    const variable_record* shell = find_variable("SHELL");
    ASSERT_NE(shell, nullptr);
    EXPECT_EQ(shell->value, c.shell);
    EXPECT_EQ(shell->origin, c.origin);
    EXPECT_FALSE(shell->recursive);
    EXPECT_EQ(shell->export_state, export_yes);
  }
}

// A SHELL taken from MAKESHELL has origin_env_override, which ranks above an assignment in a
// makefile and below one on the command line.
TEST_F(StartupTest, MakeshellBeatsMakefileButNotCommandLine) {
  import({"MAKESHELL=/bin/bash"});
  define_startup_variables();
  parse_assignment("Makefile", 1, "SHELL = x", origin_file);
  EXPECT_EQ(find_variable("SHELL")->value, "/bin/bash");
  parse_assignment(nullptr, 0, "SHELL=y", origin_command_line);
  EXPECT_EQ(find_variable("SHELL")->value, "y");
  // The export mark set by define_shell outlasts the redefinition, so children receive the new
  // value too.
  EXPECT_EQ(find_variable("SHELL")->export_state, export_yes);
}

// Start-up definitions meet names that are already defined. MAKELEVEL has the same origin as the
// imported one and replaces 7 with 2; MAKE_VERSION and MAKEFILES come with origin_default and give
// way to the command line and the environment.
TEST_F(StartupTest, StartupDefinitions) {
  make_level = 2;
  import({"MAKELEVEL=7", "MAKEFILES=a.mk"});
  set_variable("MAKE_VERSION", "mine", origin_command_line, false);
  define_startup_variables();
  // The recursive flag helps tell whose record survived: imported variables are recursive, while
  // the start-up MAKELEVEL is not.
  struct expected {
    const char* name;
    const char* value;
    variable_origin origin;
    bool recursive;
  };
  const expected cases[] = {
      {"MAKELEVEL", "2", origin_environment, false},
      {"MAKE_VERSION", "mine", origin_command_line, false},
      {"MAKEFILES", "a.mk", origin_environment, true},
      {"@D", "$(patsubst %/,%,$(dir $@))", origin_automatic, true},
      {"+D", "$(patsubst %/,%,$(dir $+))", origin_automatic, true},
      {"<F", "$(notdir $<)", origin_automatic, true},
      {"%F", "$(notdir $%)", origin_automatic, true},
  };
  for (const expected& c : cases) {
    const variable_record* v = find_variable(c.name);
    ASSERT_NE(v, nullptr) << c.name;
    EXPECT_EQ(v->value, c.value) << c.name;
    EXPECT_EQ(v->origin, c.origin) << c.name;
    EXPECT_EQ(v->recursive, c.recursive) << c.name;
  }
  // The start-up code marks whichever record set_variable returns, so export_yes from the import
  // becomes export_if_set. The value "a.mk" still reaches a child, because its origin is not
  // origin_default.
  EXPECT_EQ(find_variable("MAKEFILES")->export_state, export_if_set);
  // Seven automatic variables with a D and an F form each make 14; every name found adds one.
  int parts = 0;
  for (const char* n : {"@", "%", "*", "<", "?", "^", "+"})
    for (const char* kind : {"D", "F"}) parts += find_variable(std::string(n) + kind) != nullptr;
  EXPECT_EQ(parts, 14);
}

// With nothing imported there is no stronger definition to give way to, so the built-in values
// stand.
TEST_F(StartupTest, StartupDefaults) {
  define_startup_variables();
  EXPECT_EQ(find_variable("MAKELEVEL")->value, "0");
  EXPECT_EQ(find_variable("MAKE_VERSION")->value, make_version_text);
  EXPECT_EQ(find_variable("MAKE_VERSION")->origin, origin_default);
  EXPECT_EQ(find_variable("MAKEFILES")->value, "");
  EXPECT_EQ(find_variable("MAKEFILES")->origin, origin_default);
}

// One variable to define, with the export mark to put on its record afterwards.
struct definition {
  const char* name;
  const char* value;
  variable_origin origin;
  bool recursive;
  export_state_value export_state;
};

// One row of the export rule. The expected entries must be listed in sorted order, because they
// are compared with a sorted result.
struct environment_case {
  const char* what;
  std::vector<definition> definitions;
  bool everything;
  std::vector<std::string> expected;  // before the final MAKELEVEL entry
};

// The last entry must go before the sort, while MAKELEVEL is still at the end. Sorting is needed
// because the entries come out in hash bucket order. The list must not be empty.
std::vector<std::string> sorted_without_level(std::vector<std::string> entries) {
  entries.pop_back();
  std::sort(entries.begin(), entries.end());
  return entries;
}

// An explicit export or unexport settles the matter before origin or name is looked at, so an
// exported "my-var" passes. Without one, a variable must come from outside or export_everything
// must be on, and its name must be an identifier.
TEST_F(StartupTest, ExportRules) {
  // The same text "$(X)" is copied as it stands for E and O, which have environment origins, but
  // becomes "x" for V from the command line. With no file given, "$@" expands to nothing, which
  // leaves "FOO=".
  const environment_case cases[] = {
      {"makefile variable", {{"FOO", "bar", origin_file, true, export_default}}, false, {}},
      {"exported", {{"FOO", "bar", origin_file, true, export_yes}}, false, {"FOO=bar"}},
      {"export everything", {{"FOO", "bar", origin_file, true, export_default}}, true,
       {"FOO=bar"}},
      {"command line", {{"FOO", "bar", origin_command_line, true, export_default}}, false,
       {"FOO=bar"}},
      {"unexported", {{"FOO", "bar", origin_command_line, true, export_no}}, true, {}},
      {"environment redefined", {{"E", "new", origin_file, true, export_yes}}, false,
       {"E=new"}},
      {"environment verbatim",
       {{"X", "x", origin_file, false, export_default},
        {"E", "$(X)", origin_environment, true, export_yes},
        {"O", "$(X)", origin_env_override, true, export_default}},
       false, {"E=$(X)", "O=$(X)"}},
      {"command line expanded",
       {{"X", "x", origin_file, false, export_default},
        {"V", "$(X)", origin_command_line, true, export_default}},
       false, {"V=x"}},
      {"not an identifier", {{"my-var", "1", origin_file, true, export_default}}, true, {}},
      {"identifier forms",
       {{"_a1", "1", origin_file, true, export_default},
        {"1a", "1", origin_file, true, export_default}},
       true, {"_a1=1"}},
      {"not an identifier but exported", {{"my-var", "1", origin_file, true, export_yes}},
       false, {"my-var=1"}},
      {"defaults", {{"MAKE_VERSION", "1", origin_default, false, export_default},
                    {"CC", "cc", origin_default, true, export_yes}},
       true, {"CC=cc"}},
      {"automatic", {{"AUTO", "1", origin_automatic, true, export_default}}, true, {}},
      {"if set, default", {{"MAKEFILES", "", origin_default, false, export_if_set}}, true, {}},
      {"if set, environment", {{"MAKEFILES", "a", origin_environment, true, export_if_set}},
       false, {"MAKEFILES=a"}},
      {"makelevel skipped", {{"MAKELEVEL", "5", origin_file, true, export_yes}}, false, {}},
      {"expanded in the global chain", {{"FOO", "$@", origin_file, true, export_yes}}, false,
       {"FOO="}},
  };
  for (const environment_case& c : cases) {
    reset_run_state();
    // Level 3 makes the child's level 4. In the row that defines MAKELEVEL as 5, that variable is
    // skipped, so only the computed entry remains.
    make_level = 3;
    export_everything = c.everything;
    for (const definition& d : c.definitions)
      set_variable(d.name, d.value, d.origin, d.recursive)->export_state = d.export_state;
    std::vector<std::string> environment = build_child_environment(nullptr);
    // Stops the test before back() and pop_back(), which are undefined on an empty vector.
    ASSERT_FALSE(environment.empty()) << c.what;
    EXPECT_EQ(environment.back(), "MAKELEVEL=4") << c.what;
    EXPECT_EQ(sorted_without_level(environment), c.expected) << c.what;
  }
}

// The target's FOO has origin_override, so it does not yield to the command line. Being in the
// table further in, it is chosen first, and the global FOO is then dropped as a duplicate.
TEST_F(StartupTest, InnermostDefinitionWins) {
  file_record file;
  init_file_scopes(&file);
  set_variable("FOO", "outer", origin_command_line, true);
  set_variable_for_file("FOO", "inner", origin_override, true, &file)->export_state = export_yes;
  // Automatic, so not passed itself, but R needs it: its "$@" gives "target" only because the
  // file's chain is in force during the expansion.
  set_variable_for_file("@", "target", origin_automatic, true, &file);
  set_variable_for_file("R", "$@", origin_file, true, &file)->export_state = export_yes;
  std::vector<std::string> environment = sorted_without_level(build_child_environment(&file));
  // The file's chain holds variables of its own, so R is expanded in it.
  EXPECT_EQ(environment, (std::vector<std::string>{"FOO=inner", "R=target"}));
}

// A target's variable of lower origin than the global one of its name gives
// way to it, and one without an export of its own is passed as the global
// one would be.
TEST_F(StartupTest, TargetVariablesFollowTheGlobalOnes) {
  file_record file;
  init_file_scopes(&file);
  set_variable("CMD", "outer", origin_command_line, true);
  set_variable("EXP", "outer", origin_file, true)->export_state = export_yes;
  set_variable("HID", "outer", origin_command_line, true)->export_state = export_no;
  // Exported by its own line, yet of lower origin than the command-line CMD, so the global value
  // is passed.
  set_variable_for_file("CMD", "inner", origin_file, true, &file)->export_state = export_yes;
  // Has no export mark of its own and takes export_yes from the global EXP.
  set_variable_for_file("EXP", "inner", origin_file, true, &file);
  // Wins over the global HID but takes over its export_no, so neither value is passed.
  set_variable_for_file("HID", "inner", origin_override, true, &file);
  // No global NEW exists to lend a mark, and a plain makefile variable is not passed by default.
  set_variable_for_file("NEW", "inner", origin_file, true, &file);
  EXPECT_EQ(sorted_without_level(build_child_environment(&file)),
            (std::vector<std::string>{"CMD=outer", "EXP=inner"}));
}

// The same two records give two entries when case counts and one when it does not; then the
// target's FOO, chosen first, shuts out the global foo.
TEST_F(StartupTest, DuplicateNamesFollowTheCaseTrait) {
  file_record file;
  init_file_scopes(&file);
  set_variable("foo", "outer", origin_command_line, true);
  set_variable_for_file("FOO", "inner", origin_command_line, true, &file);
  EXPECT_EQ(sorted_without_level(build_child_environment(&file)),
            (std::vector<std::string>{"FOO=inner", "foo=outer"}));
  traits.file_names_ignore_case = true;
  EXPECT_EQ(sorted_without_level(build_child_environment(&file)),
            (std::vector<std::string>{"FOO=inner"}));
}

// Here the duplicates share the global table, so taken_earlier_in_bucket decides, not the order of
// the chain.
TEST_F(StartupTest, OneTableHoldsEachNameOnceWhenCaseIsIgnored) {
  set_variable("path", "low", origin_command_line, true);
  set_variable("PATH", "high", origin_command_line, true);
  set_variable("OTHER", "y", origin_command_line, true);
  set_variable("Other", "x", origin_file, true);  // newer but not passed: shadows nothing
  EXPECT_EQ(sorted_without_level(build_child_environment(nullptr)),
            (std::vector<std::string>{"OTHER=y", "PATH=high", "path=low"}));
  traits.file_names_ignore_case = true;
  // The newest record heads the bucket, so it is the one met first.
  EXPECT_EQ(sorted_without_level(build_child_environment(nullptr)),
            (std::vector<std::string>{"OTHER=y", "PATH=high"}));
}

// The ten even names get a target definition, more than the eight that taken_further_in compares
// in turn, so the global names are checked by hash lookup in the file's table. Odd names are not
// found there and keep "outer".
TEST_F(StartupTest, ManyInnerDefinitionsEachWin) {
  file_record file;
  init_file_scopes(&file);
  std::vector<std::string> expected;
  for (int i = 0; i < 20; ++i) {
    std::string name = "V" + std::to_string(i);
    set_variable(name, "outer", origin_command_line, true);
    if (i % 2 == 0) {
      set_variable_for_file(name, "inner", origin_command_line, true, &file);
      expected.push_back(name + "=inner");
    } else {
      expected.push_back(name + "=outer");
    }
  }
  // Numeric order is not text order: "V10=inner" sorts before "V1=outer", since a digit comes
  // before the equals sign.
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(sorted_without_level(build_child_environment(&file)), expected);
}

// The target's V is neither passed nor marked export_no, so it does not decide the name. W is
// defined in the target first and globally second, which shows that the place in the chain counts,
// not the order of definition.
TEST_F(StartupTest, AShadowThatIsNotPassedLetsTheOuterDefinitionThrough) {
  file_record file;
  init_file_scopes(&file);
  set_variable("V", "outer", origin_command_line, true);
  set_variable_for_file("V", "inner", origin_file, true, &file);  // not exported
  set_variable_for_file("W", "inner", origin_command_line, true, &file);
  set_variable("W", "outer", origin_command_line, true);
  EXPECT_EQ(sorted_without_level(build_child_environment(&file)),
            (std::vector<std::string>{"V=outer", "W=inner"}));
}

// An unexported target variable hides its name, with few or many names
// passed from tables further in (compared in turn, or looked up); a private
// one of the target the file is made for neither passes nor hides.
TEST_F(StartupTest, UnexportHidesTheNameAndAnotherTargetsPrivateNeither) {
  // The two counts fall on either side of the limit of eight, so both ways of searching the inner
  // tables are run.
  for (int passed_inner : {0, 12}) {
    SCOPED_TRACE(passed_inner);
    reset_variables();
    file_record target, dependency;
    // Linked before the scopes are set up, so that the dependency's chain runs through the
    // target's table.
    dependency.needed_by = &target;
    init_file_scopes(&dependency);
    std::vector<std::string> expected{"G=global", "P=global"};
    for (int i = 0; i < passed_inner; ++i) {
      std::string name = "I" + std::to_string(i);
      set_variable_for_file(name, "x", origin_file, false, &dependency)->export_state = export_yes;
      expected.push_back(name + "=x");
    }
    set_variable("G", "global", origin_file, false)->export_state = export_yes;
    set_variable("P", "global", origin_file, false)->export_state = export_yes;
    // This record is still chosen, as withheld: it claims the name against the global G and is
    // left out when the entries are written.
    set_variable_for_file("G", "target", origin_file, false, &target)->export_state = export_no;
    variable_record* hidden = set_variable_for_file("P", "private", origin_file, false, &target);
    // Seen from the dependency, the record is hidden and the global P passes; seen from the target
    // itself, it is the one that passes.
    hidden->is_private = true;
    hidden->export_state = export_yes;
    std::sort(expected.begin(), expected.end());
    std::erase(expected, "G=global");
    EXPECT_EQ(sorted_without_level(build_child_environment(&dependency)), expected);
    EXPECT_EQ(sorted_without_level(build_child_environment(&target)),
              (std::vector<std::string>{"P=private"}));
  }
}

// A deep chain of targets holding only their automatic variables: a passed
// variable of one table halfway up still wins over the global one, and one
// added there after the chain was first searched is seen too.
TEST_F(StartupTest, DeepChainsPassTheirTablesOverButNotAnExportedOne) {
  // files[0] is the innermost and files[1999] the outermost, next to the global table.
  std::vector<file_record> files(2000);
  for (std::size_t i = 0; i + 1 < files.size(); ++i) files[i].needed_by = &files[i + 1];
  init_file_scopes(&files[0]);
  // Each table now holds only an automatic variable, which lets the walk for a child pass it over.
  for (file_record& f : files) set_variable_for_file("@", f.name, origin_automatic, false, &f);
  set_variable("FOO", "outer", origin_command_line, true);
  set_variable("BAR", "outer", origin_command_line, true);
  set_variable_for_file("FOO", "middle", origin_command_line, true, &files[1000]);
  EXPECT_EQ(sorted_without_level(build_child_environment(&files[0])),
            (std::vector<std::string>{"BAR=outer", "FOO=middle"}));
  set_variable_for_file("BAR", "high", origin_command_line, true, &files[1500]);
  EXPECT_EQ(sorted_without_level(build_child_environment(&files[0])),
            (std::vector<std::string>{"BAR=high", "FOO=middle"}));
  // A chain that starts at files[1200] does not include files[1000], so FOO falls back to the
  // global value, while files[1500] is still further out and supplies BAR.
  EXPECT_EQ(sorted_without_level(build_child_environment(&files[1200])),
            (std::vector<std::string>{"BAR=high", "FOO=outer"}));
}

// The command-line origin matters: X is passed without an export and its value is expanded,
// whereas one from the environment would be copied unexpanded. EXPECT_EXIT runs the call in a
// child process, so the exit with status 2 does not end the test program.
TEST_F(StartupTest, SelfReferenceIsFatal) {
  set_variable("X", "$(X)", origin_command_line, true);
  EXPECT_EXIT(build_child_environment(nullptr), testing::ExitedWithCode(2),
              "Recursive variable `X' references itself \\(eventually\\)\\.  Stop\\.");
}

}  // namespace
