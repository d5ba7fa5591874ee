// The long-option parser (being written).
#include "support/long_options.h"

option_parser::option_parser(const std::vector<std::string>& args, std::string short_options,
                             std::vector<long_option> long_options, bool print_errors)
    : args_(args),
      short_options_(std::move(short_options)),
      long_options_(std::move(long_options)),
      print_errors_(print_errors) {}

int option_parser::next_option() { return end_of_options; }
