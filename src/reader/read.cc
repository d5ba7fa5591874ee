// Makefile reading: all makefiles of a run, one makefile line by line, the
// directives (conditionals, define, override, export, unexport, vpath, the
// include family), assignments and rule lines with their commands.
#include "reader/read.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "platform/platform.h"
#include "reader/conditional.h"
#include "reader/rule_line.h"
#include "reader/special_variables.h"
#include "reader/target_assignment.h"
#include "support/diagnostics.h"
#include "support/nesting_level.h"
#include "support/settings.h"
#include "support/text_utils.h"
#include "targets/dir_cache.h"
#include "targets/file.h"
#include "targets/name_list.h"
#include "targets/vpath.h"
#include "variables/expand.h"
#include "variables/startup.h"
#include "variables/variable.h"

std::vector<std::string> include_dirs;
dep_link* makefile_list = nullptr;
std::vector<std::string> stdin_makefile_names;

namespace {

constexpr const char* default_makefile_names[] = {"QUBmakefile", "makefile", "Makefile"};

// The state of one load_makefile or read_makefile_text call.
struct reader_state {
  explicit reader_state(line_source from) : source(from) {}
  const char* makefile = nullptr;  // interned name of the file record
  line_source source;
  reader_state* enclosing = nullptr;  // the reader whose line holds this text
  const reader_state* includer = nullptr;  // the reader whose include line names this file
  bool assignments_only = false;      // text read after the makefiles
  int flags = 0;
  unsigned line_number = 1;        // first physical line of the current line
  unsigned newlines = 0;           // newlines the current line consumed
  pending_rule rule;
  bool skipping = false;
  bool in_skipped_define = false;
  bool no_target_rule = false;
  std::string line;                // the line as read
  std::string work;                // its working copy
  // The line holds no "#", backslash, newline, "$", ";" or "=": its working
  // copy is the line itself, it is no assignment, and as a rule line it is
  // its own expansion with nothing to cut.
  bool literal = false;
};

// What reading one physical line found.
struct physical_line {
  bool read = false;         // false at the end of the file
  bool had_newline = false;  // a newline ended it
  bool cut = false;          // a NUL cut it short: the logical line ends here
};

// A makefile that opened but whose reading failed stops the run: its text
// has been taken in only in part. Defined with the readers below.
[[noreturn]] void report_read_failure(const char* makefile);

// The source's next physical line with its newline, if it has one; false at
// the end.
bool take_physical_line(line_source& source, const char* makefile, std::string_view& taken) {
  if (source.file == nullptr) {
    if (source.offset >= source.text.size()) return false;
    std::size_t newline = source.text.find('\n', source.offset);
    std::size_t end = newline == no_position ? source.text.size() : newline + 1;
    taken = source.text.substr(source.offset, end - source.offset);
    source.offset = end;
    return true;
  }
  static char* buffer = nullptr;
  static std::size_t capacity = 0;
  errno = 0;
  ssize_t length = getline(&buffer, &capacity, source.file);
  if (length < 0) {
    if (std::ferror(source.file)) report_read_failure(makefile);
    // getline also fails when it cannot grow its buffer: that is no end of
    // the makefile, and the rest of it must not go unread.
    if (errno == ENOMEM || !std::feof(source.file)) report_memory_exhausted();
    return false;
  }
  taken = std::string_view(buffer, static_cast<std::size_t>(length));
  return true;
}

// Reads one physical line, without its newline, appended to line.
physical_line read_physical_line(std::string& line, line_source& source, const char* makefile,
                                 unsigned line_number) {
  physical_line result;
  std::string_view taken;
  if (!take_physical_line(source, makefile, taken)) return result;
  result.read = true;
  result.had_newline = taken.ends_with('\n');
  if (result.had_newline) taken.remove_suffix(1);
  // Line ends written as carriage return and newline read as newlines.
  if (result.had_newline && taken.ends_with('\r')) taken.remove_suffix(1);
  std::size_t nul = taken.find('\0');
  if (nul != no_position) {
    report_error_at(makefile, line_number, "warning: NUL character seen; rest of line ignored");
    taken = taken.substr(0, nul);
    result.cut = true;
  }
  line.append(taken);
  return result;
}

void finish_pending_rule(reader_state& s) {
  if (s.rule.pending()) {
    // A rule of eval'd text comes after the rule gathered around the eval.
    if (s.enclosing != nullptr) finish_pending_rule(*s.enclosing);
    store_rule(s.rule, s.makefile, s.line_number);
  }
  s.rule = pending_rule{};
}

// The finish after a directive or an assignment also forgets a ":" line.
void finish_after_directive(reader_state& s) {
  finish_pending_rule(s);
  s.no_target_rule = false;
}

std::string_view after_blanks(std::string_view text) { return text.substr(skip_blanks(text)); }

// "define NAME OP": the operator at the end of the name text, taken off it;
// without one the block is a recursive definition.
assignment_kind take_define_operator(std::string_view& name) {
  struct define_operator {
    std::string_view text;
    assignment_kind kind;
  };
  static constexpr define_operator operators[] = {
      {"::=", assignment_kind::simple},   {":=", assignment_kind::simple},
      {"+=", assignment_kind::append},    {"?=", assignment_kind::conditional},
      {"!=", assignment_kind::shell},     {"=", assignment_kind::recursive},
  };
  name = trim_trailing_blanks(after_blanks(name));
  for (const define_operator& op : operators) {
    if (!name.ends_with(op.text)) continue;
    name = trim_trailing_blanks(name.substr(0, name.size() - op.text.size()));
    return op.kind;
  }
  return assignment_kind::recursive;
}

void read_define(reader_state& s, std::string_view name, variable_origin origin, bool exported) {
  assignment_kind kind = take_define_operator(name);
  variable_record* defined = nullptr;
  unsigned next = read_define_body(name, kind, origin, s.line_number + s.newlines, s.source,
                                   s.makefile, &defined);
  if (exported && defined != nullptr) defined->export_state = export_yes;
  s.line_number = next;
  s.newlines = 0;
}

bool opens_define(std::string_view text) {
  return text.substr(0, 6) == "define" && (text.size() == 6 || is_blank(text[6]));
}

// Steps over a leading prefix word ("override", "export") followed by a blank.
bool take_prefix(std::string_view& text, std::string_view word) {
  if (text.size() <= word.size() || !text.starts_with(word) || !is_blank(text[word.size()]))
    return false;
  text = after_blanks(text.substr(word.size()));
  return true;
}

bool is_assignment(std::string_view text) {
  assignment_parts parts;
  return split_assignment(text, parts);
}

// After one prefix, the other one may follow when an assignment or a define
// comes after it; text then starts after it.
bool take_second_prefix(std::string_view& text, std::string_view word) {
  std::string_view rest = text;
  if (!take_prefix(rest, word) || !(opens_define(rest) || is_assignment(rest))) return false;
  text = rest;
  return true;
}

// A define block, or inside a skipped section the start of one to pass over.
void open_define(reader_state& s, std::string_view text, variable_origin origin, bool exported) {
  if (s.skipping)
    s.in_skipped_define = true;
  else
    read_define(s, text.substr(6), origin, exported);
}

// Whether the text after a first word "undefine" makes the line the
// directive: a name follows, and no ":" (a rule's) and no assignment
// operator.
bool is_undefine_operand(std::string_view after_word) {
  std::string_view rest = after_blanks(after_word);
  return !rest.empty() && rest.find(':') == std::string_view::npos && !is_assignment(rest);
}

void handle_undefine(reader_state& s, std::string_view after_word, variable_origin origin) {
  std::string_view name_text = trim_trailing_blanks(after_blanks(after_word));
  undefine_variable(assignment_name(s.makefile, s.line_number, name_text), origin);
  finish_after_directive(s);
}

void handle_override(reader_state& s, std::string_view text) {
  text = after_blanks(text);
  bool exported = take_second_prefix(text, "export");
  if (opens_define(text)) {
    open_define(s, text, origin_override, exported);
    return;
  }
  if (s.skipping) return;
  std::string_view operand = text;
  if (!exported && take_prefix(operand, "undefine") && is_undefine_operand(operand)) {
    handle_undefine(s, operand, origin_override);
    return;
  }
  variable_record* variable = parse_assignment(s.makefile, s.line_number, text, origin_override);
  if (variable == nullptr)
    report_error_at(s.makefile, s.line_number, "empty `override' directive");
  else if (exported)
    variable->export_state = export_yes;
}

// "export define" and "export override define" open a block, which must be
// known before the skipping test; true when the line was one.
bool handle_export_define(reader_state& s, std::string_view text) {
  text = after_blanks(text);
  bool overriding = take_second_prefix(text, "override");
  if (!opens_define(text)) return false;
  open_define(s, text, overriding ? origin_override : origin_file, true);
  return true;
}

// Each word names a variable (taken literally), defined empty if needed.
void set_export_states(std::string_view text, export_state_value state) {
  std::size_t cursor = 0;
  std::string_view word;
  while (next_word(text, cursor, word)) {
    variable_record* variable = find_variable(word);
    if (variable == nullptr) variable = set_variable(word, "", origin_file, false);
    if (variable != nullptr) variable->export_state = state;
  }
}

void handle_export(reader_state& s, std::string_view text, bool exporting) {
  text = after_blanks(text);
  if (text.empty()) {
    export_everything = exporting;
  } else if (exporting) {
    variable_origin origin = take_second_prefix(text, "override") ? origin_override : origin_file;
    variable_record* variable = parse_assignment(s.makefile, s.line_number, text, origin);
    if (variable != nullptr)
      variable->export_state = export_yes;
    else
      set_export_states(text, export_yes);
  } else {
    set_export_states(text, export_no);
  }
  finish_after_directive(s);
}

void handle_vpath(reader_state& s, std::string_view text) {
  std::string expanded(expand_text(text));
  std::string_view view = expanded;
  std::size_t cursor = 0;
  std::string_view pattern;
  next_word(view, cursor, pattern);
  define_search_path(pattern, view.substr(skip_blanks(view, cursor)));
  finish_after_directive(s);
}

void set_reading_position(const reader_state& s) {
  current_makefile_name = s.makefile;
  current_line_counter = &s.line_number;
}

// An opening that failed for want of the file, or of a directory on its way:
// the file does not exist. Any other failure (no permission, a directory, no
// descriptor left) is a file that may well exist and cannot be read, and
// reading on without its text would build with the wrong settings.
bool is_missing_file_error(int error) { return error == ENOENT || error == ENOTDIR; }

// After an include name could not be opened (errno tells why): a missing
// file is reported by "include" alone, and reading goes on, so that a rule
// may still make it; a file that cannot be read stops the run at an
// "include" and gets a warning at a "-include".
void report_unopened_include(const reader_state& s, const std::string& name, bool complain) {
  int error = errno;
  bool missing = is_missing_file_error(error);
  if (missing && !complain) return;
  if (missing || !complain)
    report_error_at(s.makefile, s.line_number, "%s: %s", name.c_str(), std::strerror(error));
  else
    report_fatal_at(s.makefile, s.line_number, "%s: %s", name.c_str(), std::strerror(error));
}

void handle_include(reader_state& s, std::string_view word, std::string_view text) {
  bool complain = word == "include";
  std::string operand = expand_to_new_string(text);
  // Names that expand to nothing ("-include $(wildcard *.d)" before the first
  // build) include nothing, silently.
  if (skip_blanks(operand) >= operand.size()) return;
  std::size_t cursor = 0;
  std::vector<std::string> names =
      expand_name_wildcards(split_name_list(operand, cursor, '\0', true));
  finish_after_directive(s);
  cond_stack fresh;
  cond_stack* outer = current_conditionals;
  current_conditionals = &fresh;
  int flags = rf_search_dirs | rf_no_tilde | (complain ? 0 : rf_missing_ok);
  for (const std::string& name : names) {
    set_reading_position(s);
    if (!load_makefile(name, flags)) report_unopened_include(s, name, complain);
  }
  current_conditionals = outer;
  set_reading_position(s);
}

// Steps taken before the skipping test: conditionals, endef, define, override.
bool handle_early_directive(reader_state& s, std::string_view word, std::string_view text,
                            std::string_view after_word) {
  if (!s.in_skipped_define &&
      (word == "ifdef" || word == "ifndef" || word == "ifeq" || word == "ifneq" ||
       word == "else" || word == "endif")) {
    conditional_answer answer = handle_conditional(text, s.makefile, s.line_number);
    if (answer == conditional_answer::invalid)
      report_fatal_at(s.makefile, s.line_number, "invalid syntax in conditional");
    s.skipping = answer == conditional_answer::skip;
    return true;
  }
  if (word == "endef") {
    if (!s.in_skipped_define) report_fatal_at(s.makefile, s.line_number, "extraneous `endef'");
    s.in_skipped_define = false;
    return true;
  }
  if (word == "define") {
    open_define(s, text, origin_file, false);
    return true;
  }
  if (word == "override") {
    handle_override(s, after_word);
    return true;
  }
  return word == "export" && handle_export_define(s, after_word);
}

bool handle_late_directive(reader_state& s, std::string_view word, std::string_view after_word) {
  if (word == "export" || word == "unexport") {
    handle_export(s, after_word, word == "export");
    return true;
  }
  if (word == "vpath") {
    handle_vpath(s, after_word);
    return true;
  }
  if (word == "undefine" && is_undefine_operand(after_word)) {
    handle_undefine(s, after_word, origin_file);
    return true;
  }
  return false;
}

// Tells whether positions of a text, asked about in increasing order, lie
// within the brackets of a reference, "$(...)" or "${...}" (also after "$$":
// the second expansion reads "$$(...)" as one), walking its references once.
// A text that has shrunk since (quoting backslashes taken out) is walked again.
class reference_walk {
 public:
  explicit reference_walk(const std::string& text) : text_(text) {}

