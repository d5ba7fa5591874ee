// The platform layer: the one place that calls the system for processes,
// signals, descriptors, files, directories, the environment and the clock.
// Everything is reached through `platform()`, which tests may replace with a
// subclass that overrides some operations (an in-memory file tree, a fake
// process runner, a logical clock).
#pragma once

#include <sys/types.h>

#include <csignal>
#include <cstdio>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/traits.h"

// Times from the platform (file times and the clock) count nanoseconds since
// the epoch, as finely as the file system keeps them.
constexpr std::uint64_t nanoseconds_per_second = 1'000'000'000;

// What a status query answers.
struct file_status {
  bool exists = false;
  bool is_directory = false;
  bool is_regular = false;
  bool is_fifo = false;
  std::uint64_t mtime = 0;  // nanoseconds since the epoch
  std::uint64_t size = 0;
  std::uint64_t device = 0;  // with inode, the file's identity
  std::uint64_t inode = 0;
  unsigned owner = 0;        // user id
  unsigned permissions = 0;  // the mode's permission bits, set-id and sticky bits included
};

// An open directory stream; the platform owns what it points at.
struct directory_stream;

// What a child process is started with.
struct spawn_request {
  std::vector<std::string> argv;         // argv[0] is searched on PATH
  const std::vector<std::string>* environment = nullptr;  // none: our own
  int input_fd = 0;                      // descriptor for the child's stdin
  int output_fd = 1;                     // descriptor for the child's stdout
  int kept_fd = -1;  // a descriptor the child keeps open at its number; -1 for none
  int error_fd = 2;  // descriptor for the child's stderr
};

class platform_layer {
 public:
  virtual ~platform_layer() = default;

  // Files and directories.
  virtual file_status stat_file(const std::string& name);
  // The status of the name itself, not of what a symbolic link points at.
  virtual file_status link_status(const std::string& name);
  virtual directory_stream* open_directory(const std::string& name);
  // Next entry name; false at the end.
  virtual bool read_directory(directory_stream* stream, std::string& name);
  virtual void close_directory(directory_stream* stream);
  // 0 on success, else -1 with errno set.
  virtual int unlink_file(const std::string& name);
  // Gives the file the current time without opening it (utimensat); 0 on
  // success, else -1 with errno set.
  virtual int set_time_to_now(const std::string& name);
  // Whether the user may execute the file.
  virtual bool is_executable(const std::string& name);
  virtual bool get_working_directory(std::string& out);
  virtual int change_directory(const std::string& name);
  // The canonical absolute name (symbolic links, "." and ".." resolved) of
  // an existing file; false when it cannot be resolved.
  virtual bool resolve_path(const std::string& name, std::string& out);

  // Directories open as descriptors, and names looked up in them, so that
  // a name stays in its directory whatever is renamed around it. The names
  // are plain texts, and unlink_at and link_status_at are async-signal-safe,
  // for the fatal-signal handler. Results follow the system calls (-1 with
  // errno set), as for the descriptors below.
  //
  // Opens a directory (through symbolic links), close-on-exec.
  virtual int open_directory_descriptor(const std::string& name);
  // Creates, in the directory dir, a directory only the user may open, named
  // from a pattern whose "XXXXXX" is replaced in place; false with errno set.
  virtual bool make_private_directory_at(int dir, std::string& pattern);
  // Creates a FIFO that only the user may read and write.
  virtual int make_fifo_at(int dir, const char* name);
  // Opens a file of the directory, close-on-exec.
  virtual int open_file_at(int dir, const char* name, int flags);
  // The status of the name itself, not of what a symbolic link points at.
  virtual file_status link_status_at(int dir, const char* name);
  // Removes a file, or with `directory` an empty directory.
  virtual int unlink_at(int dir, const char* name, bool directory);

  // A new file in the directory, open for reading and writing, that no name
  // leads to (O_TMPFILE, or a mkstemp name removed at once, with every
  // signal blocked in between), so that no way out leaves it behind; -1
  // with errno set on failure.
  virtual int open_unnamed_file(const std::string& directory);

  // A stream reading a text file (a makefile), close-on-exec; nullptr with
  // errno set when it cannot be opened.
  virtual std::FILE* open_text_file(const std::string& name);

