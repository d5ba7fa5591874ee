// The wildcard matcher behind wildcard expansion in names and the wildcard
// function: "*", "?", "[...]" sets, backslash quoting, leading dots matched
// only literally, results sorted; directories are read through hooks.
#pragma once

#include <string>
#include <string_view>
#include <vector>

// Directory functions the matcher reads names through.
struct glob_hooks {
  // Opens a directory; nullptr when it cannot be opened.
  void* (*open)(const std::string& directory) = nullptr;
  // Next name, false at the end.
  bool (*read)(void* cursor, std::string& name) = nullptr;
  void (*close)(void* cursor) = nullptr;
  // Whether a name is a directory (for patterns ending in "/").
  bool (*is_directory)(const std::string& name) = nullptr;
};

// True when the text holds "*", "?" or a "[" closed later by "]"; with
// quoting a backslash hides the next character.
bool has_wildcard(std::string_view pattern, bool quoting);
// Whether name matches the pattern of one file-name part.
bool wildcard_match(std::string_view pattern, std::string_view name);
// Expands one pattern; a pattern that matches nothing yields itself.
std::vector<std::string> glob_pattern(std::string_view pattern, const glob_hooks& hooks);
