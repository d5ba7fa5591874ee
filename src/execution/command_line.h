// Command lines and shells: an expanded line becomes an argument vector for a
// direct run or for the shell, and a process (or an inline REXX run).
#pragma once

#include <sys/types.h>

#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct file_record;

using argument_vector = std::vector<std::string>;

// Expands $(SHELL), $(IFS) and $(.SHELLFLAGS) for the file and splits the
// line. When rest is given, splitting stops at the first unescaped, unquoted
// newline and *rest is its position (no_position when the whole line was
// used). No value when there is nothing to run.
std::optional<argument_vector> build_command_argv(std::string_view line, std::size_t* rest,
                                                  file_record* file);
// The line as words to run directly, or as the shell, the words of
// shell_flags ("-c" when none is given) and the line. A line runs directly
// only with the default shell, the default flags and a plain IFS.
std::optional<argument_vector> split_command_line(std::string_view line, std::size_t* rest,
                                                  const std::string* shell,
                                                  const std::string* ifs,
                                                  const std::string* shell_flags = nullptr);
// The expanded command lines of a rule as one script for one shell (under
// .ONESHELL): joined by newlines, each after the first without the tab that
// started it in the makefile and, for a POSIX shell, without its "@", "-"
// and "+" prefixes; blank lines before the first line and after the last
// that hold something are left out. The first line keeps its prefixes, which
// count for the whole script. The shell is the file's $(SHELL).
std::string one_shell_script(const std::vector<std::string>& lines, file_record* file);
// Starts argv with the given standard input and output (descriptors other
// than 0 and 1 are closed); returns the pid or a negative value.
pid_t spawn_with_io(int input, int output, const argument_vector& argv,
                    const std::vector<std::string>* environment);
// Starts argv with the given standard input, and with our standard output
// and error, or else both going to `output`; the descriptors stay open for
// the caller, who may hand them to further processes. A kept descriptor
// (not -1) stays open in the child at its own number.
pid_t spawn_with_input(int input, int output, const argument_vector& argv,
                       const std::vector<std::string>* environment, int kept = -1);
pid_t spawn_program(const argument_vector& argv, const std::vector<std::string>* environment,
                    int kept = -1);
// Runs a "rexx" line inside the program with standard input and output
// re-pointed to the given descriptors for the call; returns our own pid (the
// status waits for take_rexx_status), or a negative value when there is no
// interpreter. Output for a descriptor other than our standard output goes
// through a spool file and a copying child, whose pid is returned instead.
pid_t run_rexx_inline(const argument_vector& argv, int input, int output);
// A finished inline REXX run: its pid (our own) and status, or 0.
pid_t take_rexx_status(int* status);
// When pid is the copying child of an inline run, stores the run's status in
// *status (as take_rexx_status does) and returns true.
bool take_rexx_carrier_status(pid_t pid, int* status);
