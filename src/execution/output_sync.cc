// Output sync: the jobs' files, printing their blocks under the tree's lock,
// the lock itself (made, inherited, handed down) and the fatal-signal path.
//
// A job's file is shared with its processes: they write through the same
// open file, so its offset is where the next line's output goes, and the
// program's own lines (echo, trace) written between two processes land in
// order. A block is printed only while none of the job's processes runs.
#include "execution/output_sync.h"

#include <fcntl.h>
#include <limits.h>

#include <cerrno>
#include <cstdio>

#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "support/text_utils.h"

namespace {

constexpr const char* variable_name = "QUBMAKE_OUTPUT_LOCK";

std::string inherited_value;
bool have_inherited = false;
// The lock's descriptor, -1 while there is none; the entry naming it.
int lock_fd = -1;
bool lock_inherited = false;
bool lock_failed = false;
std::string entry;
// Set when no file for a job's output could be made: output goes out
// directly from then on.
bool files_failed = false;
std::string entering_frame;
std::string leaving_frame;

std::string temporary_root() {
  const char* tmpdir = environment_value("TMPDIR");
  return tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
}

void set_entry(const file_status& identity, const std::string& path) {
  entry = std::string(variable_name) + "=" + std::to_string(identity.device) + ":" +
          std::to_string(identity.inode) + ":" + path;
}

// Opens the file an inherited value names when it is a regular file of our
// own user with the recorded identity; -1 when it is not.
int open_inherited_lock(std::string_view value) {
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
  std::string path;
  if (!parse_file_identity(value, device, inode, path)) return -1;
  platform_layer& p = platform();
  file_status seen = p.link_status(path);
  if (!seen.is_regular || seen.device != device || seen.inode != inode ||
      seen.owner != p.own_user())
    return -1;
  int fd = p.open_file(path, O_RDWR | O_NOFOLLOW);
  if (fd < 0) return -1;
  file_status opened = p.stat_descriptor(fd);
  if (!opened.is_regular || opened.device != device || opened.inode != inode) {
    p.close_file(fd);
    return -1;
  }
  set_entry(opened, path);
  return fd;
}

// Makes the lock file; removed with the other temporary files at exit. The
// stream stays open, and so does its descriptor, for the whole run.
void create_lock() {
  std::string path = temporary_root() + "/qubmake-output-XXXXXX";
  std::FILE* file = create_temporary_file(path);
  if (file == nullptr) {
    lock_failed = true;
    report_system_error("warning: cannot make the lock for output sync: ", path.c_str());
    return;
  }
  lock_fd = fileno(file);
  set_entry(platform().stat_descriptor(lock_fd), path);
}

void lock_output() {
  if (lock_fd >= 0) platform().lock_descriptor(lock_fd, true);
}

void unlock_output() {
  if (lock_fd >= 0) platform().lock_descriptor(lock_fd, false);
}

// Writes all of it with plain descriptor writes; false when the file
// refuses it.
bool write_all(int fd, const char* data, std::size_t count) {
  while (count > 0) {
    long n = platform().write_file(fd, data, count);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data += n;
    count -= static_cast<std::size_t>(n);
  }
  return true;
}

bool write_out(const char* data, std::size_t count) { return write_all(1, data, count); }

// The same outside the signal handler, where a failure is noted for the
// exit status as a failed write of the stream would be.
bool write_out_noting_failure(const char* data, std::size_t count) {
  if (write_all(1, data, count)) return true;
  note_standard_output_error(errno);
  return false;
}

// The block being printed, for a fatal signal that cuts it short (nullptr
// between blocks), and whether it is framed.
job_output* volatile open_block = nullptr;
volatile sig_atomic_t open_block_framed = 0;

// Prints the part of the job's file not printed yet. A piece of at most
// PIPE_BUF bytes goes to a pipe whole or not at all, so when a signal cuts
// the copy short `printed` says exactly what is out. Only system calls on
// data prepared beforehand, and `write` chosen by the caller, so that the
// signal handler uses it too.
template <typename Write>
void copy_unprinted(job_output& output, Write write) {
  static char buffer[PIPE_BUF];
  platform_layer& p = platform();
  std::uint64_t end = p.stat_descriptor(output.fd).size;
  while (output.printed < end) {
    std::uint64_t left = end - output.printed;
    std::size_t wanted = left < sizeof buffer ? static_cast<std::size_t>(left) : sizeof buffer;
    p.seek_file(output.fd, static_cast<long long>(output.printed), SEEK_SET);
    long got = p.read_file(output.fd, buffer, wanted);
    if (got < 0 && errno == EINTR) continue;
    if (got <= 0 || !write(buffer, static_cast<std::size_t>(got))) break;
    output.printed = output.printed + static_cast<std::uint64_t>(got);
  }
}

template <typename Write>
void end_block(Write write) {
  open_block = nullptr;
  if (open_block_framed) write(leaving_frame.data(), leaving_frame.size());
  unlock_output();
}

// Prints the unprinted part of the job's file as one block, framed under
// -w, under the lock.
template <typename Write>
void print_block(job_output& output, Write write) {
  if (output.printed >= platform().stat_descriptor(output.fd).size) return;
  lock_output();
  open_block_framed = switches.print_directory != 0 && !entering_frame.empty();
  if (open_block_framed) write(entering_frame.data(), entering_frame.size());
  open_block = &output;
  copy_unprinted(output, write);
  end_block(write);
}

// Empties the file for what comes next. The length goes first: a signal
// arriving in between finds nothing left to print.
void empty_file(job_output& output) {
  platform_layer& p = platform();
  p.truncate_descriptor(output.fd);
  output.printed = 0;
  p.seek_file(output.fd, 0, SEEK_SET);
}

}  // namespace