  bool within(std::size_t pos) {
    if (text_.size() != walked_size_) {
      walked_size_ = text_.size();
      next_dollar_ = text_.find('$');
      end_ = 0;
    }
    while (end_ <= pos && next_dollar_ < pos) {
      std::size_t open = text_.find_first_not_of('$', next_dollar_);
      if (open >= pos) break;
      if (text_[open] == '(' || text_[open] == '{') end_ = after_reference(text_, open);
      next_dollar_ = text_.find('$', std::max(open, end_));
    }
    return pos < end_;
  }

 private:
  const std::string& text_;
  std::size_t walked_size_ = no_position;
  std::size_t next_dollar_ = 0;  // the next "$" not walked yet
  std::size_t end_ = 0;          // just after the last reference walked
};

// Cuts text at its first unquoted character of stops, a ";" only outside the
// brackets of references (there it belongs to a function's text, as in
// "$(shell cd d; ls)"): after a ";" the rest is the command text, a "#" only
// cuts. True when a ";" was found.
bool cut_rule_text(std::string& text, std::string_view stops, std::string& commands) {
  std::size_t stop = scan_unquoted_char(text, stops, false);
  reference_walk references(text);
  while (stop != no_position && text[stop] == ';' && references.within(stop))
    stop = scan_unquoted_char(text, stops, false, stop + 1);
  if (stop == no_position) return false;
  bool semicolon = text[stop] == ';';
  if (semicolon) commands.assign(text, stop + 1);
  text.resize(stop);
  return semicolon;
}

// A rule line, worked on as read: command text after an unquoted ";" is kept
// unexpanded, a "#" ends the line, and the rest is expanded before parsing; a
// ";" that only the expansion produced also starts command text.
void handle_rule_line(reader_state& s) {
  finish_pending_rule(s);
  std::string commands;
  bool has_commands = false;
  std::string expanded;
  if (s.literal) {
    expanded = s.line;
  } else {
    std::string text = s.line;
    has_commands = cut_rule_text(text, ";#", commands);
    join_continued_lines(text);
    expanded = expand_text(text);
    if (!has_commands) has_commands = cut_rule_text(expanded, ";", commands);
  }
  std::size_t start = skip_blanks(expanded);
  if (start >= expanded.size()) {
    if (has_commands) report_fatal_at(s.makefile, s.line_number, "missing rule before commands");
    return;
  }
  if (expanded[start] == ':') {
    s.no_target_rule = true;
    return;
  }
  expanded.erase(0, start);
  parse_rule_line(std::move(expanded), s.rule, s.makefile, s.line_number);
  // The default goal is chosen as the rule is read, so that an assignment
  // of .DEFAULT_GOAL before the rule is stored comes after the choice; once
  // one is named, a rule costs only the inline check.
  if ((s.flags & rf_no_default_goal) == 0 && !default_goal_chosen()) consider_default_goal(s.rule);
  s.no_target_rule = false;
  if (has_commands) {
    s.rule.commands = std::move(commands);
    s.rule.commands += '\n';
    s.rule.commands_line = s.line_number;
  }
}

// A target-variable line ends any pending rule, as a rule line would; when its
// targets expand to nothing it is a rule line without targets.
void handle_target_assignment(reader_state& s, const target_assignment& assignment) {
  finish_pending_rule(s);
  s.no_target_rule = !store_target_assignment(assignment, s.makefile, s.line_number);
}

// A command line started by another prefix than a tab is kept as if a tab
// had started it, and so is each continuation line that starts with that
// prefix: the stored commands read the same either way.
void append_with_tab_prefix(std::string& commands, std::string_view line, char prefix) {
  commands += '\t';
  for (std::size_t i = 1; i < line.size(); ++i) {
    commands += line[i];
    if (line[i] == '\n' && i + 1 < line.size() && line[i + 1] == prefix) {
      commands += '\t';
      ++i;
    }
  }
}

// A line started by the recipe prefix (a tab unless .RECIPEPREFIX says
// otherwise) while a rule is pending (or after a rule line without targets)
// belongs to the rule; true when the line was taken that way.
bool take_command_line(reader_state& s, char prefix) {
  if (s.line.empty() || s.line[0] != prefix) return false;
  if (s.no_target_rule) return true;
  if (!s.rule.pending()) return false;
  if (s.skipping) return true;
  if (s.rule.commands.empty()) s.rule.commands_line = s.line_number;
  if (prefix == '\t')
    s.rule.commands += s.line;
  else
    append_with_tab_prefix(s.rule.commands, s.line, prefix);
  s.rule.commands += '\n';
  return true;
}

// After the makefiles have been read, eval'd text may only assign variables:
// global ones (and export them) or those of targets.
void assign_after_reading(reader_state& s, std::string_view word, std::string_view text,
                          std::string_view after_word) {
  bool exporting = word == "export";
  std::string_view assignment = text;
  if (exporting) {
    assignment = after_blanks(after_word);
    take_second_prefix(assignment, "override");
  }
  if (is_assignment(assignment)) {
    if (exporting)
      handle_export(s, after_word, true);
    else
      parse_assignment(s.makefile, s.line_number, text, origin_file);
    return;
  }
  target_assignment for_targets;
  if (exporting || !split_target_assignment(text, for_targets))
    report_fatal_at(s.makefile, s.line_number, "`eval' after reading may only assign variables");
  store_target_assignment(for_targets, s.makefile, s.line_number);
}

inline std::string_view first_word(std::string_view text) {
  std::size_t end = 0;
  while (end < text.size() && !is_white(text[end])) ++end;
  return text.substr(0, end);
}

// Handling one line: command lines first, then the working copy's first word
// picks a directive, an assignment, or a rule line, in that order.
void handle_line(reader_state& s) {
  char prefix = recipe_prefix();
  if (take_command_line(s, prefix)) return;
  // One scan tells most rule lines from the rest (strcspn stops at a NUL
  // byte too: such a line takes the general way).
  s.literal = std::strcspn(s.line.c_str(), "#\\\n$;=") == s.line.size();
  s.work = s.line;
  if (!s.literal) {
    join_continued_lines(s.work);
    cut_comment(s.work);
  }
  std::size_t start = 0;
  while (start < s.work.size() && is_white(s.work[start])) ++start;
  if (start >= s.work.size()) return;
  std::string_view text = std::string_view(s.work).substr(start);
  std::string_view word = first_word(text);
  if (is_assignment_prefix_word(word) && drop_private_prefix(s.work, start)) {
    text = std::string_view(s.work).substr(start);
    word = first_word(text);
  }
  std::size_t end = word.size();
  std::string_view after_word = text.substr(end);
  std::size_t rest = end;
  while (rest < text.size() && is_white(text[rest])) ++rest;
  bool directives = text.substr(rest) != ":";
  if (directives && handle_early_directive(s, word, text, after_word)) return;
  if (s.skipping) return;
  if (s.assignments_only) {
    assign_after_reading(s, word, text, after_word);
    return;
  }
  if (directives && handle_late_directive(s, word, after_word)) return;
  if (word == "include" || word == "-include" || word == "sinclude") {
    handle_include(s, word, after_word);
    return;
  }
  // Every assignment operator holds an "=".
  if (!s.literal && parse_assignment(s.makefile, s.line_number, text, origin_file) != nullptr) {
    finish_after_directive(s);
    return;
  }
  if (s.line[0] == prefix)
    report_fatal_at(s.makefile, s.line_number, "commands commence before first target");
  // Most rule lines hold no "=" and so no assignment for their targets.
  target_assignment assignment;
  if (!s.literal && text.find('=') != std::string_view::npos &&
      split_target_assignment(text, assignment)) {
    handle_target_assignment(s, assignment);
    return;
  }
  handle_rule_line(s);
}

void read_all_lines(reader_state& s) {
  while (true) {
    s.line_number += s.newlines;
    s.line.clear();
    if (read_logical_line(s.line, s.source, s.makefile, s.line_number, s.newlines) == 0) break;
    handle_line(s);
  }
  s.newlines = 0;
}

void trace_load(const std::string& name, int flags) {
  printf("Reading makefile `%s'", name.c_str());
  if (flags & rf_no_default_goal) fputs(" (no default goal)", stdout);
  if (flags & rf_search_dirs) fputs(" (search path)", stdout);
  if (flags & rf_missing_ok) fputs(" (don't care)", stdout);
  if (flags & rf_no_tilde) fputs(" (no ~ expansion)", stdout);
  fputs("...\n", stdout);
}

// A directory opens but cannot be read as a makefile: it counts as a file
// that cannot be opened ("Is a directory").
std::FILE* open_for_reading(const std::string& name) {
  std::FILE* file = platform().open_text_file(name);
  if (file == nullptr || !platform().stat_descriptor(fileno(file)).is_directory) return file;
  std::fclose(file);
  errno = EISDIR;
  return nullptr;
}

std::FILE* open_makefile(std::string& name, int flags, int& first_errno) {
  std::FILE* file = open_for_reading(name);
  first_errno = errno;
  if (file != nullptr || (flags & rf_search_dirs) == 0 || name.empty() || name[0] == '/')
    return file;
  for (const std::string& dir : include_dirs) {
    std::string candidate = dir + "/" + name;
    file = open_for_reading(candidate);
    if (file != nullptr) {
      name = std::move(candidate);
      return file;
    }
  }
  return nullptr;
}

// Makefiles are filed without a leading "./", as rule targets are, so that a
// rule for the makefile names the same record.
file_record* record_makefile(const std::string& name, int flags) {
  std::string filed(strip_dot_slash(name));
  file_record* record = find_file_record(filed);
  if (record == nullptr) {
    record = enter_file_record(std::move(filed));
    if (flags & rf_missing_ok) record->missing_ok = true;
  }
  dep_link* link = new_dep_link("", record);
  link->changed = flags;
  link->next = makefile_list;
  makefile_list = link;
  return record;
}

bool is_directory(const std::string& name) { return platform().stat_file(name).is_directory; }

void add_include_dir(std::string dir) {
  if (!is_directory(dir)) return;
  if (!dir.empty() && dir.back() == '/') dir.pop_back();
  include_dirs.push_back(std::move(dir));
}

}  // namespace

