// The built-in text functions: recognising "$(name args)" and "${name args}",
// splitting and expanding the arguments, and computing each function's result.
#include "variables/functions.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/nesting_level.h"
#include "support/text_utils.h"
#include "targets/dir_cache.h"
#include "targets/name_list.h"
#include "variables/expand.h"
#include "variables/file_function.h"
#include "variables/variable.h"

// Name, code, fewest and most arguments, arguments expanded beforehand.
const function_entry function_table[function_count] = {
    {"subst", fn_subst, 3, 3, 3},
    {"addsuffix", fn_addsuffix, 2, 2, 2},
    {"addprefix", fn_addprefix, 2, 2, 2},
    {"dir", fn_dir, 1, 1, 1},
    {"notdir", fn_notdir, 1, 1, 1},
    {"suffix", fn_suffix, 1, 1, 1},
    {"basename", fn_basename, 1, 1, 1},
    {"wildcard", fn_wildcard, 1, 1, 1},
    {"firstword", fn_firstword, 1, 1, 1},
    {"word", fn_word, 2, 2, 2},
    {"words", fn_words, 1, 1, 1},
    {"wordlist", fn_wordlist, 3, 3, 3},
    {"findstring", fn_findstring, 2, 2, 2},
    {"strip", fn_strip, 1, 1, 1},
    {"join", fn_join, 2, 2, 2},
    {"patsubst", fn_patsubst, 3, 3, 3},
    {"filter", fn_filter, 2, 2, 2},
    {"filter-out", fn_filter_out, 2, 2, 2},
    {"foreach", fn_foreach, 3, 3, 2},
    {"sort", fn_sort, 1, 1, 1},
    {"origin", fn_origin, 1, 1, 1},
    {"shell", fn_shell, 1, 1, 1},
    {"call", fn_call, 1, no_limit, 0},
    {"eval", fn_eval, 1, 1, 1},
    {"value", fn_value, 1, 1, 1},
    {"if", fn_if, 2, 3, 0},
    {"or", fn_or, 1, no_limit, 0},
    {"and", fn_and, 1, no_limit, 0},
    {"error", fn_error, 1, 1, 1},
    {"warning", fn_warning, 1, 1, 1},
    {"info", fn_info, 1, 1, 1},
    {"lastword", fn_lastword, 1, 1, 1},
    {"flavor", fn_flavor, 1, 1, 1},
    {"abspath", fn_abspath, 1, 1, 1},
    {"realpath", fn_realpath, 1, 1, 1},
    {"file", fn_file, 1, 2, 2},
    {"intcmp", fn_intcmp, 2, 5, 2},
    {"let", fn_let, 3, 3, 2},
};

