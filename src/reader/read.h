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
// Names of the temporary copies of makefiles read from standard input.
extern std::vector<std::string> stdin_makefile_names;

// Reads MAKEFILES, the -f names (replaced by their records' names) or the
// default makefile; returns makefile_list.
dep_link* load_all_makefiles(std::vector<std::string>& makefiles);
// Forgets every makefile being read, closing the ones still open, as after a
// run that stopped inside one (tests, the fuzzing target).
void reset_reader_state();
// Reads one makefile; false when it cannot be opened (errno of the first try).
bool load_makefile(std::string name, int flags);
// Whether this run has opened and read any makefile (a MAKEFILES entry, a -f
// or default makefile, an included one): a makefile that is a directory or
// cannot be opened was not read.
bool any_makefile_read();
void build_include_dirs(const std::vector<std::string>& directories);
// Reads the text as makefile text at the point of the line being read or
// expanded, as if it were an included makefile, its messages naming that
// line (the eval function). Outside the reading of a makefile (in a command
// line) the text may only assign variables.
void read_makefile_text(std::string_view text);

// Where a reader takes its lines from: an open makefile, or a text read in
// place, whose lines all count as the one line that holds the text.
struct line_source {
  std::FILE* file = nullptr;
  std::string_view text;   // read when there is no file
  std::size_t offset = 0;  // where the text's next line starts
  explicit line_source(std::FILE* open_file) : file(open_file) {}
  explicit line_source(std::string_view in_place) : text(in_place) {}
};

// Reads one logical line into line; returns the physical lines consumed (0 at end).
unsigned next_logical_line(std::string& line, std::FILE* file, const char* makefile,
                           unsigned line_number);
// next_logical_line that also tells the newlines consumed (a last line without
// a newline is one physical line and no newline), so that the end of a file can
// be located one past its last complete line. A text read in place consumes
// no newlines: its lines keep the number of the line that holds it.
unsigned read_logical_line(std::string& line, line_source& source, const char* makefile,
                           unsigned line_number, unsigned& newlines);
// Cuts the line at its first unquoted "#".
void cut_comment(std::string& line);
