// Switches and MAKEFLAGS. One table drives the four jobs: parsing the command
// line and MAKEFLAGS, the usage text, which switches MAKEFLAGS may set, and
// the MAKEFLAGS/MFLAGS texts handed to recursive runs.
#include "driver/switches.h"

#include <array>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <optional>

#include "driver/driver.h"
#include "execution/job_pool.h"
#include "support/diagnostics.h"
#include "support/long_options.h"
#include "support/text_utils.h"
#include "targets/file.h"
#include "variables/expand.h"
#include "variables/variable.h"

// Turns argument words into fields of the global switches, goals and variable definitions, and
// later turns those fields back into text that a child run can parse. Words go through
// option_parser; the code it returns selects a row of switch_table, and the row's member pointer
// says which field to write. The return trip walks the same table, so a new row takes part in
// parsing, usage and MAKEFLAGS at once. Definitions have to be parsed before
// define_command_line_overrides and set_makeflags run, since both look at
// command_line_definitions. Quoting and splitting are counterparts: a change to quote_word must
// still be undone by split_escaped_words.
dep_link* goal_list = nullptr;
std::vector<variable_record*> command_line_definitions;

namespace {

// sk_choice: one of a list of words, stored as its index in the list.
enum switch_kind {
  sk_flag,
  sk_flag_off,
  sk_text_list,
  sk_positive_int,
  sk_float,
  sk_ignored,
  sk_choice,
};

// after_classic_words: written by its long name after the words of the
// classic switches, so that the classic MAKEFLAGS text stays as it was
// (its first word still the bundle of letters) when the switch is not given.
enum passing_bits {
  from_environment = 1,
  to_makeflags = 2,
  not_when_remaking = 4,
  after_classic_words = 8,
};

// Codes of the switches that exist only in long form.
constexpr int code_no_print_directory = 2;
constexpr int code_warn_undefined = 3;
constexpr int code_trace = 4;

// One switch. Exactly one of the member pointers is set for the kinds that
// hold a value; numbers and choices use `value_without_argument`/
// `default_value` (a choice as the index of its word in `choices`).
struct switch_record {
  int letter;
  switch_kind kind;
  int switch_values::*flag = nullptr;
  std::vector<std::string> switch_values::*list = nullptr;
  unsigned switch_values::*count = nullptr;
  double switch_values::*number = nullptr;
  int passing = 0;
  std::optional<double> value_without_argument;
  std::optional<double> default_value;
  const char* long_name = nullptr;
  const char* argument_name = nullptr;
  const char* description = "";
  const char* const* choices = nullptr;  // sk_choice: the words, ended by nullptr
};

// The words of -O, in the order of output_sync_mode.
constexpr const char* output_sync_names[] = {"none", "line", "target", "recurse", nullptr};

using sv = switch_values;
constexpr int env_and_flags = from_environment | to_makeflags;
constexpr int later_flags = env_and_flags | after_classic_words;

// The order is that of the usage text and, reversed, of the MAKEFLAGS text.
const switch_record switch_table[] = {
    {'b', sk_ignored, nullptr, nullptr, nullptr, nullptr, 0, {}, {}, nullptr, nullptr,
     "Ignored for compatibility"},
    {'C', sk_text_list, nullptr, &sv::directories, nullptr, nullptr, 0, {}, {}, "directory",
     "DIRECTORY", "Change to DIRECTORY before doing anything"},
    {'d', sk_flag, &sv::debug, nullptr, nullptr, nullptr, env_and_flags, {}, {}, "debug", nullptr,
     "Print lots of debugging information"},
    {'e', sk_flag, &sv::environment_overrides, nullptr, nullptr, nullptr, env_and_flags, {}, {},
     "environment-overrides", nullptr, "Environment variables override makefiles"},
    {'f', sk_text_list, nullptr, &sv::makefiles, nullptr, nullptr, 0, {}, {}, "file", "FILE",
     "Read FILE as a makefile"},
    {'h', sk_flag, &sv::help, nullptr, nullptr, nullptr, 0, {}, {}, "help", nullptr,
     "Print this message and exit"},
    {'i', sk_flag, &sv::ignore_errors, nullptr, nullptr, nullptr, env_and_flags, {}, {},
     "ignore-errors", nullptr, "Ignore errors from commands"},
    {'I', sk_text_list, nullptr, &sv::include_dirs, nullptr, nullptr, env_and_flags, {}, {},
     "include-dir", "DIRECTORY", "Search DIRECTORY for included makefiles"},
    {'j', sk_positive_int, nullptr, nullptr, &sv::max_jobs, nullptr, env_and_flags, 0.0, 1.0,
     "jobs", "N", "Allow N jobs at once; infinite jobs with no arg"},
    {'k', sk_flag, &sv::keep_going, nullptr, nullptr, nullptr, env_and_flags, {}, 0.0,
     "keep-going", nullptr, "Keep going when some targets can't be made"},
    {'l', sk_float, nullptr, nullptr, nullptr, &sv::max_load, env_and_flags, -1.0, -1.0,
     "load-average", "N", "Don't start multiple jobs unless load is below N"},
    {'m', sk_ignored, nullptr, nullptr, nullptr, nullptr, 0, {}, {}, nullptr, nullptr, "-b"},
    {'n', sk_flag, &sv::just_print, nullptr, nullptr, nullptr, env_and_flags | not_when_remaking,
     {}, {}, "just-print", nullptr, "Don't actually run any commands; just print them"},
    {'o', sk_text_list, nullptr, &sv::old_files, nullptr, nullptr, 0, {}, {}, "old-file", "FILE",
     "Consider FILE to be very old and don't remake it"},
    {'O', sk_choice, &sv::output_sync, nullptr, nullptr, nullptr, later_flags, sync_target,
     sync_none, "output-sync", "TYPE", "Group the output of parallel jobs by TYPE",
     output_sync_names},
    {'p', sk_flag, &sv::print_database, nullptr, nullptr, nullptr, env_and_flags, {}, {},
     "print-data-base", nullptr, "Print make's internal database"},
    {'q', sk_flag, &sv::question, nullptr, nullptr, nullptr, env_and_flags | not_when_remaking, {},
     {}, "question", nullptr, "Run no commands; exit status says if up to date"},
    {'r', sk_flag, &sv::no_builtin_rules, nullptr, nullptr, nullptr, env_and_flags, {}, {},
     "no-builtin-rules", nullptr, "Disable the built-in implicit rules"},
    {'R', sk_flag, &sv::no_builtin_variables, nullptr, nullptr, nullptr, env_and_flags, {}, {},
     "no-builtin-variables", nullptr, "Disable the built-in variables; implies -r"},
    {'s', sk_flag, &sv::silent, nullptr, nullptr, nullptr, env_and_flags, {}, {}, "silent",
     nullptr, "Don't echo commands"},
    {'S', sk_flag_off, &sv::keep_going, nullptr, nullptr, nullptr, env_and_flags, {}, 0.0,
     "no-keep-going", nullptr, "Turns off -k"},
    {'t', sk_flag, &sv::touch, nullptr, nullptr, nullptr, env_and_flags | not_when_remaking, {},
     {}, "touch", nullptr, "Touch targets instead of remaking them"},
    {code_trace, sk_flag, &sv::trace, nullptr, nullptr, nullptr, later_flags, {}, {}, "trace",
     nullptr, "Print why each target is remade"},
    {'v', sk_flag, &sv::version, nullptr, nullptr, nullptr, env_and_flags, {}, {}, "version",
     nullptr, "Print the version number of make and exit"},
    {'w', sk_flag, &sv::print_directory, nullptr, nullptr, nullptr, env_and_flags, {}, {},
     "print-directory", nullptr, "Print the current directory"},
    {code_no_print_directory, sk_flag, &sv::no_print_directory, nullptr, nullptr, nullptr,
     env_and_flags, {}, {}, "no-print-directory", nullptr,
     "Turn off -w, even if it was turned on implicitly"},
    {'W', sk_text_list, nullptr, &sv::new_files, nullptr, nullptr, 0, {}, {}, "what-if", "FILE",
     "Consider FILE to be infinitely new"},
    {code_warn_undefined, sk_flag, &sv::warn_undefined_variables, nullptr, nullptr, nullptr,
     env_and_flags, {}, {}, "warn-undefined-variables", nullptr,
     "Warn when an undefined variable is referenced"},
};

// The letter has to be that of a row in switch_table, and the argument kind has to agree with what
// argument_of gives for that row, because the parser reads the kind from here.
struct switch_alias {
  const char* name;
  argument_kind argument;
  int letter;
};

// Further long names; their order is where they appear in the usage text.
const switch_alias alias_table[] = {
    {"quiet", argument_kind::none, 's'},          {"stop", argument_kind::none, 'S'},
    {"new-file", argument_kind::required, 'W'},   {"assume-new", argument_kind::required, 'W'},
    {"assume-old", argument_kind::required, 'o'}, {"max-load", argument_kind::optional, 'l'},
    {"dry-run", argument_kind::none, 'n'},        {"recon", argument_kind::none, 'n'},
    {"makefile", argument_kind::required, 'f'},
};

bool has_alphanumeric_letter(const switch_record& record) {
  return std::isalnum(static_cast<unsigned char>(record.letter)) != 0;
}

// Derived from the row, so the short and long forms cannot disagree. A list switch has no
// value_without_argument and therefore requires its argument.
argument_kind argument_of(const switch_record& record) {
  switch (record.kind) {
    case sk_flag:
    case sk_flag_off:
    case sk_ignored:
      return argument_kind::none;
    default:
      return record.value_without_argument ? argument_kind::optional : argument_kind::required;
  }
}

struct option_tables {
  // Getopt notation: one colon for a required argument, two for an optional one, so -f gives "f:"
  // and -j gives "j::". The leading '-' asks for operands in their place among the switches, which
  // parse_switches receives as non_option.
  std::string short_options = "-";
  std::vector<long_option> long_options;
  // Slots without a switch stay null, and parse_switches passes over a code that finds one.
  std::array<const switch_record*, 256> by_code{};
};

// Built on the first call and kept for the rest of the process. The pointers in by_code stay valid
// because switch_table has static storage.
const option_tables& build_option_tables() {
  static const option_tables tables = [] {
    option_tables built;
    for (const switch_record& record : switch_table) {
      argument_kind argument = argument_of(record);
      built.by_code[static_cast<unsigned char>(record.letter)] = &record;
      if (has_alphanumeric_letter(record)) {
        built.short_options += static_cast<char>(record.letter);
        if (argument != argument_kind::none) built.short_options += ':';
        if (argument == argument_kind::optional) built.short_options += ':';
      }
      if (record.long_name != nullptr)
        built.long_options.push_back({record.long_name, argument, record.letter});
    }
    for (const switch_alias& alias : alias_table)
      built.long_options.push_back({alias.name, alias.argument, alias.letter});
    return built;
  }();
  return tables;
}

// Decides whether a separate word belongs to a switch with an optional argument. In "-j 4" the 4
// is taken, while in "-j all" the word stays a goal. An index past the end or an empty word gives
// false.
bool starts_with_digit(const std::vector<std::string>& args, std::size_t index, bool dot_too) {
  if (index >= args.size() || args[index].empty()) return false;
  char first = args[index][0];
  return std::isdigit(static_cast<unsigned char>(first)) != 0 || (dot_too && first == '.');
}

// MAKECMDGOALS gets the name after a space. The record this function made is
// extended in place, so that a long goal list is not copied once per goal.
void append_goal_name(const std::string& name) {
  variable_record* goals = find_variable("MAKECMDGOALS");
  // Only a plain default-origin value is extended directly; a record of another origin or a
  // recursive one goes through set_variable below.
  if (goals != nullptr && goals->origin == origin_default && !goals->recursive) {
    goals->value.append(" ").append(name);
    return;
  }
  set_variable("MAKECMDGOALS", goals != nullptr ? goals->value + " " + name : name, origin_default,
               false);
}

// Appends a goal to goal_list and its name to MAKECMDGOALS.
void add_goal(std::string_view word) {
  file_record* file = enter_command_line_name(word);
  file->command_line_target = true;
  // The last link appended, so that a long goal list is built in linear time.
  static dep_link* last_goal = nullptr;
  // The static pointer outlives a reset that frees the goal chain, so it must be dropped when the
  // list is empty, before the loop below follows it. That loop also catches up with links added
  // after the remembered one.
  if (goal_list == nullptr) last_goal = nullptr;
  while (last_goal != nullptr && last_goal->next != nullptr) last_goal = last_goal->next;
  dep_link* link = new_dep_link(std::string(), file);
  (last_goal != nullptr ? last_goal->next : goal_list) = link;
  last_goal = link;
  // The entered name is used, so a goal typed as "./a.o" appears as "a.o".
  append_goal_name(file->name);
}

void take_argument(const std::string& word, bool environment) {
  if (word == "-") return;
  // The assignment test comes before the goal test, so "A=1" is never a goal. Inserting at the
  // front keeps the newest first: "A=1 B=2" leaves B before A.
  if (variable_record* defined = parse_assignment(nullptr, 0, word, origin_command_line)) {
    command_line_definitions.insert(command_line_definitions.begin(), defined);
    return;
  }
  // Plain words inside MAKEFLAGS are dropped, while assignments there still count.
  if (!environment) add_goal(word);
}

// Stores a -j value; false when it is not a positive number.
bool store_positive_int(const switch_record& record, option_parser& parser,
                        const std::vector<std::string>& args, bool environment) {
  if (!parser.has_argument && starts_with_digit(args, parser.next_index, false)) {
    parser.argument = args[parser.next_index++];
    parser.has_argument = true;
  }
  unsigned value = 0;
  if (parser.has_argument) {
    // The count is read as the C library's string-to-int reads it (digits
    // after blanks and a sign, up to the first other character), and must
    // fit an int: a larger one is refused, not wrapped round to a small one.
    errno = 0;
    long number = std::strtol(parser.argument.c_str(), nullptr, 10);
    if (errno == ERANGE || number <= 0 || number > std::numeric_limits<int>::max()) {
      if (!environment)
        report_error("the `-%c' option requires a positive integral argument", record.letter);
      return false;
    }
    value = static_cast<unsigned>(number);
  } else {
    value = static_cast<unsigned>(*record.value_without_argument);
  }
  switches.*record.count = value;
  switches.jobs_on_command_line = !environment;
  return true;
}

// Stores the index of a choice's word; false when the word is none of them.
bool store_choice(const switch_record& record, const option_parser& parser, bool environment) {
  if (!parser.has_argument) {
    switches.*record.flag = static_cast<int>(*record.value_without_argument);
    return true;
  }
  for (int i = 0; record.choices[i] != nullptr; ++i) {
    if (parser.argument != record.choices[i]) continue;
    switches.*record.flag = i;
    return true;
  }
  if (!environment) report_error("unknown %s type `%s'", record.long_name, parser.argument.c_str());
  return false;
}

// The whole text is one number (a decimal such as 2.5 included); false for
// anything else.
bool read_number(const std::string& text, double& number) {
  const char* start = text.c_str();
  char* end = nullptr;
  number = std::strtod(start, &end);
  return end != start && *end == '\0' && !std::isnan(number);
}

// Stores a -l value; false when it is not a number.
bool store_float(const switch_record& record, option_parser& parser,
                 const std::vector<std::string>& args, bool environment) {
  if (!parser.has_argument && starts_with_digit(args, parser.next_index, true)) {
    parser.argument = args[parser.next_index++];
    parser.has_argument = true;
  }
  double number = *record.value_without_argument;
  if (parser.has_argument && !read_number(parser.argument, number)) {
    if (!environment) report_error("the `-%c' option requires a numeric argument", record.letter);
    return false;
  }
  switches.*record.number = number;
  return true;
}

// Applies one recognised switch; false when its argument is bad.
bool apply_switch(const switch_record& record, option_parser& parser,
                  const std::vector<std::string>& args, bool environment) {
  if (environment && (record.passing & from_environment) == 0) return true;
  switch (record.kind) {
    case sk_flag:
      switches.*record.flag = 1;
      return true;
    case sk_flag_off:
      switches.*record.flag = 0;
      return true;
    case sk_text_list:
      (switches.*record.list).push_back(parser.argument);
      if (record.list == &sv::makefiles)
        switches.makefile_places.push_back({parser.argument_index, parser.argument_offset});
      return true;
    case sk_positive_int:
      return store_positive_int(record, parser, args, environment);
    case sk_float:
      return store_float(record, parser, args, environment);
    case sk_choice:
      return store_choice(record, parser, environment);
    case sk_ignored:
      return true;
  }
  return true;
}

}  // namespace