unsigned read_logical_line(std::string& line, line_source& source, const char* makefile,
                           unsigned line_number, unsigned& newlines) {
  newlines = 0;
  unsigned physical = 0;
  while (true) {
    std::size_t start = line.size();
    physical_line got = read_physical_line(line, source, makefile, line_number + newlines);
    if (!got.read) break;
    ++physical;
    if (got.had_newline && source.file != nullptr) ++newlines;
    if (got.cut) break;
    std::size_t backslashes = backslashes_before(line, line.size(), start);
    if (got.had_newline && backslashes % 2 == 1) {
      line += '\n';
      continue;
    }
    if (backslashes >= 2 && backslashes % 2 == 0) line.pop_back();
    break;
  }
  return physical;
}

unsigned next_logical_line(std::string& line, std::FILE* file, const char* makefile,
                           unsigned line_number) {
  unsigned newlines = 0;
  line_source source(file);
  unsigned physical = read_logical_line(line, source, makefile, line_number, newlines);
  return newlines > 0 || physical == 0 ? newlines : 1;
}

// Up to the first stopping character nothing changes; only a backslash, or a
// ":" that may belong to a drive name, needs the full quoting rules. The
// search for the first interesting character runs through strcspn; a NUL byte
// it stops at is an ordinary character of the text.
void cut_comment(std::string& line) {
  std::size_t hash = scan_unquoted_char(line, "#", false);
  if (hash != no_position) line.resize(hash);
}

