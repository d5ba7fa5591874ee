// The POSIX platform layer: files, directories, the working directory, the
// clock and the signal services, plus the replaceable `platform()` seam. The
// process operations live in platform_process.cc.
#include "platform/platform.h"

#include <dirent.h>
#include <pthread.h>
#include <fcntl.h>
#include <poll.h>
#include <pwd.h>
#include <sys/random.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <memory>


platform_traits traits;

struct directory_stream {
  DIR* handle = nullptr;
};

namespace {

// Nanoseconds since the epoch; a time before the epoch counts as the epoch,
// one too late to count in 64 bits as the latest time that can.
std::uint64_t nanoseconds_since_epoch(const timespec& t) {
  if (t.tv_sec < 0) return 0;
  constexpr std::uint64_t latest_second = (~std::uint64_t{0} - 2) / nanoseconds_per_second - 1;
  auto seconds = static_cast<std::uint64_t>(t.tv_sec);
  if (seconds > latest_second) seconds = latest_second;
  return seconds * nanoseconds_per_second + static_cast<std::uint64_t>(t.tv_nsec);
}

file_status status_from(const struct stat& info) {
  file_status status;
  status.exists = true;
  status.is_directory = S_ISDIR(info.st_mode);
  status.is_regular = S_ISREG(info.st_mode);
  status.is_fifo = S_ISFIFO(info.st_mode);
  status.mtime = nanoseconds_since_epoch(info.st_mtim);
  status.size = static_cast<std::uint64_t>(info.st_size);
  status.device = static_cast<std::uint64_t>(info.st_dev);
  status.inode = static_cast<std::uint64_t>(info.st_ino);
  status.owner = static_cast<unsigned>(info.st_uid);
  status.permissions = static_cast<unsigned>(info.st_mode & 07777);
  return status;
}

}  // namespace

file_status stat_path(const char* name) {
  struct stat info;
  if (::stat(name, &info) != 0) return {};
  return status_from(info);
}

status_cursor::~status_cursor() {
  if (fd_ >= 0) ::close(fd_);
}

file_status status_cursor::stat(const char* name) {
  const char* slash = std::strrchr(name, '/');
  // A name with no directory part, or one that ends in "/" (which must be a
  // directory), is asked about as it stands.
  if (slash == nullptr || slash[1] == '\0') return stat_path(name);
  const std::string_view directory(name, slash == name ? 1 : static_cast<std::size_t>(slash - name));
  if (directory != directory_ || directory_.empty()) enter(directory);
  if (fd_ < 0) return stat_path(name);
  struct stat info;
  if (::fstatat(fd_, slash + 1, &info, 0) != 0) return {};
  return status_from(info);
}

