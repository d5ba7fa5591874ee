// Makefile reading: makefiles line by line, directives, the include family.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

struct dep_link;

enum read_flags : int {
  rf_no_default_goal = 1,
  rf_search_dirs = 2,
  rf_missing_ok = 4,
  rf_no_tilde = 8,
};

extern std::vector<std::string> include_dirs;
// Makefiles read (or asked for), newest first; `changed` holds read flags.
extern dep_link* makefile_list;
// Name of the temporary copy of a makefile read from standard input.
extern std::string stdin_makefile_name;

// Reads MAKEFILES, the -f names (replaced by their records' names) or the
// default makefile; returns makefile_list.
dep_link* load_all_makefiles(std::vector<std::string>& makefiles);
// Reads one makefile; false when it cannot be opened (errno of the first try).
bool load_makefile(std::string name, int flags);
void build_include_dirs(const std::vector<std::string>& directories);
// Reads one logical line into line; returns the physical lines consumed (0 at end).
unsigned next_logical_line(std::string& line, std::FILE* file, const char* makefile,
                           unsigned line_number);
// next_logical_line that also tells the newlines consumed (a last line without
// a newline is one physical line and no newline), so that the end of a file can
// be located one past its last complete line.
unsigned read_logical_line(std::string& line, std::FILE* file, const char* makefile,
                           unsigned line_number, unsigned& newlines);
// Cuts the line at its first unquoted "#".
void cut_comment(std::string& line);