void take_inherited_output_lock() {
  have_inherited = take_environment_value(variable_name, inherited_value);
}

bool is_output_lock_entry(std::string_view text) {
  return is_entry_of_variable(text, variable_name);
}

void set_up_output_sync() {
  if (!have_inherited || switches.output_sync == sync_none) return;
  lock_fd = open_inherited_lock(inherited_value);
  lock_inherited = lock_fd >= 0;
  if (!lock_inherited)
    report_error("warning: %s names no usable lock for output sync; it is ignored",
                 variable_name);
}

bool output_is_buffered() {
  if (switches.output_sync == sync_none || files_failed) return false;
  return switches.max_jobs != 1 || switches.jobs_from_pool || lock_inherited;
}

const std::string& output_lock_entry() {
  static const std::string none;
  if (lock_fd < 0 && !lock_failed && output_is_buffered()) create_lock();
  return lock_fd >= 0 ? entry : none;
}

void set_output_block_frame(std::string entering, std::string leaving) {
  entering_frame = std::move(entering);
  leaving_frame = std::move(leaving);
}

void open_job_output(job_output& output) {
  output.fd = -1;
  output.printed = 0;
  if (!output_is_buffered()) return;
  std::string directory = temporary_root();
  output.fd = platform().open_unnamed_file(directory);
  if (output.fd >= 0) return;
  files_failed = true;
  report_system_error("warning: cannot make a file for the output of jobs: ", directory.c_str());
}

void add_to_job_output(job_output& output, std::string_view text) {
  write_all(output.fd, text.data(), text.size());
}

void print_job_output(job_output& output) {
  if (output.fd < 0) return;
  std::fflush(stdout);
  print_block(output, write_out_noting_failure);
  empty_file(output);
}

void close_job_output(job_output& output) {
  if (output.fd < 0) return;
  print_job_output(output);
  int fd = output.fd;
  output.fd = -1;
  platform().close_file(fd);
}

void print_job_output_on_signal(job_output& output) {
  if (output.fd >= 0) print_block(output, write_out);
}

void finish_interrupted_output_block() {
  job_output* output = open_block;
  if (output == nullptr) {
    unlock_output();
    return;
  }
  copy_unprinted(*output, write_out);
  end_block(write_out);
}

void reset_output_sync_state() {
  inherited_value.clear();
  have_inherited = false;
  lock_fd = -1;
  lock_inherited = false;
  lock_failed = false;
  entry.clear();
  files_failed = false;
  entering_frame.clear();
  leaving_frame.clear();
}