void build_include_dirs(const std::vector<std::string>& directories) {
  include_dirs.clear();
  for (const std::string& dir : directories) {
    std::string expanded;
    if (!dir.empty() && dir[0] == '~' && expand_tilde(dir, expanded))
      add_include_dir(std::move(expanded));
    else
      add_include_dir(dir);
  }
  for (const char* dir : {"/usr/qub/include", "/usr/local/include", "/usr/include"})
    add_include_dir(dir);
}

namespace {

// Makefiles being read now: the outer one and the ones it includes, each
// known by its device and inode, so that a makefile that includes itself,
// directly or through others, under whatever name, is caught.
struct file_being_read {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::FILE* stream = nullptr;
};
std::vector<file_being_read> files_being_read;

// Including a makefile that is still being read would read it again and again
// until no descriptor is left: it stops the run at the including line.
file_being_read identify_new_makefile(std::FILE* file, const std::string& name) {
  file_status status = platform().stat_descriptor(fileno(file));
  file_being_read identity{status.device, status.inode, file};
  for (const file_being_read& open : files_being_read) {
    if (open.device != identity.device || open.inode != identity.inode) continue;
    std::fclose(file);
    report_fatal_here("makefile `%s' is already being read", name.c_str());
  }
  return identity;
}

// The reader now at work: of the makefile being read, of one it includes or
// of eval'd text; none outside the reading.
reader_state* innermost_reader = nullptr;

// Set once a makefile has been opened for reading.
bool makefile_was_read = false;

// At the include line when the makefile was included, else on its own.
void report_read_failure(const char* makefile) {
  const reader_state* includer = innermost_reader != nullptr ? innermost_reader->includer : nullptr;
  if (includer == nullptr) report_system_fatal(makefile);
  report_fatal_at(includer->makefile, includer->line_number, "%s: %s", makefile,
                  std::strerror(errno));
}

// Reads every line of the source, which must balance its conditionals.
void read_to_end(reader_state& s) {
  reader_state* enclosing = innermost_reader;
  innermost_reader = &s;
  set_reading_position(s);
  read_all_lines(s);
  if (current_conditionals->depth() != 0)
    report_fatal_at(s.makefile, s.line_number, "missing `endif'");
  finish_pending_rule(s);
  innermost_reader = enclosing;
}

}  // namespace

