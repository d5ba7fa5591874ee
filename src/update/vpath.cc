// Search paths (being written).
#include "update/vpath.h"

// Keeps no state: both lookups answer false, and search_path_find leaves the caller's string and
// time untouched.
void define_search_path(std::string_view, std::string_view) {}
void build_search_paths() {}
bool search_path_find(std::string&, file_time*) { return false; }
bool gpath_contains(std::string_view) { return false; }
void print_search_paths() {}
void reset_search_paths() {}
