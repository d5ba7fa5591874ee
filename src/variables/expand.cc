// The expansion engine: replaces every "$" reference of a text (variables,
// computed names, substitution references, function calls) and provides the
// word-substitution operations shared with the reader and the search paths.
#include "variables/expand.h"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "platform/big_stack.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/nesting_level.h"
#include "support/settings.h"
#include "targets/command_block.h"
#include "targets/file.h"
#include "variables/functions.h"
#include "variables/variable.h"

namespace {

// Deeply nested references. Each reference asks where its brackets close, and
// a scan for that from every level of "$(a$(b$(c...)))" would cost the square
// of the text's length. When a scan goes far, a long text being expanded gets
// instead the closing bracket of every "(" and "{" in it, found in one pass;
// the expansions of its parts (computed names, function arguments), which are
// views into it, answer from the same index.
constexpr std::size_t indexed_text_length = 1024;
constexpr std::size_t short_scan_length = 256;
constexpr std::uint32_t no_closing = ~std::uint32_t{0};

struct bracket_index {
  std::string_view text;
  std::vector<std::uint32_t> closing;  // at each "(" and "{": its closing bracket
};

// One expand_append in progress, innermost first along `parent`.
struct expansion_frame {
  std::string_view text;
  expansion_frame* parent = nullptr;
  const bracket_index* index = nullptr;  // its own, or an outer frame's covering text
  std::optional<bracket_index> own;
};
expansion_frame* innermost_frame = nullptr;

bool contains(std::string_view outer, std::string_view inner) {
  std::less<const char*> before;
  return !before(inner.data(), outer.data()) &&
         !before(outer.data() + outer.size(), inner.data() + inner.size());
}

// Pairs each opening bracket with the closing one that takes the count of its
// kind below zero, as find_closing_bracket counts.
void build_bracket_index(bracket_index& index, std::string_view text) {
  index.text = text;
  index.closing.assign(text.size(), no_closing);
  std::vector<std::uint32_t> open_parens;
  std::vector<std::uint32_t> open_braces;
  for (std::uint32_t i = 0; i < text.size(); ++i) {
    char c = text[i];
    std::vector<std::uint32_t>* open = c == '(' || c == ')' ? &open_parens
                                     : c == '{' || c == '}' ? &open_braces
                                                            : nullptr;
    if (open == nullptr) continue;
    if (c == '(' || c == '{') {
      open->push_back(i);
    } else if (!open->empty()) {
      index.closing[open->back()] = i;
      open->pop_back();
    }
  }
}

// The index that answers for text, if one was built already.
const bracket_index* existing_index(std::string_view text) {
  expansion_frame* frame = innermost_frame;
  if (frame == nullptr || frame->index == nullptr || !contains(frame->index->text, text))
    return nullptr;
  return frame->index;
}

// The index that answers for text, built for the innermost expansion when its
// text is long enough to need one; none otherwise.
const bracket_index* index_covering(std::string_view text) {
  expansion_frame* frame = innermost_frame;
  if (frame == nullptr) return nullptr;
  if (frame->index != nullptr && contains(frame->index->text, text)) return frame->index;
  if (frame->text.size() < indexed_text_length || frame->text.size() >= no_closing ||
      !contains(frame->text, text))
    return nullptr;
  frame->own.emplace();
  build_bracket_index(*frame->own, frame->text);
  frame->index = &*frame->own;
  return frame->index;
}

// Makes an expand_append the innermost one for as long as it runs; a view
// into an outer frame's indexed text shares that index.
class frame_scope {
 public:
  explicit frame_scope(std::string_view text) {
    frame_.text = text;
    frame_.parent = innermost_frame;
    if (innermost_frame != nullptr && innermost_frame->index != nullptr &&
        contains(innermost_frame->index->text, text))
      frame_.index = innermost_frame->index;
    innermost_frame = &frame_;
  }
  ~frame_scope() { innermost_frame = frame_.parent; }
  frame_scope(const frame_scope&) = delete;
  frame_scope& operator=(const frame_scope&) = delete;

