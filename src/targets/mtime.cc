// Modification times of files and archive members, library dependencies
// (-lNAME) and touching targets for -t.
//
// A time is looked up once per record and cached in `cached_mtime` (and in
// every entry of a double-colon chain); target_mtime itself always asks the
// file system, so callers test the cache first. The clock is read only when a
// file's time is later than the last reading, to warn once about files dated
// in the future.
#include "targets/mtime.h"

#include <fcntl.h>

#include <cerrno>

#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "targets/archive.h"
#include "targets/time_prefetch.h"
#include "targets/vpath.h"

bool future_time_warned = false;

namespace {

// The multiarch directory of the build, where Debian keeps static libraries.
#if defined(__x86_64__)
constexpr const char* multiarch_lib_dir = "/usr/lib/x86_64-linux-gnu";
#elif defined(__aarch64__)
constexpr const char* multiarch_lib_dir = "/usr/lib/aarch64-linux-gnu";
#elif defined(__i386__)
constexpr const char* multiarch_lib_dir = "/usr/lib/i386-linux-gnu";
#elif defined(__arm__)
constexpr const char* multiarch_lib_dir = "/usr/lib/arm-linux-gnueabihf";
#else
constexpr const char* multiarch_lib_dir = "/usr/lib";
#endif

// Searched in this order after the current directory and the search paths.
const char* const library_dirs[] = {"/lib", "/usr/lib", multiarch_lib_dir, "/usr/local/lib"};

// The clock as last read; refreshed only when a file looks newer than it.
file_time last_clock_reading = 0;

// Warns once per run about a file dated later than the clock.
void check_future_time(const file_record* file, file_time time) {
  if (future_time_warned || time == time_missing || last_clock_reading >= time ||
      file->is_updated)
    return;
  last_clock_reading = platform().current_time();
  if (last_clock_reading >= time) return;
  report_error("*** Warning: File `%s' has modification time in the future", file->name.c_str());
  future_time_warned = true;
}

// The time of an archive member: the archive is timed (and perhaps found on a
// search path) first; a member of a missing archive is missing itself.
// Returns false when the archive is missing (the member's cache stays as it was).
bool archive_member_time(file_record* file, bool search, file_time* time) {
  std::string archive;
  std::string member;
  split_archive_member_name(file->name, &archive, &member);
  file_record* archive_file = find_file_record(archive);
  if (archive_file == nullptr) archive_file = enter_file_record(archive);
  file_time archive_time = target_mtime(archive_file, search);
  archive_file = final_record(archive_file);
  if (search && archive_file->name != archive)
    set_shown_name(file, archive_file->name + "(" + member + ")");
  if (archive_time == time_missing) return false;
  *time = archive_member_mtime(file->name);
  return true;
}

// The directory that holds a name found by a search: for a search-path
// result the found text minus the name as written (and its "/"); for a
// library the directory part of the found name.
std::string_view found_directory(std::string_view found, std::string_view written,
                                 bool from_library) {
  if (from_library) {
    std::size_t slash = found.rfind('/');
    return slash == std::string_view::npos ? std::string_view{} : found.substr(0, slash);
  }
  if (found.size() <= written.size()) return {};
  return found.substr(0, found.size() - written.size() - 1);
}

// Looks a missing file up on the search paths and, for "-lNAME", as a
// library. Returns the record to continue with (possibly renamed and merged)
// and sets *time; *done is set when a GPATH rename already produced the
// final, cached answer.
file_record* search_missing_file(file_record* file, file_time* time, bool* done) {
  std::string found = file->name;
  file_time found_time = time_unknown;
  bool from_library = false;
  if (!search_path_find(found, &found_time)) {
    found = file->name;
    if (found.compare(0, 2, "-l") != 0 || !find_library(found, &found_time)) return file;
    from_library = true;
  }
  if (found_time != time_unknown) file->cached_mtime = found_time;
  if (gpath_contains(found_directory(found, file->name, from_library))) {
    rename_file_record(file, found);
    file = final_record(file);
    *time = file->cached_mtime != time_unknown ? file->cached_mtime : target_mtime(file, true);
    *done = true;
    return file;
  }
  rehash_file_record(file, found);
  file = final_record(file);
  *time = stat_mtime(found);
  return file;
}

// Reports a failed step of touch_target and closes the file.
int touch_failed(int fd, const char* step, const std::string& name) {
  report_system_error(step, name.c_str());
  if (fd >= 0) platform().close_file(fd);
  return 1;
}

// Gives the file the current time through the call made for it, which opens
// nothing: a FIFO target is touched without blocking, a file's contents are
// never read or written. A missing file is created empty (a new file has the
// current time already); O_EXCL makes sure that the open creates it rather
// than opening whatever appeared under the name meanwhile.
int touch_regular_file(const std::string& name) {
  platform_layer& system = platform();
  for (int attempt = 0; attempt < 2; ++attempt) {
    if (system.set_time_to_now(name) == 0) return 0;
    if (errno != ENOENT) break;
    int fd = system.open_file(name, O_WRONLY | O_CREAT | O_EXCL | O_NOCTTY, 0666);
    if (fd >= 0) {
      system.close_file(fd);
      return 0;
    }
    if (errno != EEXIST) return touch_failed(-1, "touch: open: ", name);
  }
  return touch_failed(-1, "touch: utimensat: ", name);
}

}  // namespace