bool load_makefile(std::string name, int flags) {
  if (files_being_read.empty()) forget_dependency_ends();
  if (switches.debug) trace_load(name, flags);
  if ((flags & rf_no_tilde) == 0 && !name.empty() && name[0] == '~') {
    std::string expanded;
    if (expand_tilde(name, expanded)) name = std::move(expanded);
  }
  int first_errno = 0;
  std::FILE* file = open_makefile(name, flags, first_errno);
  file_record* record = record_makefile(name, flags);
  if (file == nullptr) {
    errno = first_errno;
    return false;
  }
  files_being_read.push_back(identify_new_makefile(file, name));
  makefile_was_read = true;
  // Each makefile read adds the name it was found under.
  append_global_word("MAKEFILE_LIST", name, origin_file);
  reader_state s{line_source(file)};
  s.makefile = intern_text(record->name);
  s.flags = flags;
  s.includer = innermost_reader;
  read_to_end(s);
  files_being_read.pop_back();
  std::fclose(file);
  current_makefile_name = nullptr;
  current_line_counter = nullptr;
  return true;
}

bool any_makefile_read() { return makefile_was_read; }

void reset_reader_state() {
  for (const file_being_read& open : files_being_read) std::fclose(open.stream);
  files_being_read.clear();
  innermost_reader = nullptr;
  makefile_was_read = false;
  reset_conditionals();
}