namespace {

function_hooks installed_hooks;

// Only this many characters after the opening bracket are looked at.
constexpr std::size_t name_window = 11;

// A name matches when the text begins with it followed by a blank; names hold
// no blanks, so the candidate is the text up to the first blank in the window.
const function_entry* match_function_name(std::string_view text) {
  std::string_view window = text.substr(0, name_window);
  std::size_t blank = 0;
  while (blank < window.size() && !is_blank(window[blank])) ++blank;
  if (blank == window.size()) return nullptr;
  std::string_view candidate = window.substr(0, blank);
  for (const function_entry& entry : function_table)
    if (entry.name == candidate) return &entry;
  return nullptr;
}

// Starts a result word: a single space separates it from the one before.
void begin_word(std::string& out, bool& any) {
  if (any) out.push_back(' ');
  any = true;
}

// The n-th word (1 for the first) of the list, or nothing.
std::string_view nth_word(std::string_view list, std::size_t n) {
  std::size_t cursor = 0;
  std::string_view word;
  while (next_word(list, cursor, word))
    if (--n == 0) return word;
  return {};
}

std::size_t count_words(std::string_view list) {
  std::size_t count = 0;
  std::size_t cursor = 0;
  std::string_view word;
  while (next_word(list, cursor, word)) ++count;
  return count;
}

// Words first to last (1-origin) with the list's own spacing between them;
// nothing when first is 0 or lies past last.
void append_word_range(std::string& out, std::string_view list, std::size_t first,
                       std::size_t last) {
  if (first == 0 || first > last) return;
  std::size_t cursor = 0;
  std::string_view word;
  std::size_t index = 0;
  std::size_t start = no_position;
  std::size_t end = 0;
  while (index < last && next_word(list, cursor, word)) {
    if (++index == first) start = static_cast<std::size_t>(word.data() - list.data());
    end = cursor;
  }
  if (start != no_position) out.append(list.substr(start, end - start));
}

void append_affixed_words(std::string& out, std::string_view list, std::string_view affix,
                          bool before) {
  bool any = false;
  std::size_t cursor = 0;
  std::string_view word;
  while (next_word(list, cursor, word)) {
    begin_word(out, any);
    if (before) out.append(affix);
    out.append(word);
    if (!before) out.append(affix);
  }
}

void append_joined_words(std::string& out, std::string_view first, std::string_view second) {
  bool any = false;
  std::size_t cursor1 = 0;
  std::size_t cursor2 = 0;
  for (;;) {
    std::string_view word1;
    std::string_view word2;
    bool has1 = next_word(first, cursor1, word1);
    bool has2 = next_word(second, cursor2, word2);
    if (!has1 && !has2) return;
    begin_word(out, any);
    out.append(word1);
    out.append(word2);
  }
}

// dir, notdir, suffix and basename: each word split at its last "/" (and,
// for suffix and basename, at a later ".").
void append_name_parts(std::string& out, std::string_view list, function_code code) {
  bool looks_for_dot = code == fn_suffix || code == fn_basename;
  bool any = false;
  std::size_t cursor = 0;
  std::string_view word;
  while (next_word(list, cursor, word)) {
    std::size_t found = word.find_last_of(looks_for_dot ? "/." : "/");
    bool dot = found != no_position && word[found] == '.';
    if (code == fn_suffix && !dot) continue;
    begin_word(out, any);
    if (code == fn_dir)
      out.append(found == no_position ? std::string_view("./") : word.substr(0, found + 1));
    else if (code == fn_notdir)
      out.append(found == no_position ? word : word.substr(found + 1));
    else if (code == fn_suffix)
      out.append(word.substr(found));
    else
      out.append(dot ? word.substr(0, found) : word);
  }
}

// Words separated by any white-space character, joined by single spaces.
void append_stripped(std::string& out, std::string_view text) {
  bool any = false;
  std::size_t pos = 0;
  while (pos < text.size()) {
    while (pos < text.size() && is_white(text[pos])) ++pos;
    std::size_t start = pos;
    while (pos < text.size() && !is_white(text[pos])) ++pos;
    if (pos == start) break;
    begin_word(out, any);
    out.append(text.substr(start, pos - start));
  }
}

void append_sorted_words(std::string& out, std::string_view list) {
  std::vector<std::string_view> words;
  std::size_t cursor = 0;
  std::string_view word;
  while (next_word(list, cursor, word)) words.push_back(word);
  std::sort(words.begin(), words.end(),
            [](std::string_view a, std::string_view b) { return compare_words(a, b) < 0; });
  words.erase(std::unique(words.begin(), words.end()), words.end());
  bool any = false;
  for (std::string_view w : words) {
    begin_word(out, any);
    out.append(w);
  }
}

// FNV-1a over the name with ASCII letters folded, so that names equal under
// either letter-case setting of same_file_name hash alike. (The bucket hash
// of the tables collides too often for a long pattern list.)
std::uint32_t folded_name_hash(std::string_view name) {
  std::uint32_t hash = 2166136261u;
  for (char c : name) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    hash = (hash ^ static_cast<unsigned char>(c)) * 16777619u;
  }
  return hash;
}

// A fixed-size open-addressing set of names compared through same_file_name.
// Each slot holds the name's view and hash, so a lookup in a long list costs
// one slot visit and, on a hash match, one comparison.
class file_name_set {
 public:
  // Room for up to count names, the table kept at most half full.
  explicit file_name_set(std::size_t count) {
    std::size_t size = 16;
    while (size < 2 * count) size *= 2;
    slots_.resize(size);
  }
  void insert(std::string_view name) {
    std::uint32_t hash = folded_name_hash(name);
    slot& found = slots_[find_slot(name, hash)];
    if (found.data == nullptr)
      found = {name.data(), static_cast<std::uint32_t>(name.size()), hash};
  }
  bool contains(std::string_view name) const {
    return slots_[find_slot(name, folded_name_hash(name))].data != nullptr;
  }

