// Archive members (being written).
#include "update/archive.h"

// Gives fixed answers without reading an archive: no name is a member, dates are missing, touching
// fails and splitting leaves its outputs unchanged.
bool is_archive_member_name(std::string_view) { return false; }
void split_archive_member_name(std::string_view, std::string*, std::string*) {}
file_time archive_member_mtime(std::string_view) { return time_missing; }
int touch_archive_member(std::string_view) { return 1; }
std::vector<std::string> expand_member_pattern(std::string_view, std::string_view) { return {}; }