 private:
  expansion_frame frame_;
};

// Expansions nested inside each other (a reference in a reference, a
// function's argument, the body of a call, a line of eval'd text) each take
// some of the stack: at most 0.9 KB a level as measured, 2.1 KB under
// AddressSanitizer. The limit assumes 4 KB a level and gives nesting a
// quarter of the stack the program runs on, the rest staying for the deep
// dependency chains an expansion may run inside of: 262,144 levels on the
// program's own 4 GB stack. The usual recursive idioms nest two or three
// levels a call, so 10,000 nested calls stay far below it.
constexpr std::size_t assumed_bytes_per_expansion = 4096;
unsigned expansion_depth = 0;

unsigned deepest_expansion() {
  static const unsigned deepest = static_cast<unsigned>(
      std::min<std::size_t>(program_stack_size() / 4 / assumed_bytes_per_expansion, 1u << 30));
  return deepest;
}

// The result of the last expand_text, and finished buffers kept for reuse so
// that plain expansions do not allocate once their buffers have grown. A
// buffer grown past the limit (a list of every object of a large tree) is
// let go once its result is replaced, rather than held for the whole run.
std::string shared_buffer;
std::vector<std::string> spare_buffers;
constexpr std::size_t largest_spare_buffer = std::size_t{1} << 20;

std::string take_spare_buffer() {
  if (spare_buffers.empty()) return std::string();
  std::string buffer = std::move(spare_buffers.back());
  spare_buffers.pop_back();
  buffer.clear();
  return buffer;
}

void warn_if_undefined(const variable_record* variable, std::string_view name) {
  if (variable == nullptr && switches.warn_undefined_variables)
    report_error_here("warning: undefined variable `%.*s'", static_cast<int>(name.size()),
                      name.data());
}

// A name redefined (by an eval) inside its own expansion gets a new record,
// so the old one's mark does not stop the new value from being expanded
// there. A value that redefines its name again each time it is expanded
// would nest without end; past this many records of one name expanding
// inside each other it counts as referring to itself.
constexpr unsigned redefined_nesting_limit = 1000;

bool references_itself(const variable_record* variable) {
  if (variable->expanding) return true;
  unsigned nested = 0;
  for (const variable_record* r = variable->replaced; r != nullptr && r->expanding; r = r->replaced)
    if (++nested >= redefined_nesting_limit) return true;
  return false;
}

void mark_expanding(variable_record* variable) {
  if (references_itself(variable))
    report_fatal_here("Recursive variable `%s' references itself (eventually)",
                      variable->name.c_str());
  variable->expanding = true;
}

// Appends a recursive variable's expansion, guarding against self reference.
void append_recursive_value(std::string& out, variable_record* variable) {
  mark_expanding(variable);
  expand_append(out, variable->value);
  variable->expanding = false;
}

// A target's "+=": the value the name has further out along the chain, one
// blank, and the expansion of the addition; without a value further out,
// the expansion alone.
void append_added_value(std::string& out, variable_record* variable, const scope_link* where) {
  mark_expanding(variable);
  const scope_link* outer_where = nullptr;
  variable_record* outer =
      where->next != nullptr ? find_variable_from(variable->name, where->next, &outer_where)
                             : nullptr;
  if (outer != nullptr) {
    append_variable_value(out, outer, outer_where);
    out.push_back(' ');
  }
  expand_append(out, variable->value);
  variable->expanding = false;
}

// The variable of the name in the chain in force, and where it was found.
variable_record* look_up(std::string_view name, const scope_link*& where) {
  return find_variable_from(name, current_scope, &where);
}

// $(var:pattern=replacement): the rewritten words of the variable's value.
void append_substitution_reference(std::string& out, std::string_view name, std::size_t colon,
                                   std::size_t equals) {
  std::string_view variable_name = name.substr(0, colon);
  const scope_link* where = nullptr;
  variable_record* variable = look_up(variable_name, where);
  warn_if_undefined(variable, variable_name);
  if (variable == nullptr || (variable->value.empty() && !variable->append)) return;
  std::string expanded;
  std::string_view value = variable->value;
  if (variable->recursive) {
    append_variable_value(expanded, variable, where);
    value = expanded;
  }
  std::string pattern(name.substr(colon + 1, equals - colon - 1));
  std::string replacement(name.substr(equals + 1));
  std::size_t percent = find_unquoted_percent(pattern);
  if (percent != no_position)
    pattern_substitute(out, value, std::move(pattern), std::move(replacement), percent,
                       no_position);
  else
    substitute_text(out, value, pattern, replacement, false, true);
}

// Appends the value named by name: a substitution reference when a ":" is
// followed somewhere by "=", a plain reference otherwise.
void append_named_value(std::string& out, std::string_view name) {
  std::size_t colon = name.find(':');
  if (colon != no_position) {
    std::size_t equals = name.find('=', colon + 1);
    if (equals != no_position) {
      append_substitution_reference(out, name, colon, equals);
      return;
    }
  }
  const scope_link* where = nullptr;
  variable_record* variable = look_up(name, where);
  warn_if_undefined(variable, name);
  if (variable != nullptr) append_variable_value(out, variable, where);
}

// Handles "$(" or "${" at text[open]. Appends the result and returns the
// position after the reference, or no_position when the rest of the text is
// to be dropped (a computed name whose brackets never balance).
std::size_t expand_parenthesised(std::string& out, std::string_view text, std::size_t open) {
  std::size_t call_end = open;
  if (find_function_call(out, text, call_end)) return call_end + 1;
  char opening = text[open];
  char closing = closing_bracket_for(opening);
  // The name runs to the first closing bracket; only a "$" before it makes
  // the name computed, and then the closing bracket is the balancing one.
  std::size_t stop = open + 1;
  while (stop < text.size() && text[stop] != closing && text[stop] != '$') ++stop;
  if (stop == text.size()) report_fatal_here("unterminated variable reference");
  if (text[stop] == closing) {
    append_named_value(out, text.substr(open + 1, stop - open - 1));
    return stop + 1;
  }
  std::size_t close = closing_bracket_of(text, open);
  if (close == no_position) {
    std::size_t first_close = text.find(closing, stop);
    if (first_close == no_position) report_fatal_here("unterminated variable reference");
    append_named_value(out, text.substr(open + 1, first_close - open - 1));
    return no_position;
  }
  std::string computed;
  expand_append(computed, text.substr(open + 1, close - open - 1));
  append_named_value(out, computed);
  return close + 1;
}

// Handles the character after a "$" at text[dollar + 1]; same return as
// expand_parenthesised.
std::size_t expand_reference(std::string& out, std::string_view text, std::size_t dollar) {
  char c = text[dollar + 1];
  if (c == '$') {
    out.push_back('$');
    return dollar + 2;
  }
  if (c == '(' || c == '{') return expand_parenthesised(out, text, dollar + 1);
  // "$c" means "$(c)", including its quirks for c = ")" or "}".
  const char short_form[4] = {'$', '(', c, ')'};
  expand_append(out, std::string_view(short_form, 4));
  return dollar + 2;
}

// Runs expand with the file's scope chain and the position of its commands
// in force; without a file, in the chain and at the position in force.
template <typename Expand>
void in_file_context(file_record* file, Expand expand) {
  if (file == nullptr) {
    expand();
    return;
  }
  scope_link* saved_scope = current_scope;
  if (file->variables != nullptr) current_scope = file->variables;
  command_block* commands = file->commands;
  current_makefile_name = commands != nullptr ? commands->position.name : nullptr;
  current_line_counter = commands != nullptr ? &commands->position.line : nullptr;
  expand();
  current_scope = saved_scope;
  current_makefile_name = nullptr;
  current_line_counter = nullptr;
}

void expand_append_for_file(std::string& out, std::string_view text, file_record* file) {
  in_file_context(file, [&] { expand_append(out, text); });
}

bool is_view_of_shared_buffer(std::string_view text) {
  std::less<const char*> before;
  const char* start = shared_buffer.data();
  return !before(text.data(), start) && !before(start + shared_buffer.size(), text.data());
}

// Expands into a reusable buffer, then makes it the shared result. A text
// that is a view of the last result is copied first, since an expand_text
// nested inside this one (a function's helper) replaces that result.
std::string_view expand_into_shared(std::string_view text, file_record* file) {
  std::string work = take_spare_buffer();
  if (!text.empty() && is_view_of_shared_buffer(text)) {
    std::string copy(text);
    expand_append_for_file(work, copy, file);
  } else {
    expand_append_for_file(work, text, file);
  }
  shared_buffer.swap(work);
  if (work.capacity() <= largest_spare_buffer) spare_buffers.push_back(std::move(work));
  return shared_buffer;
}

// A pattern or replacement split at its "%" (has_percent false: all in head).
struct percent_text {
  std::string_view head;
  std::string_view tail;
  bool has_percent = false;
};

percent_text split_at_percent(std::string_view text, std::size_t percent) {
  if (percent == no_position) return {text, {}, false};
  return {text.substr(0, percent), text.substr(percent + 1), true};
}

bool matches_percent_text(const percent_text& pattern, std::string_view word) {
  return word.size() >= pattern.head.size() + pattern.tail.size() &&
         word.starts_with(pattern.head) && word.ends_with(pattern.tail);
}

// The replacement with the word's stem in place of its "%".
void append_rewritten_word(std::string& out, std::string_view word, const percent_text& from,
                           const percent_text& to) {
  out.append(to.head);
  if (!to.has_percent) return;
  out.append(word.substr(from.head.size(), word.size() - from.head.size() - from.tail.size()));
  out.append(to.tail);
}

}  // namespace