namespace {

// Eval'd text may eval more text, which may eval more: up to 10,000 evals
// nested, as many as calls, so that each nested call may hold one.
unsigned eval_depth = 0;
constexpr unsigned deepest_eval = 10000;

}  // namespace

// The text is read like an included makefile: with conditionals of its own,
// in the global scope (its definitions go to the global table, never into
// the scope of a foreach, a call or a target), and its rules may set the
// default goal only where the makefile around it may.
void read_makefile_text(std::string_view text) {
  nesting_level level(eval_depth, deepest_eval, "eval");
  const char* outer_name = current_makefile_name;
  const unsigned* outer_counter = current_line_counter;
  reader_state s{line_source(text)};
  s.makefile = outer_name;
  s.line_number = outer_counter != nullptr ? *outer_counter : 0;
  s.enclosing = innermost_reader;
  s.assignments_only = s.enclosing == nullptr || s.enclosing->assignments_only;
  s.flags = s.enclosing != nullptr ? s.enclosing->flags & rf_no_default_goal : 0;
  scope_link* outer_scope = current_scope;
  current_scope = &global_scope;
  cond_stack fresh;
  cond_stack* outer_conditionals = current_conditionals;
  current_conditionals = &fresh;
  read_to_end(s);
  current_conditionals = outer_conditionals;
  current_scope = outer_scope;
  current_makefile_name = outer_name;
  current_line_counter = outer_counter;
}

