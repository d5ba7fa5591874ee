// Conditionals (ifdef, ifndef, ifeq, ifneq, else, endif) and define blocks.
#include "reader/conditional.h"

#include "platform/platform.h"
#include "reader/read.h"
#include "support/diagnostics.h"
#include "support/text_utils.h"
#include "variables/expand.h"

static cond_stack top_level_conditionals;
cond_stack* current_conditionals = &top_level_conditionals;

void reset_conditionals() {
  top_level_conditionals = cond_stack{};
  current_conditionals = &top_level_conditionals;
}

namespace {

using answer = conditional_answer;

// Lines are skipped when any open level skips. A level opened inside a
// skipped one skips with all its branches, and only the innermost level
// changes, so that is the same as asking the innermost level alone: the
// answer costs the same however deep conditionals nest.
answer current_answer() {
  const std::vector<unsigned char>& skips = current_conditionals->skip_flags;
  return !skips.empty() && skips.back() ? answer::skip : answer::obey;
}

void report_extraneous_text(std::string_view word, const char* makefile, unsigned line) {
  report_error_at(makefile, line, "Extraneous text after `%.*s' directive",
                  static_cast<int>(word.size()), word.data());
}

bool is_test_directive(std::string_view word) {
  return word == "ifdef" || word == "ifndef" || word == "ifeq" || word == "ifneq";
}

// A directive line split into its word and its operand: the operand starts
// after the one white-space character that ends the word, blanks skipped.
struct directive_line {
  std::string_view word;
  std::string_view operand;
};

directive_line split_directive(std::string_view line) {
  std::size_t end = 0;
  while (end < line.size() && !is_white(line[end])) ++end;
  std::size_t start = end < line.size() ? end + 1 : end;
  return {line.substr(0, end), line.substr(skip_blanks(line, start))};
}

answer test_directive(const directive_line& test, const char* makefile, unsigned line);

// "else ifeq ...": the branch is taken when no earlier one was and its test
// holds; once a branch was taken the test is not even read.
answer handle_chained_else(const directive_line& test, const char* makefile, unsigned line) {
  cond_stack& stack = *current_conditionals;
  if (stack.taken.back()) {
    stack.skip_flags.back() = 1;
    return current_answer();
  }
  answer result = test_directive(test, makefile, line);
  if (result == answer::invalid) return result;
  bool obeyed = result == answer::obey;
  stack.skip_flags.back() = obeyed ? 0 : 1;
  if (obeyed) stack.taken.back() = 1;
  return current_answer();
}

answer handle_else_or_endif(std::string_view word, std::string_view operand,
                            const char* makefile, unsigned line) {
  directive_line chained = split_directive(operand);
  bool chains = word == "else" && is_test_directive(chained.word);
  if (!operand.empty() && !chains) report_extraneous_text(word, makefile, line);
  cond_stack& stack = *current_conditionals;
  if (stack.depth() == 0)
    report_fatal_at(makefile, line, "extraneous `%.*s'", static_cast<int>(word.size()),
                    word.data());
  if (word == "endif") {
    stack.skip_flags.pop_back();
    stack.else_seen.pop_back();
    stack.taken.pop_back();
    return current_answer();
  }
  if (stack.else_seen.back()) report_fatal_at(makefile, line, "only one `else' per conditional");
  if (chains) return handle_chained_else(chained, makefile, line);
  stack.skip_flags.back() = stack.taken.back();
  stack.taken.back() = 1;
  stack.else_seen.back() = 1;
  return current_answer();
}

// ifdef/ifndef: whether the line skips, or invalid for a second word.
answer test_defined(bool negate, std::string_view operand) {
  std::size_t end = word_end(operand);
  if (skip_blanks(operand, end) < operand.size()) return answer::invalid;
  bool defined = false;
  if (end > 0) {
    const variable_record* variable = find_variable(operand.substr(0, end));
    defined = variable != nullptr && !variable->value.empty();
  }
  return defined != negate ? answer::obey : answer::skip;
}

// The two arguments of ifeq/ifneq and the text that follows them.
struct comparison_arguments {
  std::string_view first, second, rest;
};

// The "," that ends the first argument: the first one met while no more
// parentheses are open than closed; npos when there is none.
std::size_t first_argument_end(std::string_view operand, std::size_t pos) {
  int depth = 0;
  for (; pos < operand.size(); ++pos) {
    char c = operand[pos];
    if (c == '(') ++depth;
    else if (c == ')') --depth;
    else if (c == ',' && depth <= 0) return pos;
  }
  return std::string_view::npos;
}

// The ")" that closes the second argument: the first one not matching a "("
// inside it; npos when there is none.
std::size_t second_argument_end(std::string_view operand, std::size_t pos) {
  int depth = 0;
  for (; pos < operand.size(); ++pos) {
    char c = operand[pos];
    if (c == '(') ++depth;
    else if (c == ')' && depth-- == 0) return pos;
  }
  return std::string_view::npos;
}

// "(a,b)", or ",b)" read as if a "(" came first.
bool parse_parenthesised(std::string_view operand, comparison_arguments& args) {
  std::size_t start = operand[0] == '(' ? 1 : 0;
  if (start >= operand.size()) return false;
  std::size_t comma = first_argument_end(operand, start);
  if (comma == std::string_view::npos) return false;
  std::size_t first_end = comma;
  while (first_end > start && is_blank(operand[first_end - 1])) --first_end;
  args.first = operand.substr(start, first_end - start);
  std::size_t second = skip_blanks(operand, comma + 1);
  if (second >= operand.size()) return false;
  std::size_t close = second_argument_end(operand, second);
  if (close == std::string_view::npos) return false;
  args.second = operand.substr(second, close - second);
  args.rest = operand.substr(close + 1);
  return true;
}

bool is_quote(char c) { return c == '"' || c == '\''; }

// One quoted argument starting at pos; pos ends after its closing quote.
bool parse_quoted(std::string_view operand, std::size_t& pos, std::string_view& arg) {
  if (pos >= operand.size() || !is_quote(operand[pos])) return false;
  std::size_t close = operand.find(operand[pos], pos + 1);
  if (close == std::string_view::npos) return false;
  arg = operand.substr(pos + 1, close - pos - 1);
  pos = close + 1;
  return true;
}

bool parse_comparison(std::string_view operand, comparison_arguments& args) {
  if (operand.empty()) return false;
  if (operand[0] == '(' || operand[0] == ',') return parse_parenthesised(operand, args);
  std::size_t pos = 0;
  if (!parse_quoted(operand, pos, args.first)) return false;
  pos = skip_blanks(operand, pos);
  if (!parse_quoted(operand, pos, args.second)) return false;
  args.rest = operand.substr(pos);
  return true;
}

answer test_equal(std::string_view word, bool negate, std::string_view operand,
                  const char* makefile, unsigned line) {
  comparison_arguments args;
  if (!parse_comparison(operand, args)) return answer::invalid;
  if (skip_blanks(args.rest) < args.rest.size()) report_extraneous_text(word, makefile, line);
  std::string first(expand_text(args.first));
  bool equal = same_file_name(first, expand_text(args.second));
  return equal != negate ? answer::obey : answer::skip;
}

answer test_directive(const directive_line& test, const char* makefile, unsigned line) {
  if (test.word == "ifdef" || test.word == "ifndef")
    return test_defined(test.word == "ifndef", test.operand);
  return test_equal(test.word, test.word == "ifneq", test.operand, makefile, line);
}

// A level opened inside a skipped section counts as taken: none of its
// branches is obeyed and none of its tests is read.
answer open_conditional(const directive_line& test, const char* makefile, unsigned line) {
  cond_stack& stack = *current_conditionals;
  bool outer_skips = current_answer() == answer::skip;
  stack.skip_flags.push_back(1);
  stack.else_seen.push_back(0);
  stack.taken.push_back(1);
  if (outer_skips) return answer::skip;
  answer result = test_directive(test, makefile, line);
  if (result == answer::invalid) return result;
  bool obeyed = result == answer::obey;
  stack.skip_flags.back() = obeyed ? 0 : 1;
  stack.taken.back() = obeyed ? 1 : 0;
  return current_answer();
}

// The text after the word "endef" on a line, or false when the line is not an
// endef line.
bool is_endef_line(std::string_view line, std::string_view& after) {
  std::size_t pos = skip_blanks(line);
  std::string_view rest = line.substr(pos);
  if (rest.substr(0, 5) != "endef") return false;
  if (rest.size() > 5 && !is_blank(rest[5])) return false;
  after = rest.substr(5);
  return true;
}

}  // namespace

