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
  function_count,
};

// One built-in function: its name and how many arguments it takes (the last
// argument runs to the call's closing character and may hold commas).
struct function_entry {
  std::string_view name;
  function_code code;
  unsigned argument_count;
};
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
