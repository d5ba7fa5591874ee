// The built-in rule base: the suffix list, the suffix rules, the pattern rules
// and the variables naming the usual tools, each held as one table of data.
#include "reader/builtin_rules.h"

#include "reader/rule_line.h"
#include "support/settings.h"
#include "support/text_utils.h"
#include "targets/command_block.h"
#include "targets/file.h"
#include "targets/name_list.h"
#include "targets/rule.h"
#include "variables/variable.h"


namespace {

// Used both to build the .SUFFIXES dependencies and, word by word, to find them again in
// drop_builtin_suffixes, so the two cannot drift apart. The order of the words counts in that
// search.
constexpr const char* builtin_suffix_list =
    ".out .a .ln .o .c .cc .C .p .f .F .r .y .l .s .S .mod .sym .def .h .info .dvi .tex "
    ".texinfo .texi .txinfo .w .ch .web .sh .elc .el";

// The name is one suffix or two joined. ".c.o" makes foo.o from foo.c, while ".c" alone makes foo
// from foo.c. The whole name is entered as a file record, and the commands hang on that record.
struct suffix_rule_row {
  const char* name;
  const char* commands;
};

// Command texts keep their newlines and the blanks after them exactly.
constexpr suffix_rule_row builtin_suffix_rules[] = {
    {".o", "$(LINK.o) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".s", "$(LINK.s) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".S", "$(LINK.S) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".c", "$(LINK.c) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".cc", "$(LINK.cc) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".C", "$(LINK.C) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".f", "$(LINK.f) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".p", "$(LINK.p) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".F", "$(LINK.F) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".r", "$(LINK.r) $^ $(LOADLIBES) $(LDLIBS) -o $@"},
    {".mod", "$(COMPILE.mod) -o $@ -e $@ $^"},
    {".def.sym", "$(COMPILE.def) -o $@ $<"},
    {".sh", "cat $< >$@ \n chmod a+x $@"},
    {".s.o", "$(COMPILE.s) -o $@ $<"},
    {".S.o", "$(COMPILE.S) -o $@ $<"},
    {".c.o", "$(COMPILE.c) $< $(OUTPUT_OPTION)"},
    {".cc.o", "$(COMPILE.cc) $< $(OUTPUT_OPTION)"},
    {".C.o", "$(COMPILE.C) $< $(OUTPUT_OPTION)"},
    {".f.o", "$(COMPILE.f) $< $(OUTPUT_OPTION)"},
    {".p.o", "$(COMPILE.p) $< $(OUTPUT_OPTION)"},
    {".F.o", "$(COMPILE.F) $< $(OUTPUT_OPTION)"},
    {".r.o", "$(COMPILE.r) $< $(OUTPUT_OPTION)"},
    {".mod.o", "$(COMPILE.mod) -o $@ $<"},
    {".c.ln", "$(LINT.c) -C$* $<"},
    {".y.ln", "$(YACC.y) $< \n $(LINT.c) -C$* y.tab.c \n $(RM) y.tab.c"},
    {".l.ln", "@$(RM) $*.c\n $(LEX.l) $< > $*.c\n$(LINT.c) -i $*.c -o $@\n $(RM) $*.c"},
    {".y.c", "$(YACC.y) $< \n mv -f y.tab.c $@"},
    {".l.c", "@$(RM) $@ \n $(LEX.l) $< > $@"},
    {".F.f", "$(PREPROCESS.F) $< $(OUTPUT_OPTION)"},
    {".r.f", "$(PREPROCESS.r) $< $(OUTPUT_OPTION)"},
    {".l.r", "$(LEX.l) $< > $@ \n mv -f lex.yy.r $@"},
    {".S.s", "$(PREPROCESS.S) $< > $@"},
    {".texinfo.info", "$(MAKEINFO) $(MAKEINFO_FLAGS) $< -o $@"},
    {".texi.info", "$(MAKEINFO) $(MAKEINFO_FLAGS) $< -o $@"},
    {".txinfo.info", "$(MAKEINFO) $(MAKEINFO_FLAGS) $< -o $@"},
    {".tex.dvi", "$(TEX) $<"},
    {".texinfo.dvi", "$(TEXI2DVI) $(TEXI2DVI_FLAGS) $<"},
    {".texi.dvi", "$(TEXI2DVI) $(TEXI2DVI_FLAGS) $<"},
    {".txinfo.dvi", "$(TEXI2DVI) $(TEXI2DVI_FLAGS) $<"},
    {".w.c", "$(CTANGLE) $< - $@"},
    {".web.p", "$(TANGLE) $<"},
    {".w.tex", "$(CWEAVE) $< - $@"},
    {".web.tex", "$(WEAVE) $<"},
};

// One pattern rule: deps may list several patterns separated by blanks, and terminal is handed on
// unchanged to the rule's installation.
struct pattern_rule_row {
  const char* target;
  const char* deps;
  const char* commands;
  bool terminal;
};

constexpr pattern_rule_row builtin_pattern_rules[] = {
    {"(%)", "%", "$(AR) $(ARFLAGS) $@ $<", false},
    {"%.out", "%", "@rm -f $@ \n cp $< $@", false},
    {"%.c", "%.w %.ch", "$(CTANGLE) $^ $@", false},
    {"%.tex", "%.w %.ch", "$(CWEAVE) $^ $@", false},
    {"%", "%,v", "$(CHECKOUT,v)", true},
    {"%", "RCS/%,v", "$(CHECKOUT,v)", true},
    {"%", "s.%", "$(GET) $(GFLAGS) $(SCCS_OUTPUT_OPTION) $<", true},
    {"%", "SCCS/s.%", "$(GET) $(GFLAGS) $(SCCS_OUTPUT_OPTION) $<", true},
};

struct variable_row {
  const char* name;
  const char* value;
};

// Many values refer to other variables: LINK.C leads to LINK.cc and from there to $(CXX).
// CHECKOUT,v runs $(CO) only for a missing target. If foo.c is absent, firstword gives
// foo.c-noexist, filter-out keeps it and patsubst turns it into the command. If foo.c exists,
// firstword gives foo.c, filter-out removes it and no command text is left after the "+".
constexpr variable_row builtin_variables[] = {
    {"AR", "ar"},
    {"ARFLAGS", "rv"},
    {"AS", "as"},
    {"CC", "cc"},
    {"CXX", "g++"},
    {"CHECKOUT,v",
     "+$(patsubst $@-noexist,$(CO) $(COFLAGS) $< $@,\t\t $(filter-out $@,$(firstword "
     "$(wildcard $@) $@-noexist)))"},
    {"CO", "co"},
    {"CPP", "$(CC) -E"},
    {"FC", "f77"},
    {"F77", "$(FC)"},
    {"F77FLAGS", "$(FFLAGS)"},
    {"GET", "get"},
    {"LD", "ld"},
    {"LEX", "lex"},
    {"LINT", "lint"},
    {"M2C", "m2c"},
    {"PC", "pc"},
    {"YACC", "yacc"},
    {"MAKEINFO", "makeinfo"},
    {"TEX", "tex"},
    {"TEXI2DVI", "texi2dvi"},
    {"WEAVE", "weave"},
    {"CWEAVE", "cweave"},
    {"TANGLE", "tangle"},
    {"CTANGLE", "ctangle"},
    {"RM", "rm -f"},
    {"LINK.o", "$(CC) $(LDFLAGS) $(TARGET_ARCH)"},
    {"COMPILE.c", "$(CC) $(CFLAGS) $(CPPFLAGS) $(TARGET_ARCH) -c"},
    {"LINK.c", "$(CC) $(CFLAGS) $(CPPFLAGS) $(LDFLAGS) $(TARGET_ARCH)"},
    {"COMPILE.cc", "$(CXX) $(CXXFLAGS) $(CPPFLAGS) $(TARGET_ARCH) -c"},
    {"COMPILE.C", "$(COMPILE.cc)"},
    {"LINK.cc", "$(CXX) $(CXXFLAGS) $(CPPFLAGS) $(LDFLAGS) $(TARGET_ARCH)"},
    {"LINK.C", "$(LINK.cc)"},
    {"YACC.y", "$(YACC) $(YFLAGS)"},
    {"LEX.l", "$(LEX) $(LFLAGS) -t"},
    {"COMPILE.f", "$(FC) $(FFLAGS) $(TARGET_ARCH) -c"},
    {"LINK.f", "$(FC) $(FFLAGS) $(LDFLAGS) $(TARGET_ARCH)"},
    {"COMPILE.F", "$(FC) $(FFLAGS) $(CPPFLAGS) $(TARGET_ARCH) -c"},
    {"LINK.F", "$(FC) $(FFLAGS) $(CPPFLAGS) $(LDFLAGS) $(TARGET_ARCH)"},
    {"COMPILE.r", "$(FC) $(FFLAGS) $(RFLAGS) $(TARGET_ARCH) -c"},
    {"LINK.r", "$(FC) $(FFLAGS) $(RFLAGS) $(LDFLAGS) $(TARGET_ARCH)"},
    {"COMPILE.def", "$(M2C) $(M2FLAGS) $(DEFFLAGS) $(TARGET_ARCH)"},
    {"COMPILE.mod", "$(M2C) $(M2FLAGS) $(MODFLAGS) $(TARGET_ARCH)"},
    {"COMPILE.p", "$(PC) $(PFLAGS) $(CPPFLAGS) $(TARGET_ARCH) -c"},
    {"LINK.p", "$(PC) $(PFLAGS) $(CPPFLAGS) $(LDFLAGS) $(TARGET_ARCH)"},
    {"LINK.s", "$(CC) $(ASFLAGS) $(LDFLAGS) $(TARGET_MACH)"},
    {"COMPILE.s", "$(AS) $(ASFLAGS) $(TARGET_MACH)"},
    {"LINK.S", "$(CC) $(ASFLAGS) $(CPPFLAGS) $(LDFLAGS) $(TARGET_MACH)"},
    {"COMPILE.S", "$(CC) $(ASFLAGS) $(CPPFLAGS) $(TARGET_MACH) -c"},
    {"PREPROCESS.S", "$(CC) -E $(CPPFLAGS)"},
    {"PREPROCESS.F", "$(FC) $(FFLAGS) $(CPPFLAGS) $(TARGET_ARCH) -F"},
    {"PREPROCESS.r", "$(FC) $(FFLAGS) $(RFLAGS) $(TARGET_ARCH) -F"},
    {"LINT.c", "$(LINT) $(LINTFLAGS) $(CPPFLAGS) $(TARGET_ARCH)"},
    {"OUTPUT_OPTION", "-o $@"},
};

}  // namespace

void install_suffix_list() {
  // The record is made even when built-in rules are off, so suffixes_file is set for later users
  // in either case.
  suffixes_file = enter_file_record(".SUFFIXES");
  // SUFFIXES is still defined here, but empty, and the record gets no dependencies from this
  // function.
  if (switches.no_builtin_rules) {
    set_variable("SUFFIXES", "", origin_default, false);
    return;
  }
  std::string text = builtin_suffix_list;
  std::size_t cursor = 0;
  // Replaces the whole dependency chain instead of adding to it, so this has to run before
  // makefile rules add suffixes of their own.
  suffixes_file->deps =
      names_to_dep_chain(expand_name_wildcards(split_name_list(text, cursor, '\0', true)));
  set_variable("SUFFIXES", builtin_suffix_list, origin_default, false);
}

// The records do not become targets, so a makefile rule with commands for the
// same name replaces these commands silently.
void install_builtin_suffix_rules() {
  if (switches.no_builtin_rules) return;
  for (const suffix_rule_row& row : builtin_suffix_rules) {
    // Enters the record if there is none yet, so each built-in suffix rule exists as a file named
    // like ".c.o".
    file_record* file = enter_file_record(row.name);
    // Commands already on the record are kept. The null makefile name marks the new block as built
    // in; drop_builtin_rules looks for exactly that.
    if (file->commands == nullptr) file->commands = new_command_block(nullptr, 0, row.commands);
  }
}

void install_builtin_pattern_rules() {
  if (switches.no_builtin_rules) return;
  // Rows are installed in table order.
  for (const pattern_rule_row& row : builtin_pattern_rules)
    install_builtin_pattern_rule(row.target, row.deps, row.commands, row.terminal);
}

// SUFFIXES is not in this table: install_suffix_list defines it, and that depends on the switch
// for rules, not on the one for variables.
void define_builtin_variables() {
  if (switches.no_builtin_variables) return;
  // The default origin is what lets drop_builtin_variables tell these definitions from later ones
  // made elsewhere.
  for (const variable_row& row : builtin_variables)
    set_variable(row.name, row.value, origin_default, true);
}

namespace {

// Whether the links from `from` on begin with the built-in suffixes, in
// order; `after` gets the link that follows them.
bool starts_with_builtin_suffixes(const dep_link* from, const dep_link*& after) {
  std::string_view list = builtin_suffix_list;
  std::size_t cursor = 0;
  std::string_view word;
  // The null test must come first: a chain shorter than the built-in list ends here and has no
  // name to compare.
  for (; next_word(list, cursor, word); from = from->next)
    if (from == nullptr || dep_link_name(from).view() != word) return false;
  // Null when the built-in suffixes are the last links of the chain.
  after = from;
  return true;
}

// The links install_suffix_list made, wherever the makefiles' rules put
// their own suffixes around them.
void drop_builtin_suffixes() {
  // Walks the pointers to the links, not the links, so a run at the head is unlinked the same way
  // as one further on. For .x, the built-in run, .z the chain becomes .x, .z. Only the first
  // complete run is taken out; if a makefile has cleared or broken up the list, nothing matches
  // and the chain stays as it is.
  for (dep_link** link = &suffixes_file->deps; *link != nullptr; link = &(*link)->next) {
    const dep_link* after = nullptr;
    if (!starts_with_builtin_suffixes(*link, after)) continue;
    dep_link* first = *link;
    dep_link* last = first;
    while (last->next != after) last = last->next;
    *link = last->next;
    // Cuts the run off from the links behind it, which now belong to the remaining chain;
    // otherwise freeing the run would free them too.
    last->next = nullptr;
    free_dep_chain(first);
    // The freed links may have included the last one of the chain, so no remembered end may go on
    // pointing there.
    forget_dependency_ends();
    return;
  }
}

}  // namespace

// Undoes install_suffix_list and install_builtin_suffix_rules. Pattern rules are not touched here.
void drop_builtin_rules() {
  // Null when install_suffix_list has not run, and then there is no chain to search.
  if (suffixes_file != nullptr) drop_builtin_suffixes();
  set_variable("SUFFIXES", "", origin_default, false);
  for (const suffix_rule_row& row : builtin_suffix_rules) {
    // Only looks the record up, so dropping rules does not create records for suffix rules that
    // were never entered.
    file_record* file = find_file_record(row.name);
    // Built-in commands are the ones without a makefile position.
    if (file != nullptr && file->commands != nullptr && file->commands->position.name == nullptr)
      file->commands = nullptr;
  }
}

// Undoes define_builtin_variables for the names in the table.
void drop_builtin_variables() {
  for (const variable_row& row : builtin_variables) {
    const variable_record* variable = find_global_variable(row.name);
    // A name set since then with another origin keeps its value: with CC given in a makefile, CC
    // stays while an untouched CXX goes.
    if (variable != nullptr && variable->origin == origin_default)
      remove_global_variable(row.name);
  }
}