  // Descriptors. Every descriptor the program opens is close-on-exec, so none
  // leaks into children. Results follow the system calls: -1 with errno set.
  virtual int open_file(const std::string& name, int flags, unsigned mode = 0666);
  virtual long read_file(int fd, void* buffer, std::size_t count);
  virtual long write_file(int fd, const void* buffer, std::size_t count);
  virtual long long seek_file(int fd, long long offset, int whence);
  virtual int close_file(int fd);
  virtual file_status stat_descriptor(int fd);
  // A pipe: ends[0] reads, ends[1] writes.
  virtual int make_pipe(int ends[2]);
  // Gives the file the length 0 (ftruncate).
  virtual int truncate_descriptor(int fd);
  // Takes an advisory write lock on the whole file, waiting while another
  // process holds it (again after an interruption by a signal), or gives it
  // back. The lock belongs to the process, so the makes of one tree, each
  // with its own descriptor of the file, exclude one another. fcntl only:
  // the fatal-signal handler takes it too.
  virtual int lock_descriptor(int fd, bool lock);
  // A close-on-exec copy of fd.
  virtual int duplicate_descriptor(int fd);
  // Makes a descriptor the program inherited close-on-exec.
  virtual int keep_from_children(int fd);
  // Makes `to` a copy of `from` (dup2).
  virtual int redirect_descriptor(int from, int to);
  // Waits until fd has input or a signal that `mask` leaves unblocked
  // arrives; the mask holds for the wait alone, set atomically with it.
  // 1 when fd is readable, -1 with errno set (EINTR after a signal).
  virtual int wait_for_input(int fd, const sigset_t& mask);

  // The user database: the home directory of a user (an empty name: the
  // user running the program); false when there is no entry.
  virtual bool user_home_directory(const std::string& user, std::string& home);

  // The clock (nanoseconds since the epoch).
  virtual std::uint64_t current_time();

  // Processes. Starts without waiting; returns the pid, or -1 with errno set.
  // Every child started here is a live child (below) until it is reaped.
  virtual pid_t spawn_process(const spawn_request& request);
  // Waits for any child; returns its pid, 0 when none ended (no block), or -1
  // with errno set (EINTR, ECHILD).
  virtual pid_t wait_for_child(int* status, bool block);
  virtual int send_signal(pid_t pid, int signal_number);
  virtual pid_t own_pid();
  // Whether a command line may run inside the program (an inline REXX
  // program): a platform that starts no process forbids that too.
  virtual bool allows_inline_programs();
  // The user the program runs as (its effective user id).
  virtual unsigned own_user();

  // Load average over one minute; false when it cannot be read (errno set).
  virtual bool load_average(double& load);
};

platform_layer& platform();
// Replaces the platform (tests); nullptr restores the real one.
void set_platform(platform_layer* replacement);
// Whether platform() is the real system (no test has put its own in).
bool platform_is_real();

// The real system's status query of a name, which any thread may call; what
// platform_layer::stat_file answers on the real platform.
file_status stat_path(const char* name);
// Status queries of the real system in runs of names that mostly share a
// directory, which any thread may make (a cursor per thread): each name is
// looked up in a descriptor of its directory, opened again only when the
// directory changes, so that the system does not walk the directory's path
// again for each name. The answers are stat_path's.
class status_cursor {
 public:
  status_cursor() = default;
  status_cursor(const status_cursor&) = delete;
  status_cursor& operator=(const status_cursor&) = delete;
  ~status_cursor();
  file_status stat(const char* name);

 private:
  void enter(std::string_view directory);
  std::string directory_;
  int fd_ = -1;  // -1: the directory could not be opened, or none yet
};

// The real system's listing of a directory, which any thread may call: the
// names in the order open_directory and read_directory give them on the
// real platform, each followed by a NUL, appended to `names`; false (errno
// set) when the directory cannot be opened. Read in large blocks.
bool list_directory(const char* name, std::string& names);

// Helper threads. Each runs work() and ends when it returns; they block every
// signal, so that signals keep reaching the main thread alone and its
// handling stays as it is. join() (and the destructor) wait for them.
class background_threads {
 public:
  background_threads() = default;
  background_threads(const background_threads&) = delete;
  background_threads& operator=(const background_threads&) = delete;
  ~background_threads() { join(); }
  void start(unsigned count, const std::function<void()>& work);
  void join();