void parse_switches(const std::vector<std::string>& args, bool from_environment) {
  const option_tables& tables = build_option_tables();
  option_parser parser(args, tables.short_options, tables.long_options, !from_environment);
  bool bad = false;
  while (true) {
    int code = parser.next_option();
    if (code == option_parser::end_of_options) break;
    if (code == option_parser::non_option) {
      take_argument(parser.argument, from_environment);
    } else if (code == option_parser::bad_option) {
      bad = true;
    } else if (const switch_record* record = tables.by_code[static_cast<unsigned char>(code)]) {
      if (!apply_switch(*record, parser, args, from_environment)) bad = true;
    }
  }
  for (std::size_t i = parser.next_index; i < args.size(); ++i) take_argument(args[i], from_environment);
  // The built-in rules use the built-in variables.
  if (switches.no_builtin_variables) switches.no_builtin_rules = 1;
  if (from_environment) return;
  if (parser.ended_by_double_dash()) switches.double_dash_index = parser.next_index - 1;
  if (bad || switches.help) print_usage_and_exit(bad);
}

namespace {

// Splits at blanks; a backslash makes the next character part of the word.
std::vector<std::string> split_escaped_words(std::string_view text) {
  std::vector<std::string> words;
  std::size_t pos = skip_blanks(text);
  while (pos < text.size()) {
    std::string word;
    while (pos < text.size() && !is_blank(text[pos])) {
      if (text[pos] == '\\' && pos + 1 < text.size()) ++pos;
      word += text[pos++];
    }
    words.push_back(std::move(word));
    pos = skip_blanks(text, pos);
  }
  return words;
}

// A value inherited from the environment was expanded by the parent when it
// built the child's environment, and its quoting ("\$" for a dollar) was
// made for exactly one expansion: it is read as it stands, so that a dollar
// in a directory or a definition arrives intact. A value set by a makefile
// is expanded.
std::string switch_variable_text(const char* name) {
  const variable_record* variable = find_variable(name);
  if (variable != nullptr &&
      (variable->origin == origin_environment || variable->origin == origin_env_override))
    return variable->value;
  // A name without a record takes this path as well.
  std::string reference = std::string("$(") + name + ")";
  return std::string(expand_text(reference));
}

}  // namespace

