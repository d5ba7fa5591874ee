// The built-in text functions: recognising a call and computing its result.
#include "variables/functions.h"

bool find_function_call(std::string& out, std::string_view text, std::size_t& pos) {
  (void)out;
  (void)text;
  (void)pos;
  return false;
}
