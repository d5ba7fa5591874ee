// The file function: writing a text to a file, appending it, or reading a
// file's text, from within an expansion.
#pragma once

#include <string>
#include <string_view>

// One call of `$(file OP NAME[,TEXT])`: operation is the first argument (the
// operator ">", ">>" or "<" and the name, blanks allowed around both), text
// the second argument or nullptr when the call has none. Writing appends
// nothing to out; reading appends the file's text less one final newline
// (nothing for a missing file). A file that cannot be opened, read or
// written, an unknown operator, and a text given to "<" are fatal.
void call_file_function(std::string& out, std::string_view operation, const std::string* text);