 private:
  struct slot {
    const char* data = nullptr;  // nullptr for a free slot (names are never empty)
    std::uint32_t size = 0;
    std::uint32_t hash = 0;
  };
  // The slot holding the name, or the free slot where it would go.
  std::size_t find_slot(std::string_view name, std::uint32_t hash) const {
    std::size_t mask = slots_.size() - 1;
    std::size_t i = hash & mask;
    while (slots_[i].data != nullptr &&
           !(slots_[i].hash == hash &&
             same_file_name(std::string_view(slots_[i].data, slots_[i].size), name)))
      i = (i + 1) & mask;
    return i;
  }
  std::vector<slot> slots_;
};

// The patterns of filter and filter-out: those with "%" are tried one by one,
// the others are looked up in a set, so long pattern lists stay linear.
// Patterns are views of the argument, or of a copy when a backslash had to
// be removed from it.
struct filter_patterns {
  std::deque<std::string> unquoted_copies;  // a deque keeps the views valid
  std::vector<std::pair<std::string_view, std::size_t>> percent_patterns;  // with "%" position
  file_name_set exact;

  explicit filter_patterns(std::string_view list) : exact(count_words(list)) {
    std::size_t cursor = 0;
    std::string_view word;
    while (next_word(list, cursor, word)) add(word);
  }

  void add(std::string_view word) {
    if (word.find_first_of("%\\") == no_position) {
      exact.insert(word);
      return;
    }
    std::string& copy = unquoted_copies.emplace_back(word);
    std::size_t percent = find_unquoted_percent(copy);
    if (percent == no_position)
      exact.insert(copy);
    else
      percent_patterns.emplace_back(copy, percent);
  }

  bool matches(std::string_view word) const {
    if (exact.contains(word)) return true;
    for (const auto& [pattern, percent] : percent_patterns)
      if (word_matches_pattern(pattern, percent, word)) return true;
    return false;
  }
};

void append_filtered_words(std::string& out, std::string_view patterns, std::string_view text,
                           bool keep_matching) {
  filter_patterns filter(patterns);
  bool any = false;
  std::size_t cursor = 0;
  std::string_view word;
  while (next_word(text, cursor, word)) {
    if (filter.matches(word) != keep_matching) continue;
    begin_word(out, any);
    out.append(word);
  }
}

// Each pattern's existing matches, in the order the matcher delivers them.
void append_wildcard_matches(std::string& out, std::string_view patterns) {
  std::string text(patterns);
  std::size_t cursor = 0;
  std::vector<std::string> names =
      expand_name_wildcards(split_name_list(text, cursor, '\0', false));
  bool any = false;
  for (const std::string& name : names) {
    if (!file_exists(name)) continue;
    begin_word(out, any);
    out.append(name);
  }
}

// Position of the first comma at bracket depth zero or less from pos, counting
// only brackets of the call's own kind; no_position when there is none. A
// bracket opened at depth zero is passed over to its closing one at once, as
// no comma inside it counts.
std::size_t find_argument_comma(std::string_view text, std::size_t pos, char opening) {
  char closing = closing_bracket_for(opening);
  int depth = 0;
  for (; pos < text.size(); ++pos) {
    char c = text[pos];
    if (c == opening && depth == 0) {
      pos = closing_bracket_of(text, pos);
      if (pos == no_position) return no_position;
    } else if (c == opening) {
      ++depth;
    } else if (c == closing) {
      --depth;
    } else if (c == ',' && depth <= 0) {
      return pos;
    }
  }
  return no_position;
}

// The unexpanded arguments of one call. Most functions take at most three,
// which are kept in place; further ones (call, or, and) go to a vector.
class argument_list {
 public:
  void push_back(std::string_view argument) {
    if (count_ < first_.size())
      first_[count_] = argument;
    else
      more_.push_back(argument);
    ++count_;
  }
  std::string_view operator[](std::size_t i) const {
    return i < first_.size() ? first_[i] : more_[i - first_.size()];
  }
  std::size_t size() const { return count_; }

 private:
  std::array<std::string_view, 3> first_;
  std::vector<std::string_view> more_;
  std::size_t count_ = 0;
};

