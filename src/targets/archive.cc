// Archive members: names of the form lib(member), member dates read from
// "!<arch>" archives, touching a member in place, and wildcards in member
// names. The archive file is read and written through the platform layer's
// descriptor operations; nothing else in the program knows its format.
#include "targets/archive.h"

#include <fcntl.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/glob.h"
#include "targets/dir_cache.h"
#include "targets/mtime.h"

// The archive format, as read and written here:
//
//   offset 0, 8 bytes: the magic "!<arch>\n"; then members, one after another.
//
// Each member starts at an even offset (data ending at an odd offset is
// followed by one padding byte) with a 60-byte header of space-padded ASCII
// fields, followed by `size` bytes of data:
//
//   header offset  size  field
//    0             16    name
//   16             12    date (decimal seconds since the epoch)
//   28              6    owner id (decimal)
//   34              6    group id (decimal)
//   40              8    mode (octal)
//   48             10    size of the data (decimal)
//   58              2    terminator "`\n"
//
// Names: trailing spaces are dropped, then one final "/". The member named
// "//" or "ARFILENAMES/" holds the long-name table: its newlines end entries
// (a "/" before a newline goes too). A later name "/N" (or " N") stands for
// the table entry at offset N. A name "#1/N" says the real name is the first
// N bytes of the member's data.
//
// Every numeric conversion stops at the end of its field, and every name
// taken from the table or the data is checked against what was read, so a
// damaged archive is "not valid" or lacks the member, never read outside.