// O_PATH: looking names up needs only the search permission that a path
// through the directory needs too.
void status_cursor::enter(std::string_view directory) {
  if (fd_ >= 0) ::close(fd_);
  directory_.assign(directory);
  fd_ = ::open(directory_.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

bool list_directory(const char* name, std::string& names) {
  // The flags opendir opens with; a read that fails ends the listing, as it
  // ends readdir's.
  const int fd = ::open(name, O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return false;
  constexpr std::size_t block_size = 64 * 1024;
  auto block = std::make_unique_for_overwrite<char[]>(block_size);
  for (;;) {
    const long got = ::getdents64(fd, block.get(), block_size);
    if (got <= 0) break;
    for (long at = 0; at < got;) {
      const auto* entry = reinterpret_cast<const dirent64*>(block.get() + at);
      names.append(entry->d_name).push_back('\0');
      at += entry->d_reclen;
    }
  }
  ::close(fd);
  return true;
}

file_status platform_layer::stat_file(const std::string& name) { return stat_path(name.c_str()); }

file_status platform_layer::link_status(const std::string& name) {
  struct stat info;
  if (::lstat(name.c_str(), &info) != 0) return {};
  return status_from(info);
}

directory_stream* platform_layer::open_directory(const std::string& name) {
  // glibc opens directory streams close-on-exec, so children never inherit them.
  DIR* handle = ::opendir(name.c_str());
  if (handle == nullptr) return nullptr;
  return new directory_stream{handle};
}

bool platform_layer::read_directory(directory_stream* stream, std::string& name) {
  if (stream == nullptr) return false;
  const dirent* entry = ::readdir(stream->handle);
  if (entry == nullptr) return false;
  name = entry->d_name;
  return true;
}

void platform_layer::close_directory(directory_stream* stream) {
  if (stream == nullptr) return;
  ::closedir(stream->handle);
  delete stream;
}

int platform_layer::unlink_file(const std::string& name) { return ::unlink(name.c_str()); }

int platform_layer::set_time_to_now(const std::string& name) {
  return ::utimensat(AT_FDCWD, name.c_str(), nullptr, 0);
}

bool platform_layer::is_executable(const std::string& name) {
  return ::access(name.c_str(), X_OK) == 0;
}

bool platform_layer::get_working_directory(std::string& out) {
  char* text = ::getcwd(nullptr, 0);
  if (text == nullptr) return false;
  out = text;
  std::free(text);
  return true;
}

bool platform_layer::resolve_path(const std::string& name, std::string& out) {
  char* text = ::realpath(name.c_str(), nullptr);
  if (text == nullptr) return false;
  out = text;
  std::free(text);
  return true;
}

int platform_layer::change_directory(const std::string& name) { return ::chdir(name.c_str()); }

int platform_layer::open_directory_descriptor(const std::string& name) {
  return ::open(name.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
}

// mkdtemp's way, relative to a descriptor: random letters until a name is
// free. mkdirat never follows a symbolic link in the name's place.
bool platform_layer::make_private_directory_at(int dir, std::string& pattern) {
  static constexpr char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  constexpr std::size_t count = 6;
  std::size_t start = pattern.rfind("XXXXXX");
  if (start == std::string::npos || start + count != pattern.size()) {
    errno = EINVAL;
    return false;
  }
  for (int attempt = 0; attempt < 100; ++attempt) {
    unsigned char random[count];
    if (::getrandom(random, sizeof random, 0) != static_cast<ssize_t>(sizeof random)) return false;
    for (std::size_t i = 0; i < count; ++i)
      pattern[start + i] = letters[random[i] % (sizeof letters - 1)];
    if (::mkdirat(dir, pattern.c_str(), 0700) == 0) return true;
    if (errno != EEXIST) return false;
  }
  return false;
}

int platform_layer::make_fifo_at(int dir, const char* name) { return ::mkfifoat(dir, name, 0600); }

int platform_layer::open_file_at(int dir, const char* name, int flags) {
  return ::openat(dir, name, flags | O_CLOEXEC);
}

file_status platform_layer::link_status_at(int dir, const char* name) {
  struct stat info {};
  if (::fstatat(dir, name, &info, AT_SYMLINK_NOFOLLOW) != 0) return {};
  return status_from(info);
}

int platform_layer::unlink_at(int dir, const char* name, bool directory) {
  return ::unlinkat(dir, name, directory ? AT_REMOVEDIR : 0);
}

int platform_layer::open_unnamed_file(const std::string& directory) {
  int fd = ::open(directory.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
  if (fd >= 0 || (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)) return fd;
  // A file system without unnamed files: a name that lives only while every
  // signal is blocked.
  std::string pattern = directory + "/makeXXXXXX";
  sigset_t all;
  sigset_t previous;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
  fd = ::mkostemp(pattern.data(), O_CLOEXEC);
  int error = errno;
  if (fd >= 0) ::unlink(pattern.c_str());
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  return fd;
}

std::FILE* platform_layer::open_text_file(const std::string& name) {
  return std::fopen(name.c_str(), "re");
}

int platform_layer::open_file(const std::string& name, int flags, unsigned mode) {
  return ::open(name.c_str(), flags | O_CLOEXEC, static_cast<mode_t>(mode));
}

long platform_layer::read_file(int fd, void* buffer, std::size_t count) {
  return ::read(fd, buffer, count);
}

long platform_layer::write_file(int fd, const void* buffer, std::size_t count) {
  return ::write(fd, buffer, count);
}

long long platform_layer::seek_file(int fd, long long offset, int whence) {
  return ::lseek(fd, static_cast<off_t>(offset), whence);
}

int platform_layer::close_file(int fd) { return ::close(fd); }

file_status platform_layer::stat_descriptor(int fd) {
  struct stat info {};
  if (::fstat(fd, &info) != 0) return {};
  return status_from(info);
}

int platform_layer::make_pipe(int ends[2]) { return ::pipe2(ends, O_CLOEXEC); }

int platform_layer::truncate_descriptor(int fd) { return ::ftruncate(fd, 0); }

int platform_layer::lock_descriptor(int fd, bool lock) {
  struct flock range {};
  range.l_type = lock ? F_WRLCK : F_UNLCK;
  range.l_whence = SEEK_SET;
  int rc;
  do rc = ::fcntl(fd, F_SETLKW, &range);
  while (rc != 0 && errno == EINTR);
  return rc;
}

int platform_layer::duplicate_descriptor(int fd) { return ::fcntl(fd, F_DUPFD_CLOEXEC, 0); }

int platform_layer::keep_from_children(int fd) { return ::fcntl(fd, F_SETFD, FD_CLOEXEC); }

int platform_layer::redirect_descriptor(int from, int to) { return ::dup2(from, to); }

int platform_layer::wait_for_input(int fd, const sigset_t& mask) {
  pollfd entry{fd, POLLIN, 0};
  return ::ppoll(&entry, 1, nullptr, &mask) > 0 ? 1 : -1;
}

bool platform_layer::user_home_directory(const std::string& user, std::string& home) {
  const passwd* entry = user.empty() ? ::getpwuid(::getuid()) : ::getpwnam(user.c_str());
  if (entry == nullptr || entry->pw_dir == nullptr) return false;
  home = entry->pw_dir;
  return true;
}

// The precise clock: file times come from the kernel's coarse clock, which
// lags it, so a file written just now is never dated after "now".
std::uint64_t platform_layer::current_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  return nanoseconds_since_epoch(now);
}

namespace {

platform_layer real_platform;
platform_layer* active_platform = &real_platform;

}  // namespace

platform_layer& platform() { return *active_platform; }

void set_platform(platform_layer* replacement) {
  active_platform = replacement != nullptr ? replacement : &real_platform;
}

bool platform_is_real() { return active_platform == &real_platform; }

void background_threads::start(unsigned count, const std::function<void()>& work) {
  // The threads inherit the mask in force while they are made.
  sigset_t all;
  sigset_t before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  for (unsigned i = 0; i < count; ++i) threads_.emplace_back(work);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
}

void background_threads::join() {
  for (std::thread& t : threads_) t.join();
  threads_.clear();
}

const sigset_t& startup_signal_mask() {
  // Read on first use, which the driver makes happen before it blocks anything.
  static const sigset_t mask = [] {
    sigset_t initial;
    sigemptyset(&initial);
    sigprocmask(SIG_BLOCK, nullptr, &initial);
    return initial;
  }();
  return mask;
}

void set_signal_handler(int signal_number, signal_handler handler) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: interrupted waits and reads come back with EINTR
  sigaction(signal_number, &action, nullptr);
}

namespace {

signal_sender_handler sender_handler = nullptr;

void call_sender_handler(int signal_number, siginfo_t* info, void*) {
  // A signal sent with kill (or sigqueue) has a code of zero or less and
  // names its sender; one from the terminal or the kernel names none.
  bool from_parent = info != nullptr && info->si_code <= 0 && info->si_pid == ::getppid();
  sender_handler(signal_number, from_parent);
}

}  // namespace

bool install_signal_sender_handler(int signal_number, signal_sender_handler handler,
                                   const sigset_t& blocked) {
  struct sigaction previous;
  if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return false;
  sender_handler = handler;
  struct sigaction action {};
  action.sa_sigaction = call_sender_handler;
  action.sa_mask = blocked;
  action.sa_flags = SA_SIGINFO;  // and no SA_RESTART, as for the others
  sigaction(signal_number, &action, nullptr);
  return true;
}

bool install_signal_handler(int signal_number, signal_handler handler) {
  struct sigaction previous;
  if (sigaction(signal_number, nullptr, &previous) == 0 && previous.sa_handler == SIG_IGN) return false;
  set_signal_handler(signal_number, handler);
  return true;
}

void occupy_closed_standard_descriptors() {
  for (int fd = 0; fd <= 2; ++fd) {
    if (::fcntl(fd, F_GETFD) >= 0 || errno != EBADF) continue;
    // The lowest free number is fd itself, as the ones below it are open.
    int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
    if (opened >= 0 && opened != fd) ::close(opened);
  }
}

std::vector<std::string> process_environment() {
  std::vector<std::string> entries;
  for (char** entry = environ; *entry != nullptr; ++entry) entries.emplace_back(*entry);
  return entries;
}

const char* environment_value(const char* name) { return std::getenv(name); }

void remove_environment_value(const char* name) { ::unsetenv(name); }

bool take_environment_value(const char* name, std::string& value) {
  const char* found = environment_value(name);
  if (found != nullptr) value = found;
  remove_environment_value(name);
  return found != nullptr;
}

namespace {

// The files create_temporary_file made, for remove_temporary_files. A name
// is listed, with every signal blocked, before the file exists, so that no
// way out can leave a file behind unlisted.
std::vector<std::string> temporary_files;

void block_every_signal(sigset_t& previous) {
  sigset_t all;
  sigfillset(&all);
  sigprocmask(SIG_BLOCK, &all, &previous);
}

}  // namespace

std::FILE* create_temporary_file(std::string& pattern) {
  sigset_t previous;
  block_every_signal(previous);
  temporary_files.push_back(pattern);
  std::string& listed = temporary_files.back();
  int fd = mkostemp(listed.data(), O_CLOEXEC);
  int error = errno;
  if (fd < 0) temporary_files.pop_back();
  sigprocmask(SIG_SETMASK, &previous, nullptr);
  errno = error;
  if (fd < 0) return nullptr;
  pattern = listed;
  std::FILE* file = fdopen(fd, "w");
  if (file == nullptr) {
    error = errno;
    ::close(fd);
    ::unlink(listed.c_str());
    listed[0] = '\0';
    errno = error;
  }
  return file;
}

void remove_temporary_files() {
  for (std::string& name : temporary_files) {
    if (name.empty() || name[0] == '\0') continue;
    ::unlink(name.c_str());
    name[0] = '\0';  // done: no allocation, and a later call skips it
  }
}

void clear_signal_set(sigset_t& set) { sigemptyset(&set); }

void add_signal_to_set(sigset_t& set, int signal_number) { sigaddset(&set, signal_number); }

void remove_signal_from_set(sigset_t& set, int signal_number) { sigdelset(&set, signal_number); }

void block_signals(const sigset_t& set) {
  startup_signal_mask();
  sigprocmask(SIG_BLOCK, &set, nullptr);
}

void block_signals(const sigset_t& set, sigset_t& previous) {
  startup_signal_mask();
  sigprocmask(SIG_BLOCK, &set, &previous);
}

void set_signal_mask(const sigset_t& mask) { sigprocmask(SIG_SETMASK, &mask, nullptr); }

void unblock_all_signals_now() {
  sigset_t empty;
  sigemptyset(&empty);
  sigprocmask(SIG_SETMASK, &empty, nullptr);
}