namespace {

// The makefile_list entry of the makefile read last: the one put in front of
// `before`, behind the entries of the makefiles it included.
dep_link* own_list_entry(dep_link* before) {
  dep_link* link = makefile_list;
  while (link->next != before) link = link->next;
  return link;
}

// The makefiles that MAKEFILES names: one that is missing is passed over
// silently, one that exists and cannot be read stops the run.
void read_makefiles_variable() {
  int saved_warn = switches.warn_undefined_variables;
  switches.warn_undefined_variables = 0;
  std::string extra = expand_to_new_string("$(MAKEFILES)");
  switches.warn_undefined_variables = saved_warn;
  std::size_t cursor = 0;
  std::string_view word;
  while (next_word(extra, cursor, word)) {
    std::string name(word);
    if (!load_makefile(name, rf_no_default_goal | rf_search_dirs | rf_missing_ok) &&
        !is_missing_file_error(errno))
      report_system_fatal(name.c_str());
  }
}

// The -f makefiles; each name is replaced by its record's name.
void read_named_makefiles(std::vector<std::string>& makefiles) {
  for (std::string& name : makefiles) {
    dep_link* before = makefile_list;
    if (!load_makefile(name, 0)) report_system_error("", name.c_str());
    name = own_list_entry(before)->file->name;
  }
}

// The first default makefile that exists; false when there is none.
bool read_default_makefile() {
  for (const char* name : default_makefile_names) {
    if (!file_exists(name)) continue;
    if (!load_makefile(name, 0)) report_system_error("", name);
    return true;
  }
  return false;
}

// Without a makefile the default names still go to the end of the list, so
// that rules could make one of them.
void list_default_makefiles() {
  dep_link** tail = &makefile_list;
  while (*tail != nullptr) tail = &(*tail)->next;
  for (const char* name : default_makefile_names) {
    file_record* record = find_file_record(name);
    if (record == nullptr) record = enter_file_record(name);
    record->missing_ok = true;
    *tail = new_dep_link("", record);
    (*tail)->changed = rf_missing_ok;
    tail = &(*tail)->next;
  }
}

}  // namespace

dep_link* load_all_makefiles(std::vector<std::string>& makefiles) {
  if (switches.debug) puts("Reading makefiles...");
  read_makefiles_variable();
  if (!makefiles.empty())
    read_named_makefiles(makefiles);
  else if (!read_default_makefile())
    list_default_makefiles();
  return makefile_list;
}