file_time target_mtime(file_record* file, bool search) {
  file_time time = time_missing;
  if (is_archive_member_name(file->name)) {
    if (!archive_member_time(file, search, &time)) return time_missing;
  } else {
    if (!take_prefetched_time(file, &time)) time = stat_mtime(file->name);
    if (time == time_missing && search && !file->vpath_ignored) {
      bool done = false;
      file = search_missing_file(file, &time, &done);
      if (done) return time;
    }
  }
  check_future_time(file, time);
  store_chain_time(file, time);
  return time;
}

bool has_member_date(const file_record* file) {
  // Most names do not end in ")": that answer costs one comparison.
  return !file->name.empty() && file->name.back() == ')' && is_archive_member_name(file->name);
}

void store_chain_time(file_record* file, file_time time) {
  if (double_colon_head(file) == nullptr) {
    file->cached_mtime = time;
    return;
  }
  for (file_record* f = double_colon_head(file); f != nullptr; f = next_double_colon(f))
    f->cached_mtime = time;
}

file_time stat_mtime(const std::string& name) {
  file_status status = platform().stat_file(name);
  return status.exists ? status.mtime : time_missing;
}

bool find_library(std::string& name, file_time* time) {
  std::string_view lib = std::string_view(name).substr(2);
  std::string candidate;
  candidate.reserve(lib.size() + 24);
  candidate.append("lib").append(lib).append(".a");
  file_time found = stat_mtime(candidate);
  file_time searched_time = time_unknown;
  if (found == time_missing && search_path_find(candidate, &searched_time)) {
    name = candidate;
    if (time != nullptr) *time = searched_time;
    return true;
  }
  for (std::size_t i = 0; found == time_missing && i < std::size(library_dirs); ++i) {
    candidate.assign(library_dirs[i]).append("/lib").append(lib).append(".a");
    found = stat_mtime(candidate);
  }
  if (found == time_missing) return false;
  name = candidate;
  if (time != nullptr) *time = found;
  return true;
}

void reset_mtime_state() {
  future_time_warned = false;
  last_clock_reading = 0;
}

int touch_target(file_record* file) {
  files_may_change();  // this one is about to
  if (!switches.silent) report_message(false, "touch %s", file->name.c_str());
  if (is_archive_member_name(file->name)) return touch_archive_member(file->name);
  return touch_regular_file(file->name);
}