argument_list split_arguments(const function_entry& entry, std::string_view text, char opening) {
  argument_list raw;
  std::size_t start = 0;
  while (raw.size() + 1 < entry.most_arguments) {
    std::size_t comma = find_argument_comma(text, start, opening);
    if (comma == no_position) break;
    raw.push_back(text.substr(start, comma - start));
    start = comma + 1;
    if (entry.code == fn_wordlist && raw.size() == 1) start = skip_blanks(text, start);
  }
  raw.push_back(text.substr(start));
  if (raw.size() < entry.fewest_arguments)
    report_fatal_here("insufficient arguments to function `%.*s'",
                      static_cast<int>(entry.name.size()), entry.name.data());
  return raw;
}

bool all_digits(std::string_view text) {
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

// The decimal value of an all-digit text; 0 when empty, saturated when huge.
std::size_t decimal_value(std::string_view digits) {
  std::size_t value = 0;
  auto result = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (result.ec == std::errc::result_out_of_range) return no_position;
  return value;
}

void call_word(std::string& out, std::string_view n, std::string_view list) {
  if (!all_digits(n)) report_fatal_here("non-numeric first argument to `word' function");
  std::size_t index = decimal_value(n);
  if (index == 0) report_fatal_here("the `word' function takes a one-origin index argument");
  out.append(nth_word(list, index));
}

void call_wordlist(std::string& out, std::string_view s, std::string_view e,
                   std::string_view list) {
  if (!all_digits(s)) report_fatal_here("non-numeric first argument to `wordlist' function");
  if (!all_digits(e)) report_fatal_here("non-numeric second argument to `wordlist' function");
  // A start past the end gives nothing: makefiles end their recursions over
  // the rest of a list on it.
  append_word_range(out, list, decimal_value(s), decimal_value(e));
}

void call_origin(std::string& out, std::string_view name) {
  variable_record* variable = find_variable(name);
  out.append(variable == nullptr ? "undefined" : origin_function_word(variable->origin));
}

// The body is expanded once per word, with the loop variable in a scope of
// its own so that it hides any outer variable of the same name.
void call_foreach(std::string& out, std::string_view name, std::string_view list,
                  std::string_view body) {
  push_scope();
  variable_record* variable = set_variable(name, "", origin_automatic, false);
  bool any = false;
  std::size_t cursor = 0;
  std::string_view word;
  while (next_word(list, cursor, word)) {
    variable->value.assign(word);
    expand_append(out, body);
    out.push_back(' ');
    any = true;
  }
  if (any) out.pop_back();
  pop_scope();
}

// The names are bound, in a scope of their own, to the first words of the
// list, the last name to all the words left (with the list's own spacing
// between them); names without a word are empty.
void call_let(std::string& out, std::string_view names, std::string_view list,
              std::string_view body) {
  push_scope();
  std::size_t name_cursor = 0;
  std::size_t list_cursor = 0;
  std::string_view name;
  bool more = next_word(names, name_cursor, name);
  while (more) {
    std::string_view next_name;
    more = next_word(names, name_cursor, next_name);
    std::string_view value;
    if (more)
      next_word(list, list_cursor, value);
    else
      value = trim_trailing_blanks(list.substr(skip_blanks(list, list_cursor)));
    set_variable(name, value, origin_automatic, false);
    name = next_name;
  }
  expand_append(out, body);
  pop_scope();
}

void call_findstring(std::string& out, std::string_view find, std::string_view in) {
  if (find_text(in, find) != no_position) out.append(find);
}

// The variable a name argument names; white space around the name is not
// part of it (no assignment can define a name that ends in a blank).
variable_record* find_named_variable(std::string_view name) {
  return find_variable(strip_white(name));
}

// The arguments of call, if, or and and that decide a result are expanded
// without the white space around them.
std::string expand_condition(std::string_view raw) {
  return expand_to_new_string(strip_white(raw));
}

void call_if(std::string& out, const argument_list& raw) {
  if (!expand_condition(raw[0]).empty())
    expand_append(out, raw[1]);
  else if (raw.size() > 2)
    expand_append(out, raw[2]);
}

// or: the first argument that expands to something; and: the last one,
// unless one expands to nothing first.
void call_or_and(std::string& out, const argument_list& raw, bool is_or) {
  std::string result;
  for (std::size_t i = 0; i < raw.size(); ++i) {
    result = expand_condition(raw[i]);
    if (result.empty() != is_or) break;
  }
  out.append(result);
}

// The variables 1, 2, ... that the innermost call being expanded defines. A
// call defines at least as many as the call around it, those beyond its own
// arguments empty, so that it never sees the outer call's arguments.
std::size_t numbered_variables = 0;
unsigned call_depth = 0;
constexpr unsigned deepest_call = 10000;

// The variable's value expanded with 0 set to its name and 1, 2, ... to the
// expanded arguments, in a scope of their own. The value is expanded whatever
// the variable's flavour and without the self-reference mark, so a variable
// may call itself; the nesting has a limit instead.
void call_variable(std::string& out, const argument_list& raw) {
  std::vector<std::string> values;
  values.reserve(raw.size());
  for (std::size_t i = 0; i < raw.size(); ++i) values.push_back(expand_to_new_string(raw[i]));
  std::string_view name = strip_white(values[0]);
  const variable_record* variable = find_variable(name);
  if (variable == nullptr) return;
  nesting_level level(call_depth, deepest_call, "call");
  // A copy: the expansion may redefine the variable (through eval).
  std::string body = variable->value;
  std::size_t outer_numbered = numbered_variables;
  numbered_variables = std::max(values.size() - 1, outer_numbered);
  push_scope();
  set_variable("0", name, origin_automatic, false);
  for (std::size_t i = 1; i <= numbered_variables; ++i)
    set_variable(std::to_string(i), i < values.size() ? values[i] : "", origin_automatic, false);
  expand_append(out, body);
  pop_scope();
  numbered_variables = outer_numbered;
}

void call_value(std::string& out, std::string_view name) {
  if (const variable_record* variable = find_named_variable(name)) out.append(variable->value);
}

void call_flavor(std::string& out, std::string_view name) {
  const variable_record* variable = find_named_variable(name);
  out.append(variable == nullptr ? "undefined" : variable->recursive ? "recursive" : "simple");
}

void append_last_word(std::string& out, std::string_view list) {
  std::size_t cursor = 0;
  std::string_view word;
  std::string_view last;
  while (next_word(list, cursor, word)) last = word;
  out.append(last);
}

// The name made absolute against the directory (an absolute name itself)
// and normalised: empty and "." components dropped, ".." taking the
// component before it away (none above the root).
std::string absolute_name(std::string_view name, std::string_view directory) {
  std::string result;
  auto add_components = [&result](std::string_view path) {
    std::size_t pos = 0;
    while (pos <= path.size()) {
      std::size_t slash = std::min(path.find('/', pos), path.size());
      std::string_view component = path.substr(pos, slash - pos);
      pos = slash + 1;
      if (component.empty() || component == ".") continue;
      if (component == "..")
        result.resize(result.empty() ? 0 : result.rfind('/'));
      else
        result.append(1, '/').append(component);
    }
  };
  if (!name.starts_with('/')) add_components(directory);
  add_components(name);
  return result.empty() ? "/" : result;
}

// abspath: each name absolute without looking at the file system; realpath:
// each name the system can resolve, with symbolic links followed. A name
// relative to a current directory that cannot be told is left out.
void append_path_names(std::string& out, std::string_view list, bool resolve) {
  std::string directory;
  bool have_directory = platform().get_working_directory(directory);
  bool any = false;
  std::size_t cursor = 0;
  std::string_view word;
  while (next_word(list, cursor, word)) {
    std::string path;
    if (resolve ? !platform().resolve_path(std::string(word), path)
                : !have_directory && !word.starts_with('/'))
      continue;
    begin_word(out, any);
    out.append(resolve ? path : absolute_name(word, directory));
  }
}

// A whole number as intcmp reads it: its sign, and its digits without
// leading zeros (so "-0" and "+00" are both zero).
struct integer_text {
  bool negative = false;
  std::string_view digits;
};

// False when the text, blanks around it aside, is no whole number.
bool read_integer(std::string_view text, integer_text& number) {
  text = strip_white(text);
  bool negative = text.starts_with('-');
  if (negative || text.starts_with('+')) text.remove_prefix(1);
  if (text.empty() || !all_digits(text)) return false;
  while (text.size() > 1 && text.front() == '0') text.remove_prefix(1);
  number = {negative && text != "0", text};
  return true;
}

// Negative, zero or positive as a is less than, equal to or greater than b;
// numbers of any length compare by their digits.
int compare_integers(const integer_text& a, const integer_text& b) {
  if (a.negative != b.negative) return a.negative ? -1 : 1;
  int magnitude = a.digits.size() != b.digits.size() ? (a.digits.size() < b.digits.size() ? -1 : 1)
                                                     : a.digits.compare(b.digits);
  return a.negative ? -magnitude : magnitude;
}

// With two arguments the first when they are equal; otherwise the expansion
// of the argument the order chooses: LT, EQ or GT, a missing GT taking EQ's.
void call_intcmp(std::string& out, std::string_view first, std::string_view second,
                 const argument_list& raw) {
  integer_text a;
  integer_text b;
  if (!read_integer(first, a)) report_fatal_here("non-numeric first argument to `intcmp' function");
  if (!read_integer(second, b))
    report_fatal_here("non-numeric second argument to `intcmp' function");
  int order = compare_integers(a, b);
  if (raw.size() == 2) {
    if (order == 0) out.append(strip_white(first));
    return;
  }
  std::size_t chosen = order < 0 ? 2 : order == 0 ? 3 : 4;
  if (chosen == 4 && raw.size() < 5) chosen = 3;
  if (chosen < raw.size()) expand_append(out, raw[chosen]);
}

// The arguments of one call: the leading ones that the table says are
// expanded beforehand, and all of them as written.
struct call_arguments {
  std::array<std::string, 3> expanded;
  argument_list raw;
};

using function_handler = void (*)(std::string& out, function_code code,
                                  const call_arguments& args);

// Each handler hands the expanded arguments of its function to the helper
// that does the work; functions that differ only in a detail share one.
void subst_handler(std::string& out, function_code, const call_arguments& a) {
  substitute_text(out, a.expanded[2], a.expanded[0], a.expanded[1], false, false);
}
void affix_handler(std::string& out, function_code code, const call_arguments& a) {
  append_affixed_words(out, a.expanded[1], a.expanded[0], code == fn_addprefix);
}
void name_parts_handler(std::string& out, function_code code, const call_arguments& a) {
  append_name_parts(out, a.expanded[0], code);
}
void wildcard_handler(std::string& out, function_code, const call_arguments& a) {
  append_wildcard_matches(out, a.expanded[0]);
}
void firstword_handler(std::string& out, function_code, const call_arguments& a) {
  out.append(nth_word(a.expanded[0], 1));
}
void word_handler(std::string& out, function_code, const call_arguments& a) {
  call_word(out, a.expanded[0], a.expanded[1]);
}
void words_handler(std::string& out, function_code, const call_arguments& a) {
  out.append(std::to_string(count_words(a.expanded[0])));
}
void wordlist_handler(std::string& out, function_code, const call_arguments& a) {
  call_wordlist(out, a.expanded[0], a.expanded[1], a.expanded[2]);
}
void findstring_handler(std::string& out, function_code, const call_arguments& a) {
  call_findstring(out, a.expanded[0], a.expanded[1]);
}
void strip_handler(std::string& out, function_code, const call_arguments& a) {
  append_stripped(out, a.expanded[0]);
}
void join_handler(std::string& out, function_code, const call_arguments& a) {
  append_joined_words(out, a.expanded[0], a.expanded[1]);
}
void patsubst_handler(std::string& out, function_code, const call_arguments& a) {
  pattern_substitute(out, a.expanded[2], a.expanded[0], a.expanded[1]);
}
void filter_handler(std::string& out, function_code code, const call_arguments& a) {
  append_filtered_words(out, a.expanded[0], a.expanded[1], code == fn_filter);
}
void foreach_handler(std::string& out, function_code, const call_arguments& a) {
  call_foreach(out, a.expanded[0], a.expanded[1], a.raw[2]);
}
void sort_handler(std::string& out, function_code, const call_arguments& a) {
  append_sorted_words(out, a.expanded[0]);
}
void origin_handler(std::string& out, function_code, const call_arguments& a) {
  call_origin(out, a.expanded[0]);
}
void shell_handler(std::string& out, function_code, const call_arguments& a) {
  run_shell_function(out, a.expanded[0]);
}
void call_handler(std::string& out, function_code, const call_arguments& a) {
  call_variable(out, a.raw);
}
void eval_handler(std::string&, function_code, const call_arguments& a) {
  if (installed_hooks.read_makefile_text != nullptr) installed_hooks.read_makefile_text(a.expanded[0]);
}
void value_handler(std::string& out, function_code, const call_arguments& a) {
  call_value(out, a.expanded[0]);
}
void if_handler(std::string& out, function_code, const call_arguments& a) {
  call_if(out, a.raw);
}
void or_and_handler(std::string& out, function_code code, const call_arguments& a) {
  call_or_and(out, a.raw, code == fn_or);
}
void error_handler(std::string&, function_code, const call_arguments& a) {
  report_fatal_here("%s", a.expanded[0].c_str());
}
void warning_handler(std::string&, function_code, const call_arguments& a) {
  report_error_here("%s", a.expanded[0].c_str());
}
void info_handler(std::string&, function_code, const call_arguments& a) {
  report_message(false, "%s", a.expanded[0].c_str());
}
void lastword_handler(std::string& out, function_code, const call_arguments& a) {
  append_last_word(out, a.expanded[0]);
}
void flavor_handler(std::string& out, function_code, const call_arguments& a) {
  call_flavor(out, a.expanded[0]);
}
void path_handler(std::string& out, function_code code, const call_arguments& a) {
  append_path_names(out, a.expanded[0], code == fn_realpath);
}
void file_handler(std::string& out, function_code, const call_arguments& a) {
  call_file_function(out, a.expanded[0], a.raw.size() > 1 ? &a.expanded[1] : nullptr);
}
void intcmp_handler(std::string& out, function_code, const call_arguments& a) {
  call_intcmp(out, a.expanded[0], a.expanded[1], a.raw);
}
void let_handler(std::string& out, function_code, const call_arguments& a) {
  call_let(out, a.expanded[0], a.expanded[1], a.raw[2]);
}

// The handlers indexed by function code, in table order.
constexpr std::array<function_handler, function_count> function_handlers = {
    subst_handler,      affix_handler,      affix_handler,    name_parts_handler,
    name_parts_handler, name_parts_handler, name_parts_handler, wildcard_handler,
    firstword_handler,  word_handler,       words_handler,    wordlist_handler,
    findstring_handler, strip_handler,      join_handler,     patsubst_handler,
    filter_handler,     filter_handler,     foreach_handler,  sort_handler,
    origin_handler,     shell_handler,      call_handler,     eval_handler,
    value_handler,      if_handler,         or_and_handler,   or_and_handler,
    error_handler,      warning_handler,    info_handler,     lastword_handler,
    flavor_handler,     path_handler,       path_handler,     file_handler,
    intcmp_handler,     let_handler,
};

}  // namespace

