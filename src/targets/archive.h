// Archive members: names of the form lib(member), member dates read from
// "!<arch>" archives, touching a member, wildcards in member names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "targets/file.h"

// True for "lib(member)"; "lib((entry))" is fatal (unsupported). Only a
// name ending in ")" is looked at further, out of line.
bool names_archive_member(std::string_view name);
inline bool is_archive_member_name(std::string_view name) {
  return !name.empty() && name.back() == ')' && names_archive_member(name);
}
// Archive before the first "(", member between it and the final ")".
void split_archive_member_name(std::string_view name, std::string* archive, std::string* member);
// The member's date, or time_missing.
file_time archive_member_mtime(std::string_view name);
// Gives the member the archive's new modification time; 0 ok, 1 failure (reported).
int touch_archive_member(std::string_view name);
// The low-level touch: 0 done, 1 member not found, -1 archive cannot be opened,
// -2 not a valid archive, -3 a read, write or seek failed (errno says why).
int ar_member_touch(const std::string& archive, std::string_view member);

// One member as scan_archive sees it. `truncated` is set while no long-named
// member has been met: a name from the 16-byte field may have been cut.
struct archive_member_info {
  int fd = -1;            // the open archive
  std::string_view name;  // valid during the visit only
  bool truncated = true;
  long header_position = 0;
  long data_position = 0;
  long size = 0;
  long date = 0;
  int owner = 0;
  int group = 0;
  unsigned mode = 0;
};
// Called for each member: 0 goes on, anything else stops the scan with that value.
using member_visitor = long (*)(const archive_member_info& member, void* argument);
// Walks the members: -1 archive cannot be opened, -2 not a valid archive, 0 end
// reached, else the first nonzero value of the visitor.
long scan_archive(const std::string& archive, member_visitor visitor, void* argument);
// Compares the part of name after its last "/" with the member name: exactly,
// or only the first 15 characters when truncated.
bool member_name_matches(std::string_view name, std::string_view member, bool truncated);
// The names archive(member) of the members matching a wildcard member pattern,
// sorted; empty when the pattern has no wildcard or nothing matches.
std::vector<std::string> expand_member_pattern(std::string_view archive, std::string_view pattern);