void expand_append(std::string& out, std::string_view text) {
  nesting_level level(expansion_depth, deepest_expansion(), "expansion");
  frame_scope frame(text);
  std::size_t pos = 0;
  while (pos < text.size()) {
    std::size_t dollar = text.find('$', pos);
    if (dollar == no_position) {
      out.append(text.substr(pos));
      return;
    }
    out.append(text.substr(pos, dollar - pos));
    if (dollar + 1 == text.size()) return;  // a lone "$" at the end is dropped
    pos = expand_reference(out, text, dollar);
    if (pos == no_position) return;
  }
}

std::size_t find_closing_bracket(std::string_view text, std::size_t pos, char opening) {
  char closing = closing_bracket_for(opening);
  int depth = 0;
  for (; pos < text.size(); ++pos) {
    if (text[pos] == opening) {
      ++depth;
    } else if (text[pos] == closing && --depth < 0) {
      return pos;
    }
  }
  return no_position;
}

std::size_t after_reference(std::string_view text, std::size_t open) {
  std::size_t close = find_closing_bracket(text, open + 1, text[open]);
  return close == no_position ? text.size() : close + 1;
}

std::size_t closing_bracket_of(std::string_view text, std::size_t open) {
  const bracket_index* index = existing_index(text);
  if (index == nullptr) {
    // Most brackets close soon: a short scan answers without any index.
    std::size_t near_end = std::min(text.size(), open + 1 + short_scan_length);
    std::size_t close = find_closing_bracket(text.substr(0, near_end), open + 1, text[open]);
    if (close != no_position || near_end == text.size()) return close;
    index = index_covering(text);
  }
  if (index == nullptr) return find_closing_bracket(text, open + 1, text[open]);
  std::size_t offset = static_cast<std::size_t>(text.data() - index->text.data());
  std::uint32_t close = index->closing[offset + open];
  if (close == no_closing || close - offset >= text.size()) return no_position;
  return close - offset;
}