conditional_answer handle_conditional(std::string_view line, const char* makefile,
                                      unsigned line_number) {
  directive_line directive = split_directive(line);
  if (directive.word == "else" || directive.word == "endif") {
    std::size_t end = directive.word.size();
    return handle_else_or_endif(directive.word, line.substr(skip_blanks(line, end)), makefile,
                                line_number);
  }
  return open_conditional(directive, makefile, line_number);
}

unsigned read_define_body(std::string_view name, assignment_kind kind, variable_origin origin,
                          unsigned line_number, line_source& source, const char* makefile,
                          variable_record** defined) {
  std::string variable_name(expand_text(name));
  std::string value;
  std::string line;
  unsigned newlines = 0;
  while (true) {
    line_number += newlines;
    line.clear();
    unsigned count = read_logical_line(line, source, makefile, line_number, newlines);
    if (count == 0) break;
    join_continued_lines(line);
    std::string_view after;
    if (is_endef_line(line, after)) {
      std::string trailing(after);
      cut_comment(trailing);
      if (skip_blanks(trailing) < trailing.size())
        report_error_at(makefile, line_number, "Extraneous text after `endef' directive");
      if (!value.empty()) value.pop_back();
      variable_record* variable = perform_assignment(variable_name, kind, value, origin);
      if (defined != nullptr) *defined = variable;
      return line_number + newlines;
    }
    value += line;
    value += '\n';
  }
  report_fatal_at(makefile, line_number, "missing `endef', unterminated `define'");
}