 private:
  std::vector<std::thread> threads_;
};

// Live children: the processes spawn_process started and wait_for_child has
// not reaped, for the fatal-signal path, which passes its signal on to them
// and waits for them. The list changes only while every signal is blocked, so
// a signal handler always reads it whole; a child that has just been reaped
// may still be listed for a moment, which still_a_child tells. All
// async-signal-safe.
std::size_t live_child_count();
pid_t live_child(std::size_t index);
// Whether pid is a child of ours not reaped yet, running or ended: while it
// is one, its pid cannot go to another process.
bool still_a_child(pid_t pid);
// Whether a live child is still running; children that ended but were not
// waited for yet count as ended, and stay to be waited for.
bool child_still_running();
// Reaps the child if it has ended: true when it has (or is no child of ours
// any more), with its status; false while it runs.
bool reap_if_ended(pid_t pid, int* status);
// Waits until a signal that mask leaves unblocked arrives or the timeout
// (nanoseconds; none when 0) passes; the mask holds for the wait alone.
void wait_for_signal(const sigset_t& mask, std::uint64_t timeout);
// A clock that never goes back (nanoseconds), for timeouts.
std::uint64_t monotonic_time();

// Signal services used by the driver and the job runner.
using signal_handler = void (*)(int);
// A handler that learns who sent the signal: from_parent is set when the
// process that started the program sent it with kill.
using signal_sender_handler = void (*)(int signal_number, bool from_parent);
// Installs such a handler (without SA_RESTART), with `blocked` blocked while
// it runs; false if the signal was ignored at start-up (nothing installed).
// Only one signal_sender_handler is in use at a time.
bool install_signal_sender_handler(int signal_number, signal_sender_handler handler,
                                   const sigset_t& blocked);
// Installs a handler (without SA_RESTART); returns false if the signal was
// ignored at start-up (the handler is then not installed).
bool install_signal_handler(int signal_number, signal_handler handler);
// Installs a handler (without SA_RESTART) even when the signal was ignored at
// start-up: for the child-exit signal, whose ignored state would make the
// system reap children before the program could wait for them.
void set_signal_handler(int signal_number, signal_handler handler);
// Signal sets: emptied, and one signal added.
void clear_signal_set(sigset_t& set);
void add_signal_to_set(sigset_t& set, int signal_number);
void remove_signal_from_set(sigset_t& set, int signal_number);
void block_signals(const sigset_t& set);
// Blocks the set too and stores the mask in force before; set_signal_mask
// puts such a mask back.
void block_signals(const sigset_t& set, sigset_t& previous);
void set_signal_mask(const sigset_t& mask);
void unblock_all_signals_now();
// The signal mask the program started with (children get it back).
const sigset_t& startup_signal_mask();
// A write past the file-size limit then fails with EFBIG ("File too large"),
// which the program reports before it stops and cleans up, instead of
// killing it with SIGXFSZ and leaving its temporary files: the program
// ignores the signal for itself, and the children it starts later get its
// default action back. A signal ignored at start-up stays ignored for all.
void ignore_file_size_signal();

// A standard descriptor (0, 1, 2) that is closed at start-up gets /dev/null
// opened the wrong way round in its place, so that it still fails every
// read or write, for the program and its children, while no file the
// program opens (a makefile, a pipe, the job-slot FIFO) can take its number
// and receive what is meant for standard output.
void occupy_closed_standard_descriptors();

// The program's own environment as NAME=value entries, in order.
std::vector<std::string> process_environment();
// The value of one variable of the program's own environment, or nullptr.
const char* environment_value(const char* name);
// Takes one variable out of the program's own environment.
void remove_environment_value(const char* name);
// The same, keeping its value in `value`; false when it was not set.
bool take_environment_value(const char* name, std::string& value);

// Creates a new file from a mkstemp pattern (its "XXXXXX" replaced in place),
// close-on-exec, and opens it for writing; nullptr with errno set on failure.
// The file is removed by remove_temporary_files, on every way out.
std::FILE* create_temporary_file(std::string& pattern);
// Removes every file create_temporary_file made; async-signal-safe, and
// repeated calls do nothing more.
void remove_temporary_files();
