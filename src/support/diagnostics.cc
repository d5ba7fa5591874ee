// Diagnostics: the one formatting path for the program's own messages. Every
// form first lets the driver print its "Entering directory" line, chooses the
// prefix from the recursion depth at the moment of printing and flushes.
#include "support/diagnostics.h"

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>


std::string program_name = "make";
unsigned make_level = 0;
const char* current_makefile_name = nullptr;
const unsigned* current_line_counter = nullptr;

namespace {

driver_hooks installed_driver;

// The error number of the first write to standard output that failed. The
// stream itself keeps only that one failed, and drops what it held.
int output_error = 0;

// Flushes standard output and keeps the reason of a first failure: the write
// that failed, here or in the line buffering just before, left it in errno.
void flush_standard_output() {
  std::fflush(stdout);
  if (output_error == 0 && std::ferror(stdout)) output_error = errno != 0 ? errno : EIO;
}

void announce_directory(bool entering) {
  if (installed_driver.announce_directory != nullptr) installed_driver.announce_directory(entering);
}

void write_prefix(FILE* stream) { std::fputs(message_prefix().c_str(), stream); }

// One error line on standard error: the program prefix, or "file:line: " when
// the message is located in a makefile; "*** " and ".  Stop." when fatal.
// Errors follow whatever progress text is still buffered.
void write_error_line(const char* makefile, unsigned line, bool fatal, const char* format,
                      va_list args) {
  announce_directory(true);
  int error = errno;
  flush_standard_output();
  errno = error;
  if (makefile != nullptr)
    std::fprintf(stderr, "%s:%u: ", makefile, line);
  else
    write_prefix(stderr);
  if (fatal) std::fputs("*** ", stderr);
  std::vfprintf(stderr, format, args);
  std::fputs(fatal ? ".  Stop.\n" : "\n", stderr);
  std::fflush(stderr);
}

[[noreturn]] void write_fatal(const char* makefile, unsigned line, const char* format,
                              va_list args) {
  write_error_line(makefile, line, true, format, args);
  finish_run(2);
}

unsigned current_line() { return current_line_counter ? *current_line_counter : 0; }

// Memory set aside at start-up and given back when the heap refuses, so that
// the fatal report and the clean-up after it still have room to work.
void* memory_reserve = nullptr;
constexpr std::size_t memory_reserve_size = 256 * 1024;

[[noreturn]] void memory_exhausted() {
  std::free(memory_reserve);
  memory_reserve = nullptr;
  std::set_new_handler(nullptr);
  report_fatal("virtual memory exhausted");
}

}  // namespace

std::string message_prefix() {
  if (make_level == 0) return program_name + ": ";
  return program_name + "[" + std::to_string(make_level) + "]: ";
}

void install_driver_hooks(const driver_hooks& hooks) { installed_driver = hooks; }

void finish_run(int status) {
  if (installed_driver.finish_and_exit != nullptr) installed_driver.finish_and_exit(status);
  std::fflush(stdout);
  std::fflush(stderr);
  std::exit(status);
}

void report_message(bool with_prefix, const char* format, ...) {
  announce_directory(true);
  if (format != nullptr) {
    if (with_prefix) write_prefix(stdout);
    va_list args;
    va_start(args, format);
    std::vfprintf(stdout, format, args);
    va_end(args);
    std::fputc('\n', stdout);
  }
  flush_standard_output();
}

void report_error(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_error_line(nullptr, 0, false, format, args);
  va_end(args);
}

void report_fatal(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_fatal(nullptr, 0, format, args);
}

void report_error_at(const char* makefile, unsigned line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_error_line(makefile, line, false, format, args);
  va_end(args);
}

void report_fatal_at(const char* makefile, unsigned line, const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_fatal(makefile, line, format, args);
}

void report_system_error(const char* prefix, const char* name) {
  // strerror first: the directory line printed on the way could change errno.
  const char* text = std::strerror(errno);
  report_error("%s%s: %s", prefix, name, text);
}

void report_system_fatal(const char* name) {
  const char* text = std::strerror(errno);
  report_fatal("%s: %s", name, text);
}

// The makefile-located form while a makefile position is current.
void report_error_here(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_error_line(current_makefile_name, current_line(), false, format, args);
  va_end(args);
}

void report_fatal_here(const char* format, ...) {
  va_list args;
  va_start(args, format);
  write_fatal(current_makefile_name, current_line(), format, args);
}

void report_text(bool to_error, std::string_view text) {
  FILE* stream = to_error ? stderr : stdout;
  if (to_error) flush_standard_output();
  std::fwrite(text.data(), 1, text.size(), stream);
  if (to_error)
    std::fflush(stderr);
  else
    flush_standard_output();
}

void note_standard_output_error(int error) {
  if (output_error == 0) output_error = error != 0 ? error : EIO;
}

int standard_output_error() {
  flush_standard_output();
  return output_error;
}

void report_memory_exhausted() { memory_exhausted(); }

void install_memory_exhaustion_handler() {
  if (memory_reserve == nullptr) memory_reserve = std::malloc(memory_reserve_size);
  std::set_new_handler(memory_exhausted);
}
