// The built-in text functions: recognising a call after "$(" or "${" and
// appending its result.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// text[pos] is the "(" or "{" after a "$". Returns false when the text does
// not start a function call; otherwise appends the result to out, sets pos to
// the call's closing character and returns true.
bool find_function_call(std::string& out, std::string_view text, std::size_t& pos);
