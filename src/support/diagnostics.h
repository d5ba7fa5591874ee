// Diagnostics: every line the program prints about its own work goes through
// these operations, so that its stream, prefix and flushing are always right.
#pragma once

#include <string>
#include <string_view>

// Name used at the start of every prefixed message ("make", or the last part
// of the program's first argument). Set once by the driver.
extern std::string program_name;

// Recursion depth of this run (from MAKELEVEL); selects "%s: " or "%s[%u]: ".
extern unsigned make_level;
// The deepest level kept: a larger MAKELEVEL reads as it, and so does the
// level handed to sub-makes from there, which never wraps round to 0.
constexpr unsigned deepest_make_level = ~0u;
inline unsigned sub_make_level() {
  return make_level < deepest_make_level ? make_level + 1 : make_level;
}

// A place in a makefile. The name is an interned text (see intern_text) and
// stays valid for the whole run; none (nullptr) for built-in text.
struct makefile_position {
  const char* name = nullptr;
  unsigned line = 0;
};

// The text now being read or expanded: while a makefile is read, the name and
// a pointer to the reader's advancing line counter; while a target's commands
// are expanded, the position of its command block. Both none otherwise.
extern const char* current_makefile_name;
extern const unsigned* current_line_counter;

// Seam 1, the driver under every message: the first message of a run is
// preceded by the -w "Entering directory" line, and a fatal error ends the
// run through the driver's common exit (its clean-up, the data-base print,
// the "Leaving" line). Both belong to the driver, which sits above every
// module that reports; it installs them at start-up. Without them messages
// have no directory line and the run ends with the streams flushed.
struct driver_hooks {
  void (*announce_directory)(bool entering) = nullptr;
  void (*finish_and_exit)(int status) = nullptr;  // never returns
};
void install_driver_hooks(const driver_hooks& hooks);
// Ends the run with the status through the driver's common exit.
[[noreturn]] void finish_run(int status);

// The program prefix of messages: "name: " at level 0, "name[N]: " deeper.
std::string message_prefix();

// Progress on standard output: optional program prefix, the text, a newline;
// a null format only flushes standard output.
void report_message(bool with_prefix, const char* format, ...)
    __attribute__((format(printf, 2, 3)));
// Error on standard error with the program prefix.
void report_error(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "*** text.  Stop." on standard error, then finish_run(2).
[[noreturn]] void report_fatal(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "file:line: text" on standard error (no program name).
void report_error_at(const char* makefile, unsigned line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// "file:line: *** text.  Stop.", then finish_run(2).
[[noreturn]] void report_fatal_at(const char* makefile, unsigned line, const char* format, ...)
    __attribute__((format(printf, 3, 4)));
// report_error("%s%s: %s", prefix, name, strerror(errno)).
void report_system_error(const char* prefix, const char* name);
// report_fatal("%s: %s", name, strerror(errno)).
[[noreturn]] void report_system_fatal(const char* name);

// The located form at current_position when a makefile name is current, the
// plain form otherwise (used by expansion and functions).
void report_error_here(const char* format, ...) __attribute__((format(printf, 1, 2)));
[[noreturn]] void report_fatal_here(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Writes text exactly as given (no prefix, no newline added) to standard
// error or standard output, then flushes it: the usage text, the version
// banner and the option parser's messages, which carry their own prefix.
void report_text(bool to_error, std::string_view text);

// Flushes standard output; the error number of the first write to it that
// failed during the run (a full disk, a closed descriptor), or 0.
int standard_output_error();
// Records a write to standard output that failed outside the stream (a
// block of job output written to the descriptor), as if the stream's own.
void note_standard_output_error(int error);

// Makes running out of memory stop the program with "virtual memory exhausted".
void install_memory_exhaustion_handler();
// Stops the program as running out of memory does, for an allocation that a C
// library call made and reported as failed.
[[noreturn]] void report_memory_exhausted();