void parse_switch_variable(const char* name) {
  std::string value = switch_variable_text(name);
  std::vector<std::string> words = split_escaped_words(value);
  if (words.empty()) return;
  if (words[0][0] != '-' && words[0].find('=') == std::string::npos) {
    std::string bundle = "-";
    words[0] = bundle.append(words[0]);
  }
  take_job_slot_words(words);
  words.insert(words.begin(), std::string());
  parse_switches(words, true);
}

namespace {

// One collected MAKEFLAGS entry: the switch and its argument, if any.
struct flag_entry {
  const switch_record* record;
  std::optional<std::string> argument;
};

// The default is tested first, which matters for -l, where the default and the value without
// argument are both -1 and nothing is written. For -j, a count of 1 is omitted, 0 gives a bare
// "j", and 4 gives "1".
void collect_number(std::vector<flag_entry>& group, const switch_record& record, double value) {
  if (record.default_value && *record.default_value == value) return;
  if (record.value_without_argument && *record.value_without_argument == value) {
    group.push_back({&record, std::string()});
    return;
  }
  char text[64];
  if (record.kind == sk_float)
    std::snprintf(text, sizeof text, "%g", value);
  else  // an explicit job count reaches recursive runs as a count of one
    std::snprintf(text, sizeof text, "%u", record.letter == 'j' ? 1u : static_cast<unsigned>(value));
  group.push_back({&record, std::string(text)});
}

// The entries one switch contributes, in list order.
std::vector<flag_entry> collect_switch(const switch_record& record, bool full) {
  std::vector<flag_entry> group;
  switch (record.kind) {
    case sk_flag:
    case sk_flag_off: {
      int value = switches.*record.flag;
      bool wanted = record.kind == sk_flag ? value != 0 : value == 0;
      if (wanted && !(record.default_value && *record.default_value == value))
        group.push_back({&record, std::nullopt});
      break;
    }
    case sk_text_list:
      if (full)
        for (const std::string& text : switches.*record.list) group.push_back({&record, text});
      break;
    case sk_positive_int:
      if (full) collect_number(group, record, switches.*record.count);
      break;
    case sk_float:
      if (full) collect_number(group, record, switches.*record.number);
      break;
    case sk_choice: {
      int value = switches.*record.flag;
      if (full && *record.default_value != value) group.push_back({&record, record.choices[value]});
      break;
    }
    case sk_ignored:
      break;
  }
  return group;
}

// The classic switches in the reverse of the table order, then those
// written after them in table order.
std::vector<flag_entry> collect_flag_entries(bool full, bool remaking_makefiles) {
  std::vector<flag_entry> entries;
  std::vector<flag_entry> later;
  for (const switch_record& record : switch_table) {
    if ((record.passing & to_makeflags) == 0) continue;
    if (remaking_makefiles && (record.passing & not_when_remaking) != 0) continue;
    std::vector<flag_entry> group = collect_switch(record, full);
    if (record.passing & after_classic_words)
      later.insert(later.end(), group.begin(), group.end());
    else
      entries.insert(entries.begin(), group.begin(), group.end());
  }
  entries.insert(entries.end(), later.begin(), later.end());
  return entries;
}

bool written_as_letter(const switch_record& record) {
  return has_alphanumeric_letter(record) && (record.passing & after_classic_words) == 0;
}

std::string flag_text(const std::vector<flag_entry>& entries) {
  if (entries.empty()) return std::string();
  std::string text = "-";
  for (const flag_entry& entry : entries) {
    bool letter = written_as_letter(*entry.record);
    if (letter) {
      text += static_cast<char>(entry.record->letter);
    } else {
      // A long name after a run of letters starts a word of its own.
      if (text.back() != '-') text += " -";
      text.append("-").append(entry.record->long_name);
    }
    if (entry.argument && !entry.argument->empty()) {
      text += letter ? ' ' : '=';
      quote_word(text, *entry.argument, true);
      text += " -";
    } else if (entry.argument || !letter) {
      text += " -";
    }
  }
  if (text.size() >= 2 && text.compare(text.size() - 2, 2, " -") == 0) text.resize(text.size() - 2);
  return text;
}

}  // namespace