void install_function_hooks(const function_hooks& hooks) { installed_hooks = hooks; }

void run_shell_function(std::string& out, std::string_view command) {
  if (installed_hooks.run_shell_command != nullptr) installed_hooks.run_shell_command(out, command);
}

bool find_function_call(std::string& out, std::string_view text, std::size_t& pos) {
  const function_entry* entry = match_function_name(text.substr(pos + 1));
  if (entry == nullptr) return false;
  char opening = text[pos];
  std::size_t start = skip_blanks(text, pos + 1 + entry->name.size());
  // Only the name and blanks lie between the opening bracket and start.
  std::size_t end = closing_bracket_of(text, pos);
  if (end == no_position)
    report_fatal_here("unterminated call to function `%.*s': missing `%c'",
                      static_cast<int>(entry->name.size()), entry->name.data(),
                      closing_bracket_for(opening));
  call_function(out, entry->code, text.substr(start, end - start), opening);
  pos = end;
  return true;
}

void call_function(std::string& out, function_code code, std::string_view arguments, char opening) {
  const function_entry& entry = function_table[code];
  call_arguments args;
  args.raw = split_arguments(entry, arguments, opening);
  for (unsigned i = 0; i < entry.expanded_arguments; ++i)
    expand_append(args.expanded[i], args.raw[i]);
  function_handlers[code](out, code, args);
}
