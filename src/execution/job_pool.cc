// The job-slot pool: making it, joining an inherited one, taking and giving
// back slots, the environment entry that hands it down, and its removal.
//
// Each make opens the FIFO for itself, read and write, non-blocking and
// close-on-exec: a read never blocks (another make may take the byte that
// woke it), a read never sees end of file (the make is a writer itself), and
// no child inherits the descriptor. release_job_pool runs in the
// fatal-signal handler too, so it uses only write, close, unlink and rmdir
// on texts prepared beforehand.
#include "execution/job_pool.h"

#include <fcntl.h>

#include <cerrno>
#include <charconv>

#include "execution/job.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/settings.h"

namespace {

constexpr const char* variable_name = "QUBMAKE_JOBSLOTS";
constexpr std::string_view again_prefix = "again:";

std::string inherited_value;
bool have_inherited = false;

int pool_fd = -1;
volatile unsigned slots_held = 0;
// Set in the make that made the pool: what to remove at its exit.
bool pool_is_ours = false;
std::string fifo_path;
std::string directory_path;
// "QUBMAKE_JOBSLOTS=DEVICE:INODE:PATH"; empty without a pool.
std::string entry;

bool parse_number(std::string_view& text, std::uint64_t& out) {
  std::size_t colon = text.find(':');
  if (colon == std::string_view::npos || colon == 0) return false;
  auto [end, error] = std::from_chars(text.data(), text.data() + colon, out);
  if (error != std::errc() || end != text.data() + colon) return false;
  text.remove_prefix(colon + 1);
  return true;
}

// A directory for the pool: $TMPDIR when it is absolute, else /tmp.
std::string temporary_root() {
  const char* tmpdir = environment_value("TMPDIR");
  return tmpdir != nullptr && tmpdir[0] == '/' ? tmpdir : "/tmp";
}

// Opens the FIFO for this make and checks that it is the one named: a FIFO
// of our own user with the recorded identity. -1 when it is not.
int open_named_fifo(const job_pool_name& name) {
  platform_layer& p = platform();
  file_status seen = p.link_status(name.path);
  if (!seen.is_fifo || seen.device != name.device || seen.inode != name.inode ||
      seen.owner != p.own_user())
    return -1;
  int fd = p.open_file(name.path, O_RDWR | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) return -1;
  file_status opened = p.stat_descriptor(fd);
  if (!opened.is_fifo || opened.device != name.device || opened.inode != name.inode) {
    p.close_file(fd);
    return -1;
  }
  return fd;
}

void set_entry(const file_status& identity, const std::string& path) {
  entry = std::string(variable_name) + "=" + std::to_string(identity.device) + ":" +
          std::to_string(identity.inode) + ":" + path;
}

bool join_pool(const job_pool_name& name) {
  int fd = open_named_fifo(name);
  if (fd < 0) return false;
  pool_fd = fd;
  set_entry(platform().stat_descriptor(fd), name.path);
  return true;
}

// Fills the FIFO with the free slots. A pipe holds a bounded number of
// bytes (64 KiB by default), so a larger count gets as many as fit.
void fill_pool(unsigned slots) {
  static const char bytes[512] = {};
  while (slots > 0) {
    std::size_t count = slots < sizeof bytes ? slots : sizeof bytes;
    long written = platform().write_file(pool_fd, bytes, count);
    if (written <= 0) return;
    slots -= static_cast<unsigned>(written);
  }
}

void forget_paths() {
  pool_is_ours = false;
  fifo_path.clear();
  directory_path.clear();
}

// Makes a pool of the given number of free slots; a failure gets a warning
// and the make runs without one.
void create_pool(unsigned slots) {
  platform_layer& p = platform();
  std::string directory = temporary_root() + "/qubmake-XXXXXX";
  // The paths are recorded before anything exists, so that an exit at any
  // moment removes what was made.
  sigset_t previous;
  block_signals(fatal_signals, previous);
  if (!p.make_private_directory(directory)) {
    set_signal_mask(previous);
    report_system_error("warning: cannot make the job-slot pool: ", directory.c_str());
    return;
  }
  directory_path = directory;
  fifo_path = directory + "/slots";
  pool_is_ours = true;
  int fd = -1;
  if (p.make_fifo(fifo_path) == 0) fd = p.open_file(fifo_path, O_RDWR | O_NONBLOCK | O_NOFOLLOW);
  if (fd < 0) {
    int error = errno;
    p.unlink_file(fifo_path);
    p.remove_directory(directory_path);
    forget_paths();
    set_signal_mask(previous);
    errno = error;
    report_system_error("warning: cannot make the job-slot pool: ", directory.c_str());
    return;
  }
  pool_fd = fd;
  set_signal_mask(previous);
  set_entry(p.stat_descriptor(fd), fifo_path);
  fill_pool(slots);
}

void warn_unusable() {
  report_error("warning: %s names no usable job-slot pool; it is ignored", variable_name);
}

}  // namespace

bool parse_job_pool_value(std::string_view value, job_pool_name& name) {
  name = job_pool_name{};
  if (value.starts_with(again_prefix)) {
    name.for_re_execution = true;
    value.remove_prefix(again_prefix.size());
  }
  if (!parse_number(value, name.device) || !parse_number(value, name.inode)) return false;
  if (value.empty() || value[0] != '/') return false;
  name.path = std::string(value);
  return true;
}

void take_inherited_job_pool() {
  const char* value = environment_value(variable_name);
  have_inherited = value != nullptr;
  if (have_inherited) inherited_value = value;
  remove_environment_value(variable_name);
}

bool is_job_pool_entry(std::string_view entry) {
  std::string_view name = variable_name;
  return entry.starts_with(name) && entry.size() > name.size() && entry[name.size()] == '=';
}

void set_up_job_pool(bool jobs_on_command_line) {
  unsigned jobs = switches.max_jobs;
  if (jobs == 0) return;  // no limit: no pool, and none handed down
  job_pool_name name;
  bool named = have_inherited && parse_job_pool_value(inherited_value, name);
  if (named && name.for_re_execution && join_pool(name)) return;
  if (jobs > 1) {
    create_pool(jobs - 1);
    return;
  }
  if (jobs_on_command_line || !have_inherited) return;
  if (!named || !join_pool(name)) warn_unusable();
}

bool job_pool_active() { return pool_fd >= 0; }

int job_pool_descriptor() { return pool_fd; }

unsigned job_slots_held() { return slots_held; }

bool take_job_slot() {
  char byte;
  if (platform().read_file(pool_fd, &byte, 1) != 1) return false;
  slots_held = slots_held + 1;
  return true;
}

void give_job_slot() {
  if (slots_held == 0) return;
  slots_held = slots_held - 1;
  char byte = 0;
  platform().write_file(pool_fd, &byte, 1);
}

const std::string& job_pool_entry() { return entry; }

std::string job_pool_re_execution_entry() {
  if (entry.empty()) return entry;
  std::size_t value = entry.find('=') + 1;
  return entry.substr(0, value) + std::string(again_prefix) + entry.substr(value);
}

void release_job_pool() {
  if (pool_fd < 0) return;
  platform_layer& p = platform();
  while (slots_held > 0) give_job_slot();
  p.close_file(pool_fd);
  pool_fd = -1;
  if (!pool_is_ours) return;
  p.unlink_file(fifo_path);
  p.remove_directory(directory_path);
  pool_is_ours = false;
}

void reset_job_pool_state() {
  inherited_value.clear();
  have_inherited = false;
  pool_fd = -1;
  slots_held = 0;
  forget_paths();
  entry.clear();
}