namespace {

// Under -e an inherited MAKEFLAGS outranks a makefile's, and would hide this
// run's own switches from its children; the program's own text always wins
// over an inherited one (not over a command-line or override definition).
variable_record* define_flags_variable(const char* name, const std::string& text,
                                       variable_origin origin) {
  variable_record* record = set_variable(name, text, origin, true);
  // A value that differs from the text shows that set_variable kept the earlier record. It is
  // replaced only if its origin is origin_env_override.
  if (record->value != text && record->origin == origin_env_override) {
    record->value = text;
    record->origin = origin;
    record->recursive = true;
  }
  return record;
}

}  // namespace

void set_makeflags(bool full, bool remaking_makefiles) {
  std::string flags = flag_text(collect_flag_entries(full, remaking_makefiles));
  // Set before the definitions are appended and the dash is removed, so MFLAGS holds switches only
  // and can be used directly as arguments.
  define_flags_variable("MFLAGS", flags, origin_environment);
  if (full && !command_line_definitions.empty()) {
    // Only a reference is stored, so the definitions are looked up when MAKEFLAGS is expanded.
    // Outside posix_mode, a makefile that changes MAKEOVERRIDES thereby changes what children
    // receive.
    const char* reference = posix_mode ? "$(-*-command-variables-*-)" : "$(MAKEOVERRIDES)";
    if (!flags.empty()) flags += " -- ";
    flags += reference;
  }
  // "-k" becomes "k", but "--no-print-directory" keeps both dashes, since it could not be restored
  // from a single one.
  if (flags.size() >= 2 && flags[0] == '-' && flags[1] != '-') flags.erase(0, 1);
  variable_record* makeflags = define_flags_variable("MAKEFLAGS", flags, origin_file);
  if (!full) makeflags->export_state = export_yes;
}

