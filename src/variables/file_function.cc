// The file function: `$(file >NAME,TEXT)` writes, `$(file >>NAME,TEXT)`
// appends and `$(file <NAME)` reads, through the platform layer's
// descriptors, with the failures fatal at the position being expanded.
#include "variables/file_function.h"

#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/text_utils.h"

namespace {

enum class file_operation { write, append, read };

[[noreturn]] void file_failure(const char* what, const std::string& name) {
  report_fatal_here("%s: %s: %s", what, name.c_str(), std::strerror(errno));
}

// Writes all of the text; false with errno set when a write fails.
bool write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    long written = platform().write_file(fd, text.data(), text.size());
    if (written < 0 && errno == EINTR) continue;
    if (written <= 0) return false;
    text.remove_prefix(static_cast<std::size_t>(written));
  }
  return true;
}

// Without a text the file is still opened: ">" empties it, ">>" creates it.
void write_text(const std::string& name, file_operation operation, const std::string* text) {
  int flags = O_WRONLY | O_CREAT | (operation == file_operation::append ? O_APPEND : O_TRUNC);
  int fd = platform().open_file(name, flags);
  if (fd < 0) file_failure("open", name);
  bool written = true;
  if (text != nullptr) {
    written = write_all(fd, *text);
    if (written && (text->empty() || text->back() != '\n')) written = write_all(fd, "\n");
  }
  if (!written) {
    int error = errno;
    platform().close_file(fd);
    errno = error;
    file_failure("write", name);
  }
  if (platform().close_file(fd) != 0) file_failure("write", name);
}

// The text of a file less one final newline; nothing when it does not exist.
void read_text(std::string& out, const std::string& name) {
  int fd = platform().open_file(name, O_RDONLY);
  if (fd < 0 && errno == ENOENT) return;
  if (fd < 0) file_failure("open", name);
  std::size_t start = out.size();
  char block[8192];
  while (true) {
    long got = platform().read_file(fd, block, sizeof block);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) {
      int error = errno;
      platform().close_file(fd);
      errno = error;
      file_failure("read", name);
    }
    if (got == 0) break;
    out.append(block, static_cast<std::size_t>(got));
  }
  platform().close_file(fd);
  if (out.size() > start && out.back() == '\n') out.pop_back();
}

}  // namespace

void call_file_function(std::string& out, std::string_view operation, const std::string* text) {
  std::string_view request = strip_white(operation);
  file_operation kind;
  std::size_t length = 1;
  if (request.starts_with(">>")) {
    kind = file_operation::append;
    length = 2;
  } else if (request.starts_with('>')) {
    kind = file_operation::write;
  } else if (request.starts_with('<')) {
    kind = file_operation::read;
  } else {
    report_fatal_here("invalid file operation: %.*s", static_cast<int>(request.size()),
                      request.data());
  }
  std::string name(strip_white(request.substr(length)));
  if (name.empty()) report_fatal_here("file: missing file name");
  if (kind != file_operation::read) {
    write_text(name, kind, text);
    return;
  }
  if (text != nullptr) report_fatal_here("file: too many arguments");
  read_text(out, name);
}
