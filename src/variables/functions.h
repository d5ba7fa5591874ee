// The built-in text functions: recognising a call after "$(" or "${" and
// appending its result.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The function codes, in table order.
enum function_code : unsigned {
  fn_subst,
  fn_addsuffix,
  fn_addprefix,
  fn_dir,
  fn_notdir,
  fn_suffix,
  fn_basename,
  fn_wildcard,
  fn_firstword,
  fn_word,
  fn_words,
  fn_wordlist,
  fn_findstring,
  fn_strip,
  fn_join,
  fn_patsubst,
  fn_filter,
  fn_filter_out,
  fn_foreach,
  fn_sort,
  fn_origin,
  fn_shell,
  fn_call,
  fn_eval,
  fn_value,
  fn_if,
  fn_or,
  fn_and,
  fn_error,
  fn_warning,
  fn_info,
  fn_lastword,
  fn_flavor,
  fn_abspath,
  fn_realpath,
  function_count,
};

// One built-in function: its name and how many arguments it takes. The text
// is split at no more commas than the largest count needs, so the last
// argument runs to the call's closing character and may hold commas.
struct function_entry {
  std::string_view name;
  function_code code;
  unsigned fewest_arguments;
  unsigned most_arguments;  // no_limit: split at every comma
  // How many leading arguments are expanded before the function runs; it
  // expands the others itself, when and if it needs them.
  unsigned expanded_arguments;
};
constexpr unsigned no_limit = ~0u;
extern const function_entry function_table[function_count];

// text[pos] is the "(" or "{" after a "$". Returns false when the text does
// not start a function call; otherwise appends the result to out, sets pos to
// the call's closing character and returns true.
bool find_function_call(std::string& out, std::string_view text, std::size_t& pos);
// Appends the result of one call. arguments runs from the first argument up
// to (not including) the closing character; opening is "(" or "{".
void call_function(std::string& out, function_code code, std::string_view arguments, char opening);

// Seam 3, the shell function's command runner: `$(shell)` starts its command
// and waits for it through the job runner (whose reaping sees the child end),
// which sits above the variables. The execution layer installs the runner at
// start-up. It appends what the command printed, as the function returns it.
using shell_command_runner = void (*)(std::string& out, std::string_view command);
void install_shell_command_runner(shell_command_runner runner);

// Seam 4, the eval function's reader: `$(eval)` reads its text as makefile
// text, which the reader above the variables does. The reader installs
// itself at start-up; until then eval'd text is dropped.
using makefile_text_reader = void (*)(std::string_view text);
void install_makefile_text_reader(makefile_text_reader reader);
