// The shell function's command runner, installed under the variables layer's
// shell seam.
#pragma once

#include <string>
#include <string_view>

// Runs the command and appends what it printed (a final newline dropped,
// other newlines as blanks).
void append_shell_output(std::string& out, std::string_view command);
