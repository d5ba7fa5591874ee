// The job-slot pool: making it, joining an inherited one (named by the pool
// variable or by a word of the common form in MAKEFLAGS), taking and giving
// back slots, handing it to children, and its removal.
//
// Each make opens the FIFO for itself, read and write, non-blocking and
// close-on-exec: a read never blocks (another make may take the byte that
// woke it), a read never sees end of file (the make is a writer itself), and
// no child inherits the descriptor. A second, blocking descriptor is the one
// recursive children keep open: the flags of an open file are shared by all
// who hold it, and the clients that use descriptors block on them. A pool
// named by inherited descriptors is opened anew through /proc/self/fd for
// the same reason. release_job_pool runs in the fatal-signal handler too, so
// it uses only write, close, fstatat and unlinkat on texts prepared
// beforehand.
#include "execution/job_pool.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <charconv>

#include "execution/job.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "support/text_utils.h"

namespace {

constexpr const char* variable_name = "QUBMAKE_JOBSLOTS";
constexpr std::string_view again_prefix = "again:";
constexpr std::string_view auth_prefix = "--jobserver-auth=";
constexpr std::string_view fifo_prefix = "fifo:";
constexpr std::string_view directory_prefix = "qubmake-";
constexpr const char* fifo_name = "slots";

// What the environment named: the pool variable, and the last
// --jobserver-auth= word of MAKEFLAGS with the count beside it (0: none).
std::string inherited_value;
bool have_inherited = false;
std::string inherited_auth;
bool have_auth = false;
unsigned inherited_count = 0;

int pool_fd = -1;
int handed_fd = -1;
volatile unsigned slots_held = 0;
// "QUBMAKE_JOBSLOTS=DEVICE:INODE:PATH"; empty without a pool or a path.
std::string entry;
// What recursive and other children find after MAKEFLAGS's own text.
std::string recursive_words;
std::string plain_words;

// In the make that made the pool, what to remove at its exit: the FIFO in
// the directory open as directory_fd, and that directory, named
// directory_name in the temporary directory open as root_fd, while the name
// still leads to the directory made (device and inode).
struct made_pool {
  int root_fd = -1;
  int directory_fd = -1;
  std::string directory_name;
  std::uint64_t device = 0;
  std::uint64_t inode = 0;
};
made_pool made;

// What joining an inherited pool came to.
struct join_result {
  enum { joined, unusable, creator_gone } outcome = unusable;
  long creator = 0;  // for creator_gone
};

// Whether no other user can rename or remove what the user makes in a
// directory: it is the user's or root's, and sticky if others may write to it.
bool others_cannot_rename(const file_status& directory) {
  unsigned owner = directory.owner;
  bool trusted = owner == platform().own_user() || owner == 0;
  bool shared = (directory.permissions & 022) != 0;
  return directory.is_directory && trusted && (!shared || (directory.permissions & 01000) != 0);
}

// Opens the temporary directory the pool's directory goes in, and sets root
// to its name: $TMPDIR when it is absolute, can stand in a MAKEFLAGS word
// and is safe from other users; else /tmp, with a warning when $TMPDIR was
// refused for its owner or mode. -1 with errno set when it cannot be opened.
int open_pool_root(std::string& root) {
  platform_layer& p = platform();
  const char* tmpdir = environment_value("TMPDIR");
  root = "/tmp";
  if (tmpdir == nullptr || tmpdir[0] != '/' ||
      std::string_view(tmpdir).find_first_of(" \t\n\\") != std::string_view::npos)
    return p.open_directory_descriptor(root);
  root = tmpdir;
  int fd = p.open_directory_descriptor(root);
  if (fd < 0 || others_cannot_rename(p.stat_descriptor(fd))) return fd;
  p.close_file(fd);
  report_error("warning: TMPDIR `%s' may be changed by other users; the job-slot pool is made in /tmp",
               tmpdir);
  root = "/tmp";
  return p.open_directory_descriptor(root);
}

// Removes what this make made for the pool, through descriptors only.
void remove_made_pool() {
  platform_layer& p = platform();
  if (made.directory_fd >= 0) {
    p.unlink_at(made.directory_fd, fifo_name, false);
    file_status named = p.link_status_at(made.root_fd, made.directory_name.c_str());
    if (named.is_directory && named.device == made.device && named.inode == made.inode)
      p.unlink_at(made.root_fd, made.directory_name.c_str(), true);
    p.close_file(made.directory_fd);
  }
  if (made.root_fd >= 0) p.close_file(made.root_fd);
  made.root_fd = made.directory_fd = -1;
}

void close_pool_descriptors() {
  if (pool_fd >= 0) platform().close_file(pool_fd);
  if (handed_fd >= 0) platform().close_file(handed_fd);
  pool_fd = handed_fd = -1;
}

// Opens fd's file again when it has the given identity (the pool's
// descriptors are our own and close-on-exec); -1 when it does not.
int open_identified(const std::string& name, int flags, const file_status& identity) {
  platform_layer& p = platform();
  int fd = p.open_file(name, flags);
  if (fd < 0) return -1;
  file_status opened = p.stat_descriptor(fd);
  if (!opened.is_fifo || opened.device != identity.device || opened.inode != identity.inode) {
    p.close_file(fd);
    return -1;
  }
  return fd;
}

// Opens the FIFO at path when it is one of our own user with the given
// identity; -1 when it is not.
int open_pool_fifo(const std::string& path, int flags, const file_status& identity) {
  platform_layer& p = platform();
  file_status seen = p.link_status(path);
  if (!seen.is_fifo || seen.device != identity.device || seen.inode != identity.inode ||
      seen.owner != p.own_user())
    return -1;
  return open_identified(path, flags | O_NOFOLLOW, identity);
}

// The process that made the pool at path, from its directory's name
// ("qubmake-PID-XXXXXX"); 0 when the name is none of ours.
long pool_creator(std::string_view path) {
  std::size_t slash = path.rfind('/');
  if (slash == std::string_view::npos) return 0;
  std::string_view directory = path.substr(0, slash);
  directory.remove_prefix(directory.rfind('/') + 1);
  if (!directory.starts_with(directory_prefix)) return 0;
  directory.remove_prefix(directory_prefix.size());
  long pid = 0;
  const char* end = directory.data() + directory.size();
  auto [stop, error] = std::from_chars(directory.data(), end, pid);
  if (error != std::errc() || pid <= 0 || stop == end || *stop != '-') return 0;
  return pid;
}

bool creator_has_ended(long pid) {
  return pid > 0 && platform().send_signal(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

// Records what the children of this make learn of the pool; path is empty
// for a pool known only by descriptors, count 0 when the tree's is unknown.
void describe_pool(const file_status& identity, const std::string& path, unsigned count) {
  if (!path.empty())
    entry = std::string(variable_name) + "=" + std::to_string(identity.device) + ":" +
            std::to_string(identity.inode) + ":" + path;
  std::string count_word = count > 0 ? "-j" + std::to_string(count) + " " : "";
  std::string descriptor = std::to_string(handed_fd);
  recursive_words = count_word + std::string(auth_prefix) + descriptor + "," + descriptor;
  if (!path.empty())
    plain_words = count_word + std::string(auth_prefix) + std::string(fifo_prefix) + path;
}

join_result join_fifo(const std::string& path, const file_status& identity) {
  join_result result;
  int fd = open_pool_fifo(path, O_RDWR | O_NONBLOCK, identity);
  if (fd < 0) return result;
  long creator = pool_creator(path);
  if (creator_has_ended(creator)) {
    platform().close_file(fd);
    return {join_result::creator_gone, creator};
  }
  pool_fd = fd;
  handed_fd = open_pool_fifo(path, O_RDWR, identity);
  if (handed_fd < 0) {
    close_pool_descriptors();
    return result;
  }
  describe_pool(identity, path, inherited_count);
  result.outcome = join_result::joined;
  return result;
}

// Reads "R,W", two descriptor numbers.
bool parse_descriptor_pair(std::string_view text, int& read_end, int& write_end) {
  const char* end = text.data() + text.size();
  auto [comma, error] = std::from_chars(text.data(), end, read_end);
  if (error != std::errc() || comma == end || *comma != ',') return false;
  auto [stop, second_error] = std::from_chars(comma + 1, end, write_end);
  return second_error == std::errc() && stop == end;
}

// Whether two inherited descriptors (not a standard one) are the ends of one
// pipe or FIFO; identity is then its status.
bool inherited_pipe(int read_end, int write_end, file_status& identity) {
  if (read_end < 3 || write_end < 3) return false;
  identity = platform().stat_descriptor(read_end);
  file_status other = platform().stat_descriptor(write_end);
  return identity.is_fifo && other.is_fifo && identity.device == other.device &&
         identity.inode == other.inode;
}

join_result join_descriptors(int read_end, int write_end) {
  join_result result;
  file_status identity;
  if (!inherited_pipe(read_end, write_end, identity)) return result;
  std::string anew = "/proc/self/fd/" + std::to_string(read_end);
  pool_fd = open_identified(anew, O_RDWR | O_NONBLOCK, identity);
  handed_fd = open_identified(anew, O_RDWR, identity);
  if (pool_fd < 0 || handed_fd < 0) {
    close_pool_descriptors();
    return result;
  }
  describe_pool(identity, std::string(), inherited_count);
  result.outcome = join_result::joined;
  return result;
}

join_result join_inherited_variable() {
  job_pool_name name;
  if (!parse_job_pool_value(inherited_value, name)) return {};
  file_status identity;
  identity.device = name.device;
  identity.inode = name.inode;
  return join_fifo(name.path, identity);
}

join_result join_auth_word() {
  int read_end = -1;
  int write_end = -1;
  if (parse_descriptor_pair(inherited_auth, read_end, write_end))
    return join_descriptors(read_end, write_end);
  std::string_view value = inherited_auth;
  if (!value.starts_with(fifo_prefix)) return {};
  std::string path(value.substr(fifo_prefix.size()));
  if (path.empty() || path[0] != '/') return {};
  return join_fifo(path, platform().link_status(path));
}

// Descriptors that an inherited "--jobserver-auth=R,W" names are the pool's
// when they are pipes: this make hands down descriptors of its own, so no
// child of it inherits these, from the first $(shell) on.
void keep_inherited_descriptors() {
  int read_end = -1;
  int write_end = -1;
  if (!have_auth || !parse_descriptor_pair(inherited_auth, read_end, write_end)) return;
  for (int fd : {read_end, write_end})
    if (fd >= 3 && platform().stat_descriptor(fd).is_fifo) platform().keep_from_children(fd);
}

void warn_ignored(const std::string& source, const join_result& result) {
  if (result.outcome == join_result::creator_gone)
    report_error("warning: %s names the job-slot pool of process %ld, which has ended; it is ignored",
                 source.c_str(), result.creator);
  else
    report_error("warning: %s names no usable job-slot pool; it is ignored", source.c_str());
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

// Makes the pool's directory and FIFO and opens the FIFO; path is what was
// reached, for a message. False with errno set; what was made is recorded
// as it is made, for removal.
bool make_pool_files(std::string& path) {
  platform_layer& p = platform();
  made.root_fd = open_pool_root(path);
  if (made.root_fd < 0) return false;
  std::string name = std::string(directory_prefix) + std::to_string(p.own_pid()) + "-XXXXXX";
  if (path.back() != '/') path += '/';
  bool created = p.make_private_directory_at(made.root_fd, name);
  path += name;
  if (!created) return false;
  made.directory_name = name;
  int directory = p.open_file_at(made.root_fd, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
  if (directory < 0) {
    int error = errno;
    p.unlink_at(made.root_fd, name.c_str(), true);
    errno = error;
    return false;
  }
  file_status identity = p.stat_descriptor(directory);
  made.device = identity.device;
  made.inode = identity.inode;
  made.directory_fd = directory;
  path.append("/").append(fifo_name);
  if (p.make_fifo_at(directory, fifo_name) != 0) return false;
  pool_fd = p.open_file_at(directory, fifo_name, O_RDWR | O_NONBLOCK | O_NOFOLLOW);
  if (pool_fd >= 0) handed_fd = p.open_file_at(directory, fifo_name, O_RDWR | O_NOFOLLOW);
  return handed_fd >= 0;
}

// Makes a pool for a tree of `jobs` jobs; a failure gets a warning and the
// make runs without one. No fatal signal is taken while the files are made,
// so that an exit at any moment finds them recorded.
void create_pool(unsigned jobs) {
  sigset_t previous;
  block_signals(fatal_signals, previous);
  std::string path;
  if (!make_pool_files(path)) {
    int error = errno;
    close_pool_descriptors();
    remove_made_pool();
    set_signal_mask(previous);
    errno = error;
    report_system_error("warning: cannot make the job-slot pool: ", path.c_str());
    return;
  }
  set_signal_mask(previous);
  describe_pool(platform().stat_descriptor(pool_fd), path, jobs);
  fill_pool(jobs - 1);
}

// "-jN" or "-j" standing alone.
bool is_count_word(std::string_view word) {
  return word.starts_with("-j") &&
         word.find_first_not_of("0123456789", 2) == std::string_view::npos;
}

unsigned count_of(std::string_view word) {
  unsigned count = 0;
  auto [end, error] = std::from_chars(word.data() + 2, word.data() + word.size(), count);
  return error == std::errc() && end == word.data() + word.size() ? count : 0;
}

}  // namespace

bool parse_job_pool_value(std::string_view value, job_pool_name& name) {
  name = job_pool_name{};
  if (value.starts_with(again_prefix)) {
    name.for_re_execution = true;
    value.remove_prefix(again_prefix.size());
  }
  return parse_file_identity(value, name.device, name.inode, name.path);
}

void take_inherited_job_pool() {
  have_inherited = take_environment_value(variable_name, inherited_value);
}

bool is_job_pool_entry(std::string_view entry) {
  return is_entry_of_variable(entry, variable_name);
}

void take_job_slot_words(std::vector<std::string>& words) {
  auto auth = std::find_if(words.rbegin(), words.rend(),
                           [](const std::string& word) { return word.starts_with(auth_prefix); });
  if (auth == words.rend()) return;
  inherited_auth = auth->substr(auth_prefix.size());
  have_auth = true;
  keep_inherited_descriptors();
  std::erase_if(words, [](const std::string& word) {
    if (word.starts_with(auth_prefix)) return true;
    if (!is_count_word(word)) return false;
    inherited_count = count_of(word);
    return true;
  });
}

void set_up_job_pool(bool jobs_on_command_line) {
  unsigned jobs = switches.max_jobs;
  if (jobs == 0) return;  // no limit: no pool, and none handed down
  job_pool_name name;
  bool again =
      have_inherited && parse_job_pool_value(inherited_value, name) && name.for_re_execution;
  if (again && join_inherited_variable().outcome == join_result::joined) return;
  bool inherited = have_inherited || have_auth;
  if (jobs > 1 && (jobs_on_command_line || !inherited)) {
    create_pool(jobs);
    return;
  }
  if (jobs_on_command_line) return;
  join_result result;
  if (have_inherited) {
    result = join_inherited_variable();
    if (result.outcome != join_result::joined) warn_ignored(variable_name, result);
  } else if (have_auth) {
    result = join_auth_word();
    if (result.outcome != join_result::joined)
      warn_ignored("`" + std::string(auth_prefix) + inherited_auth + "' in MAKEFLAGS", result);
  }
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

job_pool_hand_down::job_pool_hand_down(std::vector<std::string>& environment, pool_child child)
    : environment_(environment),
      entries_before_(environment.size()),
      flags_index_(std::string::npos) {
  if (pool_fd < 0) return;
  bool recursive = child != pool_child::plain;
  add_words(recursive ? recursive_words : plain_words);
  if (!recursive) return;
  if (flags_index_ != std::string::npos) kept_ = handed_fd;
  if (entry.empty()) return;
  if (child == pool_child::recursive) {
    environment_.push_back(entry);
    return;
  }
  std::size_t value = entry.find('=') + 1;
  environment_.push_back(entry.substr(0, value) + std::string(again_prefix) + entry.substr(value));
}

job_pool_hand_down::~job_pool_hand_down() {
  environment_.erase(environment_.begin() + static_cast<std::ptrdiff_t>(entries_before_),
                     environment_.end());
  if (flags_index_ != std::string::npos) environment_[flags_index_].resize(flags_length_);
}

// The words go after the text of the MAKEFLAGS the child gets, if it gets
// one: a makefile that keeps MAKEFLAGS from its commands keeps them too.
void job_pool_hand_down::add_words(const std::string& words) {
  constexpr std::string_view flags_prefix = "MAKEFLAGS=";
  if (words.empty()) return;
  for (std::size_t i = 0; i < environment_.size(); ++i) {
    std::string& flags = environment_[i];
    if (!flags.starts_with(flags_prefix)) continue;
    flags_index_ = i;
    flags_length_ = flags.size();
    if (flags.size() > flags_prefix.size()) flags += ' ';
    flags += words;
    return;
  }
}

void release_job_pool() {
  if (pool_fd < 0) return;
  while (slots_held > 0) give_job_slot();
  close_pool_descriptors();
  remove_made_pool();
}

void reset_job_pool_state() {
  inherited_value.clear();
  have_inherited = false;
  inherited_auth.clear();
  have_auth = false;
  inherited_count = 0;
  pool_fd = handed_fd = -1;
  slots_held = 0;
  entry.clear();
  recursive_words.clear();
  plain_words.clear();
  made = made_pool{};
}