void define_command_line_overrides() {
  // Nothing is defined in this case, which fits set_makeflags: it adds its reference under the
  // same condition.
  if (command_line_definitions.empty()) return;
  // A child reads each definition as an assignment again; the value of a ":="
  // definition is expanded there once more, so its dollars are doubled.
  std::string text;
  for (const variable_record* definition : command_line_definitions) {
    if (!text.empty()) text += ' ';
    quote_word(text, definition->name, false);
    // The colon preserves the flavour: a simple definition is passed on as "A:=x", a recursive one
    // as "A=x".
    if (!definition->recursive) text += ':';
    text += '=';
    quote_word(text, definition->value, !definition->recursive);
  }
  // Stored as non-recursive, so the quoted text passes through the reference below without its
  // dollars being expanded.
  set_variable("-*-command-variables-*-", text, origin_automatic, false);
  set_variable("MAKEOVERRIDES", "${-*-command-variables-*-}", origin_environment, true);
}

void quote_word(std::string& out, std::string_view text, bool double_dollars) {
  static constexpr std::string_view specials = "^;'\"*?[]$<>(){}|&~`\\ \t\r\n\f\v";
  for (std::size_t start = 0; start < text.size();) {
    std::size_t special = text.find_first_of(specials, start);
    if (special == std::string_view::npos) special = text.size();
    out.append(text, start, special - start);
    if (special == text.size()) break;
    out += '\\';
    out += text[special];
    if (double_dollars && text[special] == '$') out += '$';
    start = special + 1;
  }
}

