// A long-option parser in the usual conventions: short options bundled, long
// options by unique prefix with "=" or a following argument, "--" ending the
// options, non-option words returned in place, in order.
#pragma once

#include <string>
#include <string_view>
#include <vector>

enum class argument_kind { none, required, optional };

struct long_option {
  std::string name;
  argument_kind argument = argument_kind::none;
  int code = 0;  // what next_option returns for it
};

struct option_parser {
  // short_options: letters, ":" after a letter with an argument, "::" optional.
  option_parser(const std::vector<std::string>& args, std::string short_options,
                std::vector<long_option> long_options, bool print_errors);

  // Results of next_option.
  static constexpr int end_of_options = -1;
  static constexpr int non_option = 1;    // word in `argument`
  static constexpr int bad_option = '?';  // message already printed when enabled

  // The next item; argument/has_argument describe the option's argument.
  int next_option();
  std::string argument;
  bool has_argument = false;
  // Where the argument stands: the element of args and the offset in it.
  std::size_t argument_index = 0;
  std::size_t argument_offset = 0;
  // Index of the next element of args not yet consumed.
  std::size_t next_index = 1;
  // Whether a "--" ended the options (it is then args[next_index - 1]).
  bool ended_by_double_dash() const { return options_ended_; }

 private:
  int next_short_option();
  int next_long_option();
  // The option whose name is `name` exactly, else the one it is a prefix of;
  // ambiguous when several prefixed options differ in code or argument.
  const long_option* match_long_option(std::string_view name, bool& ambiguous) const;
  // The argument is args_[index] from offset on.
  void set_argument(std::size_t index, std::size_t offset);
  void finish_word();
  std::string program_word() const;

  const std::vector<std::string>& args_;
  std::string short_options_;
  std::vector<long_option> long_options_;
  bool print_errors_;
  std::size_t char_index_ = 0;
  bool options_ended_ = false;
};
