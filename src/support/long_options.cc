// The long-option parser: walks an argument vector and hands back one option,
// option argument or plain word at a time, in the order they were written.
// Its complaints start with the first word of the vector as typed.
#include "support/long_options.h"

#include <string_view>

#include "platform/platform.h"
#include "support/diagnostics.h"

// Splits an argument vector into items, one per call of next_option, which keeps its place in
// next_index and, inside a bundle of short options, in char_index_. Each call clears the previous
// argument, then passes the current word to the short or long branch or returns it as a plain
// word. Bad options are consumed too, so a caller can carry on after one. The vector is held by
// reference and must outlive the parser.
option_parser::option_parser(const std::vector<std::string>& args, std::string short_options,
                             std::vector<long_option> long_options, bool print_errors)
    : args_(args),
      short_options_(std::move(short_options)),
      long_options_(std::move(long_options)),
      print_errors_(print_errors) {
  // A leading "-" or "+" selects the ordering convention; words always come
  // back in place here, so it carries no further meaning.
  if (!short_options_.empty() && (short_options_[0] == '-' || short_options_[0] == '+'))
    short_options_.erase(0, 1);
}

namespace {

// Switching messages off affects only the text; the callers return bad_option either way.
void complain(bool enabled, const std::string& text) {
  if (enabled) report_text(true, text);
}

}  // namespace

int option_parser::next_option() {
  argument.clear();
  has_argument = false;
  // A nonzero char_index_ means a bundle such as "-ks" still has letters left, and these come
  // before any new word.
  if (char_index_ > 0) return next_short_option();
  if (options_ended_ || next_index >= args_.size()) return end_of_options;
  const std::string& word = args_[next_index];
  if (word == "--") {
    ++next_index;
    options_ended_ = true;
    return end_of_options;
  }
  // A lone "-" is shorter than two characters and so counts as a plain word.
  if (word.size() < 2 || word[0] != '-') {
    set_argument(next_index++, 0);
    return non_option;
  }
  if (word[1] == '-') return next_long_option();
  char_index_ = 1;
  return next_short_option();
}

// The offset may equal the word's length, as in "--jobs=": the argument is then empty but
// has_argument is true, which tells it from no argument at all.
void option_parser::set_argument(std::size_t index, std::size_t offset) {
  argument.assign(args_[index], offset);
  has_argument = true;
  argument_index = index;
  argument_offset = offset;
}

// Resetting char_index_ makes the next call of next_option start on a fresh word.
void option_parser::finish_word() {
  ++next_index;
  char_index_ = 0;
}

std::string option_parser::program_word() const { return args_.empty() ? std::string() : args_[0]; }

int option_parser::next_short_option() {
  const std::string& word = args_[next_index];
  char letter = word[char_index_++];
  bool word_done = char_index_ >= word.size();
  // A ":" in the option string is only a marker, so it must not be found as a letter.
  std::size_t place = letter == ':' ? std::string::npos : short_options_.find(letter);
  if (place == std::string::npos) {
    // With letters left the word stays current: "-kxs" gives k, a bad option, then s.
    if (word_done) finish_word();
    const char* verb = environment_value("POSIXLY_CORRECT") != nullptr ? "illegal" : "invalid";
    complain(print_errors_, program_word() + ": " + verb + " option -- " + letter + "\n");
    return bad_option;
  }
  // In "C:dj::" the letter C has one colon and needs an argument, d has none, and j has two, so
  // its argument is optional.
  bool takes_argument = place + 1 < short_options_.size() && short_options_[place + 1] == ':';
  bool optional = takes_argument && place + 2 < short_options_.size() && short_options_[place + 2] == ':';
  if (!takes_argument) {
    if (word_done) finish_word();
    return letter;
  }
  // Both positions are saved because finish_word moves next_index and clears char_index_. In
  // "-kCdir" the C leaves the offset at 3, where "dir" begins.
  std::size_t word_index = next_index;
  bool rest_given = char_index_ < word.size();
  std::size_t rest_offset = char_index_;
  finish_word();
  if (rest_given) {
    set_argument(word_index, rest_offset);
  } else if (!optional) {
    if (next_index >= args_.size()) {
      complain(print_errors_, program_word() + ": option requires an argument -- " + letter + "\n");
      return bad_option;
    }
    set_argument(next_index++, 0);
  }
  return letter;
}

// Prefixes that agree in code and argument kind are synonyms, and the first in the table is
// returned. Comparing each with the first match is enough, since one that differs from it already
// makes the name ambiguous.
const long_option* option_parser::match_long_option(std::string_view name, bool& ambiguous) const {
  ambiguous = false;
  const long_option* found = nullptr;
  for (const long_option& option : long_options_) {
    if (option.name == name) {
      ambiguous = false;  // an exact match wins over the prefixes seen before it
      return &option;
    }
    if (option.name.compare(0, name.size(), name) != 0) continue;
    if (found == nullptr)
      found = &option;
    else if (found->code != option.code || found->argument != option.argument)
      ambiguous = true;
  }
  return found;
}

int option_parser::next_long_option() {
  // The word is consumed up front, so the error returns below leave next_index past it.
  const std::string& word = args_[next_index++];
  std::string_view body = std::string_view(word).substr(2);
  std::size_t equals = body.find('=');
  std::string_view name = body.substr(0, equals);
  bool ambiguous = false;
  const long_option* option = match_long_option(name, ambiguous);
  if (ambiguous) {
    complain(print_errors_, program_word() + ": option `" + word + "' is ambiguous\n");
    return bad_option;
  }
  if (option == nullptr) {
    complain(print_errors_, program_word() + ": unrecognized option `--" + std::string(body) + "'\n");
    return bad_option;
  }
  if (equals != std::string_view::npos) {
    if (option->argument == argument_kind::none) {
      complain(print_errors_,
               program_word() + ": option `--" + option->name + "' doesn't allow an argument\n");
      return bad_option;
    }
    // Skips the two dashes, the name and the "=": for "--directory=z" equals is 9, so the offset
    // is 12.
    set_argument(next_index - 1, 2 + equals + 1);
  } else if (option->argument == argument_kind::required) {
    if (next_index >= args_.size()) {
      complain(print_errors_, program_word() + ": option `" + word + "' requires an argument\n");
      return bad_option;
    }
    set_argument(next_index++, 0);
  }
  return option->code;
}
