// Messages from the fatal-signal path, where stdio, allocation and locks are
// not allowed: a line is built in a fixed buffer and written to standard
// error with plain descriptor writes, in the shape the diagnostics give
// every message.
#pragma once

#include <cstddef>
#include <string_view>

class signal_safe_line {
 public:
  void add(std::string_view text);
  void add_number(unsigned n);
  // "make: " or "make[N]: ".
  void add_prefix();
  // The system's text for an error number (strerror may allocate; the
  // table lookup behind this does not).
  void add_error_text(int error);
  // Ends the line, writes it to standard error and empties the buffer.
  void write_line();

 private:
  char buffer_[1024];
  std::size_t used_ = 0;
};

// "make: unlink: NAME: REASON".
void write_unlink_failure(std::string_view name, int error);
