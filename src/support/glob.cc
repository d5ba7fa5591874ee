// The wildcard matcher (being written).
#include "support/glob.h"

bool has_wildcard(std::string_view, bool) { return false; }
bool wildcard_match(std::string_view pattern, std::string_view name) { return pattern == name; }
std::vector<std::string> glob_pattern(std::string_view pattern, const glob_hooks&) {
  return {std::string(pattern)};
}
