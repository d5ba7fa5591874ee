// Command lines: splitting a line into words for a direct run or handing it to
// the shell, and starting the process.
#include "execution/command_line.h"

std::optional<argument_vector> build_command_argv(std::string_view, std::size_t*, file_record*) {
  return std::nullopt;
}
std::optional<argument_vector> split_command_line(std::string_view, std::size_t*,
                                                  const std::string*, const std::string*) {
  return std::nullopt;
}
pid_t spawn_with_io(int, int, const argument_vector&, const std::vector<std::string>*) {
  return -1;
}
pid_t spawn_program(const argument_vector&, const std::vector<std::string>*) { return -1; }