namespace {

// The usage entry of one switch: its letter, long name, aliases and the
// switches shown with it.
std::string usage_entry(std::size_t index) {
  const switch_record& record = switch_table[index];
  argument_kind argument = argument_of(record);
  std::string long_arg, short_arg;
  if (argument == argument_kind::required) {
    long_arg = std::string("=") + record.argument_name;
    short_arg = std::string(" ") + record.argument_name;
  } else if (argument == argument_kind::optional) {
    long_arg = std::string("[=") + record.argument_name + "]";
    // A number may follow its letter as the next word; a choice's word
    // must be joined to the letter.
    short_arg = std::string(record.kind == sk_choice ? "[" : " [") + record.argument_name + "]";
  }
  std::string entry;
  bool letter = has_alphanumeric_letter(record);
  if (letter) entry.append("  -").append(1, static_cast<char>(record.letter)).append(short_arg);
  if (record.long_name != nullptr)
    entry.append(letter ? ", " : "  ").append("--").append(record.long_name).append(long_arg);
  for (const switch_alias& alias : alias_table)
    if (alias.letter == record.letter) entry.append(", --").append(alias.name).append(long_arg);
  for (std::size_t later = index + 1; later < std::size(switch_table); ++later) {
    const switch_record& other = switch_table[later];
    if (other.description[0] != '-' || other.description[1] != record.letter) continue;
    entry.append(", -").append(1, static_cast<char>(other.letter)).append(short_arg);
    if (other.long_name != nullptr) entry.append(", --").append(other.long_name).append(long_arg);
  }
  return entry;
}

}  // namespace

std::string usage_text() {
  std::string text = "Usage: " + program_name + " [options] [target] ...\nOptions:\n";
  constexpr std::size_t description_column = 30;
  for (std::size_t index = 0; index < std::size(switch_table); ++index) {
    // Merged rows have already been shown in the entry they refer to.
    if (switch_table[index].description[0] == '-') continue;
    std::string entry = usage_entry(index);
    // An entry over 28 characters gets its own line, so at least two blanks separate the columns.
    // "  -C DIRECTORY, --directory=DIRECTORY" has 37, and its description starts on the next line
    // after 30 blanks.
    if (entry.size() > description_column - 2) {
      text.append(entry).append("\n");
      entry.clear();
    }
    entry.resize(description_column, ' ');
    text.append(entry).append(switch_table[index].description).append(".\n");
  }
  return text;
}

void print_usage_and_exit(bool bad) {
  print_version_banner();
  report_text(bad, usage_text());
  // Has to be the last step and must not return, because this function is declared noreturn.
  finish_and_exit(bad ? 2 : 0);
}
