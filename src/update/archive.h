// Archive members: names of the form lib(member), member dates read from
// "!<arch>" archives, touching a member, wildcards in member names.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "targets/file.h"

// True for "lib(member)"; "lib((entry))" is fatal (unsupported).
bool is_archive_member_name(std::string_view name);
// Archive before the first "(", member between it and the final ")".
void split_archive_member_name(std::string_view name, std::string* archive, std::string* member);
// The member's date, or time_missing.
file_time archive_member_mtime(std::string_view name);
// Gives the member the archive's new modification time; 0 ok, 1 failure (reported).
int touch_archive_member(std::string_view name);
// The names archive(member) of the members matching a wildcard member pattern,
// sorted; empty when the pattern has no wildcard or nothing matches.
std::vector<std::string> expand_member_pattern(std::string_view archive, std::string_view pattern);
