// Makefile reading: makefiles line by line, directives, the include family.
#include "reader/read.h"

#include "targets/file.h"

std::vector<std::string> include_dirs;

dep_link* load_all_makefiles(std::vector<std::string>&) { return nullptr; }
bool load_makefile(std::string, int) { return false; }
void build_include_dirs(const std::vector<std::string>&) {}
unsigned next_logical_line(std::string& line, std::FILE*, const char*, unsigned) {
  line.clear();
  return 0;
}
void cut_comment(std::string&) {}
