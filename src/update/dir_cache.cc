// The directory cache (being written).
#include "update/dir_cache.h"

// Keeps no state: no file exists or is impossible, marking one changes nothing, and a wildcard
// pattern comes back as its own single result.
bool dir_file_exists(std::string_view, std::string_view) { return false; }
bool file_exists(std::string_view) { return false; }
void mark_file_impossible(std::string_view) {}
bool file_is_impossible(std::string_view) { return false; }
const char* cached_directory_name(std::string_view) { return ""; }
void print_directory_database() {}
std::vector<std::string> expand_wildcard(std::string_view pattern) { return {std::string(pattern)}; }
void reset_directory_cache() {}
