// Search paths: vpath directives and the VPATH and GPATH variables.
#pragma once

#include <string>
#include <string_view>

#include "targets/file.h"

// A vpath directive: with directories adds an entry; without removes entries
// (all of them when pattern is empty too). Either argument may be empty (absent).
void define_search_path(std::string_view pattern, std::string_view directories);
// After reading: orders the directives and builds VPATH and GPATH entries.
void build_search_paths();
// Searches the paths for name; on success replaces name with the found path,
// stores its time in *time (0 when not read) and returns true.
bool search_path_find(std::string& name, file_time* time);
// Whether any search path is defined (search_path_find finds nothing otherwise).
bool search_paths_defined();
// Whether the text names a GPATH directory.
bool gpath_contains(std::string_view directory);
void print_search_paths();
void reset_search_paths();
