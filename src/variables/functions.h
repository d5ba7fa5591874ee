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
  fn_file,
  fn_intcmp,
  fn_let,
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

// Seam 3, the functions whose work is done above the variables: `$(shell)`
// starts its command and waits for it through the job runner (whose reaping
// sees the child end), and `$(eval)` reads its text as makefile text through
// the reader. They are installed at start-up; without them (a test of the
// functions alone) a shell call gives nothing and eval'd text is dropped.
struct function_hooks {
  // Appends what the command printed, as the shell function returns it.
  void (*run_shell_command)(std::string& out, std::string_view command) = nullptr;
  // Reads the text as makefile text at the current position.
  void (*read_makefile_text)(std::string_view text) = nullptr;
};
void install_function_hooks(const function_hooks& hooks);
// Appends what the command prints, as the shell function gives it (nothing
// without the hook).
void run_shell_function(std::string& out, std::string_view command);
