// The signal-safe message line: nothing here allocates or touches a stream.
#include "support/signal_safe_line.h"

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "support/diagnostics.h"

// Pieces gather in one fixed buffer until write_line sends them out and empties it for the next
// message. Text beyond 1023 bytes is silently dropped, so the newline still fits.
void signal_safe_line::add(std::string_view text) {
  for (char c : text) {
    if (used_ + 1 >= sizeof buffer_) return;  // room stays for the newline
    buffer_[used_++] = c;
  }
}

void signal_safe_line::add_number(unsigned n) {
  char digits[12];
  std::size_t count = 0;
  // Digits come lowest first, so 120 is held as 0, 2, 1 and added backwards; testing last gives 0
  // its one digit.
  do {
    digits[count++] = static_cast<char>('0' + n % 10);
    n /= 10;
  } while (n != 0);
  while (count > 0) add(std::string_view(&digits[--count], 1));
}

void signal_safe_line::add_prefix() {
  add(program_name);
  if (make_level != 0) {
    add("[");
    add_number(make_level);
    add("]");
  }
  add(": ");
}

void signal_safe_line::add_error_text(int error) {
  const char* text = strerrordesc_np(error);
  if (text != nullptr) {
    add(text);
    return;
  }
  add("Unknown error ");
  add_number(static_cast<unsigned>(error));
}

void signal_safe_line::write_line() {
  buffer_[used_++] = '\n';
  for (std::size_t done = 0; done < used_;) {
    long n = platform().write_file(2, buffer_ + done, used_ - done);
    // An interrupted write is repeated from the same place, a short one resumes after the bytes
    // written, and other failures drop the rest.
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    done += static_cast<std::size_t>(n);
  }
  used_ = 0;
}

void write_unlink_failure(std::string_view name, int error) {
  signal_safe_line line;
  line.add_prefix();
  line.add("unlink: ");
  line.add(name);
  line.add(": ");
  line.add_error_text(error);
  line.write_line();
}