namespace {

constexpr char archive_magic[] = "!<arch>\n";
constexpr std::size_t magic_length = 8;
constexpr std::size_t header_length = 60;
constexpr std::size_t name_field = 16;
constexpr std::size_t date_offset = 16, date_width = 12;
constexpr std::size_t owner_offset = 28, owner_width = 6;
constexpr std::size_t group_offset = 34, group_width = 6;
constexpr std::size_t mode_offset = 40, mode_width = 8;
constexpr std::size_t size_offset = 48, size_width = 10;
constexpr std::size_t terminator_offset = 58;

constexpr long invalid_archive = -2;

// A number in base 8 or 10 read from one header field only: leading blanks,
// an optional sign, then digits up to the first other character.
long parse_field(std::string_view field, int base) {
  std::size_t i = 0;
  while (i < field.size() && field[i] == ' ') ++i;
  bool negative = false;
  if (i < field.size() && (field[i] == '-' || field[i] == '+')) negative = field[i++] == '-';
  long value = 0;
  for (; i < field.size() && field[i] >= '0' && field[i] < '0' + base; ++i)
    value = value * base + (field[i] - '0');
  return negative ? -value : value;
}

// Reads up to count bytes at the current offset, stopping early only at the
// end of the file; the number read, or -1 when a read fails.
long read_up_to(int fd, char* buffer, std::size_t count) {
  std::size_t done = 0;
  while (done < count) {
    const long n = platform().read_file(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) return -1;
    if (n == 0) break;
    done += static_cast<std::size_t>(n);
  }
  return static_cast<long>(done);
}

// Reads exactly count bytes at the current offset; false on a short read.
bool read_exactly(int fd, char* buffer, std::size_t count) {
  return read_up_to(fd, buffer, count) == static_cast<long>(count);
}

// Read state of one scan: the descriptor, the prepared long-name table and
// whether a long-named member has been met.
struct archive_scan {
  int fd = -1;
  long file_size = 0;
  std::string long_names;
  bool have_long_names = false;
  bool long_name_seen = false;
};

// The long-name table with each entry ended by a NUL.
void prepare_long_names(std::string& table) {
  for (std::size_t i = 0; i < table.size(); ++i) {
    if (table[i] != '\n') continue;
    table[i] = '\0';
    if (i > 0 && table[i - 1] == '/') table[i - 1] = '\0';
  }
}

// The entry at offset within the table; false when the offset lies outside.
bool long_name_at(const std::string& table, long offset, std::string& name) {
  if (offset < 0 || static_cast<std::size_t>(offset) >= table.size()) return false;
  const std::size_t start = static_cast<std::size_t>(offset);
  std::size_t end = table.find('\0', start);
  if (end == std::string::npos) end = table.size();
  name.assign(table, start, end - start);
  return true;
}

// A "#1/N" name: the first N bytes of the data, which must hold them.
bool read_embedded_name(archive_scan& scan, std::string_view field, long size, std::string& name) {
  const long length = parse_field(field.substr(3), 10);
  if (length < 0 || length > size) return false;
  name.assign(static_cast<std::size_t>(length), '\0');
  if (!read_exactly(scan.fd, name.data(), name.size())) return false;
  name.resize(std::strlen(name.c_str()));  // the archiver may pad with NULs
  return true;
}

// The member's name from its header; false when the archive is damaged.
bool member_name(archive_scan& scan, const char* header, long size, std::string& name,
                 bool& long_named) {
  std::string_view field(header, name_field);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  long_named = false;
  if (field.starts_with("#1/")) {
    long_named = true;
    return read_embedded_name(scan, field, size, name);
  }
  if (scan.have_long_names && !field.empty() && (field[0] == '/' || field[0] == ' ')) {
    long_named = true;
    return long_name_at(scan.long_names, parse_field(field.substr(1), 10), name);
  }
  if (!field.empty() && field.back() == '/') field.remove_suffix(1);
  name.assign(field);
  return true;
}

bool is_long_name_table(const char* header) {
  std::string_view field(header, name_field);
  while (!field.empty() && field.back() == ' ') field.remove_suffix(1);
  return field == "//" || field == "ARFILENAMES/";
}

bool read_long_name_table(archive_scan& scan, long data_position, long size) {
  if (platform().seek_file(scan.fd, data_position, SEEK_SET) < 0) return false;
  scan.long_names.assign(static_cast<std::size_t>(size), '\0');
  if (!read_exactly(scan.fd, scan.long_names.data(), scan.long_names.size())) return false;
  prepare_long_names(scan.long_names);
  scan.have_long_names = true;
  return true;
}

enum class header_read { complete, end_of_file, damaged };

// Reads the 60-byte header at offset and checks its terminator.
header_read read_header(int fd, long offset, char* header) {
  if (platform().seek_file(fd, offset, SEEK_SET) < 0) return header_read::damaged;
  const long got = read_up_to(fd, header, header_length);
  if (got == 0) return header_read::end_of_file;
  if (got != static_cast<long>(header_length)) return header_read::damaged;
  if (header[terminator_offset] != '`' || header[terminator_offset + 1] != '\n')
    return header_read::damaged;
  return header_read::complete;
}

// The numeric fields of a header, each read within its own field.
void decode_numbers(std::string_view h, archive_member_info& info) {
  info.date = parse_field(h.substr(date_offset, date_width), 10);
  info.owner = static_cast<int>(parse_field(h.substr(owner_offset, owner_width), 10));
  info.group = static_cast<int>(parse_field(h.substr(group_offset, group_width), 10));
  info.mode = static_cast<unsigned>(parse_field(h.substr(mode_offset, mode_width), 8));
  info.size = parse_field(h.substr(size_offset, size_width), 10);
}

// One member at offset: visits it and sets next_offset. Returns the
// visitor's value, invalid_archive, or 0 to go on (with at_end set at the
// end of the file).
long scan_member(archive_scan& scan, long offset, member_visitor visitor, void* argument,
                 long& next_offset, bool& at_end) {
  char header[header_length];
  const header_read state = read_header(scan.fd, offset, header);
  if (state != header_read::complete) {
    at_end = state == header_read::end_of_file;
    return at_end ? 0 : invalid_archive;
  }
  archive_member_info info;
  decode_numbers(std::string_view(header, header_length), info);
  info.fd = scan.fd;
  info.header_position = offset;
  info.data_position = offset + static_cast<long>(header_length);
  // A member whose data would run past the end of the file: damaged.
  if (info.size < 0 || info.size > scan.file_size - info.data_position) return invalid_archive;
  std::string name;
  bool long_named = false;
  if (!member_name(scan, header, info.size, name, long_named)) return invalid_archive;
  if (long_named) scan.long_name_seen = true;
  info.name = name;
  info.truncated = !scan.long_name_seen;
  if (const long result = visitor(info, argument); result != 0) return result;
  if (is_long_name_table(header) && !read_long_name_table(scan, info.data_position, info.size))
    return invalid_archive;
  next_offset = info.data_position + info.size;
  next_offset += next_offset & 1;
  return 0;
}

// The visitors.
struct member_query {
  std::string_view member;
};

long visit_for_date(const archive_member_info& info, void* argument) {
  const auto* query = static_cast<const member_query*>(argument);
  return member_name_matches(query->member, info.name, info.truncated) ? info.date : 0;
}

long visit_for_header(const archive_member_info& info, void* argument) {
  const auto* query = static_cast<const member_query*>(argument);
  return member_name_matches(query->member, info.name, info.truncated) ? info.header_position : 0;
}

struct pattern_query {
  std::string_view archive;
  std::string_view pattern;
  std::vector<std::string>* names;
};

long visit_for_pattern(const archive_member_info& info, void* argument) {
  auto* query = static_cast<pattern_query*>(argument);
  if (!wildcard_match(query->pattern, info.name)) return 0;
  std::string name;
  name.reserve(query->archive.size() + info.name.size() + 2);
  name.append(query->archive).append("(").append(info.name).append(")");
  query->names->push_back(std::move(name));
  return 0;
}

// Makes sure the archive's record knows its time, entering an existing
// archive that the file table does not know yet.
void note_archive_record(const std::string& archive, bool enter_always) {
  file_record* record = find_file_record(archive);
  if (record == nullptr && (enter_always || file_exists(archive)))
    record = enter_file_record(archive);
  if (record != nullptr) target_mtime(record, false);
}

// Writes the whole buffer at offset; false on failure (errno kept).
bool write_at(int fd, long offset, const char* buffer, std::size_t count) {
  if (platform().seek_file(fd, offset, SEEK_SET) < 0) return false;
  std::size_t done = 0;
  while (done < count) {
    const long n = platform().write_file(fd, buffer + done, count - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    done += static_cast<std::size_t>(n);
  }
  return true;
}

// Opens an archive, which must be a regular file: opening a FIFO, or reading
// from one, would wait for a writer for ever, so only a name whose status says
// regular file is opened, and without waiting in case it changed meanwhile.
// The descriptor; -1 (errno set) when it cannot be opened, invalid_archive
// when it is not a regular file.
int open_archive(const std::string& archive, int flags) {
  const file_status status = platform().stat_file(archive);
  if (status.exists && !status.is_regular) return invalid_archive;
  const int fd = platform().open_file(archive, flags | O_NONBLOCK);
  if (fd < 0) return -1;
  const file_status opened = platform().stat_descriptor(fd);
  if (opened.is_regular) return fd;
  platform().close_file(fd);
  return invalid_archive;
}

// Rewrites the header unchanged (which gives the archive a new time), then
// again with that time in its date field.
int rewrite_member_date(int fd, long header_position) {
  char header[header_length];
  if (platform().seek_file(fd, header_position, SEEK_SET) < 0 ||
      !read_exactly(fd, header, header_length))
    return -3;
  if (!write_at(fd, header_position, header, header_length)) return -3;
  file_status status = platform().stat_descriptor(fd);
  while (!status.exists && errno == EINTR) status = platform().stat_descriptor(fd);
  if (!status.exists) return -3;
  char date[date_width + 1];
  std::snprintf(date, sizeof date, "%-12llu",
                static_cast<unsigned long long>(status.mtime / nanoseconds_per_second));
  std::memcpy(header + date_offset, date, date_width);
  if (!write_at(fd, header_position, header, header_length)) return -3;
  return 0;
}

}  // namespace

bool names_archive_member(std::string_view name) {
  const std::size_t open = name.find('(');
  if (open == std::string_view::npos || open == 0) return false;
  if (open + 1 < name.size() && name[open + 1] == '(' && name.size() >= open + 4 &&
      name[name.size() - 2] == ')') {
    const std::string whole(name);
    report_fatal("attempt to use unsupported feature: `%s'", whole.c_str());
  }
  return true;
}

void split_archive_member_name(std::string_view name, std::string* archive, std::string* member) {
  const std::size_t open = name.find('(');
  if (archive != nullptr) archive->assign(name.substr(0, open));
  if (member != nullptr) member->assign(name.substr(open + 1, name.size() - open - 2));
}

long scan_archive(const std::string& archive, member_visitor visitor, void* argument) {
  archive_scan scan;
  scan.fd = open_archive(archive, O_RDONLY);
  if (scan.fd < 0) return scan.fd;
  scan.file_size = static_cast<long>(platform().stat_descriptor(scan.fd).size);
  char magic[magic_length];
  long result = invalid_archive;
  if (read_exactly(scan.fd, magic, magic_length) &&
      std::memcmp(magic, archive_magic, magic_length) == 0) {
    long offset = static_cast<long>(magic_length);
    bool at_end = false;
    result = 0;
    while (result == 0 && !at_end)
      result = scan_member(scan, offset, visitor, argument, offset, at_end);
  }
  platform().close_file(scan.fd);
  return result;
}

bool member_name_matches(std::string_view name, std::string_view member, bool truncated) {
  const std::size_t slash = name.rfind('/');
  if (slash != std::string_view::npos) name.remove_prefix(slash + 1);
  if (!truncated) return name == member;
  constexpr std::size_t kept = 15;
  return name.substr(0, kept) == member.substr(0, kept);
}

file_time archive_member_mtime(std::string_view name) {
  std::string archive;
  std::string member;
  split_archive_member_name(name, &archive, &member);
  note_archive_record(archive, false);
  member_query query{member};
  const long date = scan_archive(archive, visit_for_date, &query);
  return date > 0 ? time_of_second(static_cast<std::uint64_t>(date)) : time_missing;
}

int ar_member_touch(const std::string& archive, std::string_view member) {
  member_query query{member};
  const long position = scan_archive(archive, visit_for_header, &query);
  if (position < 0) return static_cast<int>(position);
  if (position == 0) return 1;
  const int fd = open_archive(archive, O_RDWR);
  if (fd < 0) return fd == -1 ? -3 : fd;
  const int result = rewrite_member_date(fd, position);
  const int saved = errno;
  platform().close_file(fd);
  errno = saved;
  return result;
}

int touch_archive_member(std::string_view name) {
  std::string archive;
  std::string member;
  split_archive_member_name(name, &archive, &member);
  note_archive_record(archive, true);
  switch (ar_member_touch(archive, member)) {
    case 0:
      return 0;
    case 1:
      report_error("touch: Member `%s' does not exist in `%s'", member.c_str(), archive.c_str());
      return 1;
    case -1:
      report_error("touch: Archive `%s' does not exist", archive.c_str());
      return 1;
    case -2:
      report_error("touch: `%s' is not a valid archive", archive.c_str());
      return 1;
    case -3:
      report_system_error("touch: ", archive.c_str());
      return 1;
    default: {
      const std::string whole(name);
      report_error("touch: Bad return code from ar_member_touch on `%s'", whole.c_str());
      return 1;
    }
  }
}

std::vector<std::string> expand_member_pattern(std::string_view archive, std::string_view pattern) {
  std::vector<std::string> names;
  if (!has_wildcard(pattern, true)) return names;
  pattern_query query{archive, pattern, &names};
  scan_archive(std::string(archive), visit_for_pattern, &query);
  std::sort(names.begin(), names.end());
  return names;
}