std::string_view expand_text(std::string_view text) { return expand_into_shared(text, nullptr); }

std::string_view expand_text_for_file(std::string_view text, file_record* file) {
  return expand_into_shared(text, file);
}

std::string expand_to_new_string(std::string_view text, file_record* file) {
  std::string result;
  expand_append_for_file(result, text, file);
  return result;
}

bool expand_variable_for_file(std::string_view name, file_record* file, std::string& value) {
  value.clear();
  bool defined = false;
  in_file_context(file, [&] {
    const scope_link* where = nullptr;
    variable_record* variable = look_up(name, where);
    defined = variable != nullptr;
    if (defined) append_variable_value(value, variable, where);
  });
  return defined;
}

void append_variable_value(std::string& out, variable_record* variable, const scope_link* where) {
  if (variable->append)
    append_added_value(out, variable, where);
  else if (variable->value.empty())
    return;
  else if (variable->recursive)
    append_recursive_value(out, variable);
  else
    out.append(variable->value);
}

std::string expand_recursive_value(variable_record* variable) {
  std::string result;
  append_recursive_value(result, variable);
  return result;
}

void substitute_text(std::string& out, std::string_view text, std::string_view from,
                     std::string_view to, bool whole_words, bool suffix_only) {
  bool any_flag = whole_words || suffix_only;
  if (from.empty() && !any_flag) {
    out.append(text);
    out.append(to);
    return;
  }
  std::size_t t = 0;
  do {
    std::size_t found;
    if (from.empty()) {
      // The empty string at the end of the next word.
      found = word_end(text, skip_blanks(text, t));
    } else {
      found = text.find(from, t);
      if (found == no_position) {
        out.append(text.substr(t));
        return;
      }
    }
    out.append(text.substr(t, found - t));
    std::size_t after = found + from.size();
    bool rejected = (whole_words && found != 0 && !is_blank(text[found - 1])) ||
                    (any_flag && after != text.size() && !is_blank(text[after]));
    out.append(rejected ? from : to);
    t = after;
  } while (t < text.size());
}

void pattern_substitute(std::string& out, std::string_view text, std::string pattern,
                        std::string replacement, std::size_t pattern_percent,
                        std::size_t replacement_percent) {
  if (replacement_percent == no_position) replacement_percent = find_unquoted_percent(replacement);
  if (pattern_percent == no_position) {
    pattern_percent = find_unquoted_percent(pattern);
    if (pattern_percent == no_position) {
      substitute_text(out, text, pattern, replacement, true, false);
      return;
    }
  }
  percent_text from = split_at_percent(pattern, pattern_percent);
  percent_text to = split_at_percent(replacement, replacement_percent);
  bool any_space = false;
  std::size_t cursor = 0;
  std::string_view word;
  while (next_word(text, cursor, word)) {
    bool matches = matches_percent_text(from, word);
    if (matches)
      append_rewritten_word(out, word, from, to);
    else
      out.append(word);
    // A word rewritten to nothing takes no place in the list.
    if (!matches || !replacement.empty()) {
      out.push_back(' ');
      any_space = true;
    }
  }
  if (any_space) out.pop_back();
}

bool word_matches_pattern(std::string_view pattern, std::size_t percent, std::string_view word) {
  std::string copy;
  if (percent == no_position) {
    copy.assign(pattern);
    percent = find_unquoted_percent(copy);
    if (percent == no_position) return same_file_name(copy, word);
    pattern = copy;
  }
  return matches_percent_text(split_at_percent(pattern, percent), word);
}
