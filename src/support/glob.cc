// The wildcard matcher: file-name patterns with "*", "?", "[...]" sets and
// backslash quoting, expanded one directory level at a time through caller
// supplied directory functions, results sorted by byte value.
#include "support/glob.h"

#include <algorithm>

#include "support/text_utils.h"

namespace {

// Position just past the "]" closing the set that starts at open (the "["),
// or no position when the set is never closed (the "[" is then literal).
std::size_t set_end(std::string_view pattern, std::size_t open) {
  std::size_t i = open + 1;
  if (i < pattern.size() && (pattern[i] == '!' || pattern[i] == '^')) ++i;
  // A "]" right at the start of the set is a member, not the end.
  if (i < pattern.size() && pattern[i] == ']') ++i;
  for (; i < pattern.size(); ++i) {
    if (pattern[i] == '\\' && i + 1 < pattern.size()) {
      ++i;
    } else if (pattern[i] == ']') {
      return i + 1;
    }
  }
  return std::string_view::npos;
}

// Whether c belongs to the set pattern[open, end) (end is just past "]").
bool set_contains(std::string_view pattern, std::size_t open, std::size_t end, char c) {
  std::size_t i = open + 1;
  bool negated = pattern[i] == '!' || pattern[i] == '^';
  if (negated) ++i;
  const std::size_t last = end - 1;  // the closing "]"
  bool found = false;
  while (i < last) {
    if (pattern[i] == '\\' && i + 1 < last) ++i;
    const unsigned char low = static_cast<unsigned char>(pattern[i]);
    unsigned char high = low;
    ++i;
    if (i + 1 < last && pattern[i] == '-') {
      std::size_t h = i + 1;
      if (pattern[h] == '\\' && h + 1 < last) ++h;
      high = static_cast<unsigned char>(pattern[h]);
      i = h + 1;
    }
    const unsigned char u = static_cast<unsigned char>(c);
    if (u >= low && u <= high) found = true;
  }
  return found != negated;
}

// Matches one element of the pattern at pattern[p] against c; on success
// moves p past the element. "*" is handled by the caller.
bool match_one(std::string_view pattern, std::size_t& p, char c) {
  const char pc = pattern[p];
  if (pc == '?') {
    if (c == '/') return false;
    ++p;
    return true;
  }
  if (pc == '[') {
    const std::size_t end = set_end(pattern, p);
    if (end != std::string_view::npos) {
      if (c == '/' || !set_contains(pattern, p, end, c)) return false;
      p = end;
      return true;
    }
  }
  std::size_t literal = p;
  if (pc == '\\' && p + 1 < pattern.size()) literal = p + 1;
  if (pattern[literal] != c) return false;
  p = literal + 1;
  return true;
}

// A leading "." of the name is matched only by a literal "." (also "\\.").
bool leading_dot_allowed(std::string_view pattern, std::string_view name) {
  if (name.empty() || name[0] != '.') return true;
  return (!pattern.empty() && pattern[0] == '.') ||
         (pattern.size() > 1 && pattern[0] == '\\' && pattern[1] == '.');
}

// The name of a result: the directory prefix as the pattern wrote it, then the name.
std::string join_name(std::string_view directory, std::string_view name) {
  std::string result;
  result.reserve(directory.size() + name.size() + 1);
  result.append(directory);
  if (!directory.empty() && directory.back() != '/') result.push_back('/');
  result.append(name);
  return result;
}

void expand_into(std::string_view pattern, const glob_hooks& hooks, std::vector<std::string>& out);

// Appends the names of one directory that match the file pattern.
void match_in_directory(std::string_view directory, std::string_view file_pattern,
                        const glob_hooks& hooks, std::vector<std::string>& out) {
  const std::string opened = directory.empty() ? std::string(".") : std::string(directory);
  void* cursor = hooks.open(opened);
  if (cursor == nullptr) return;
  std::string name;
  while (hooks.read(cursor, name))
    if (wildcard_match(file_pattern, name)) out.push_back(join_name(directory, name));
  hooks.close(cursor);
}

// The directories the directory part stands for: itself, or its expansions.
std::vector<std::string> directories_of(std::string_view directory, const glob_hooks& hooks) {
  std::vector<std::string> directories;
  if (has_wildcard(directory, false))
    expand_into(directory, hooks, directories);
  else
    directories.emplace_back(directory);
  return directories;
}

// Appends every match of the pattern (nothing when none).
void expand_into(std::string_view pattern, const glob_hooks& hooks, std::vector<std::string>& out) {
  std::string_view directory;
  std::string_view file;
  split_at_last_slash(pattern, directory, file);
  const bool file_wild = has_wildcard(file, false);
  for (const std::string& d : directories_of(directory, hooks)) {
    if (file_wild)
      match_in_directory(d, file, hooks, out);
    else if (!file.empty() || directory.empty())
      out.push_back(join_name(d, file));
    else
      out.push_back(d);  // the pattern ended in "/": the directory itself
  }
}

// For a pattern ending in "/": keeps the directories, each marked with "/".
void keep_marked_directories(std::vector<std::string>& names, const glob_hooks& hooks) {
  std::vector<std::string> kept;
  for (std::string& name : names) {
    if (!hooks.is_directory(name)) continue;
    if (name.empty() || name.back() != '/') name.push_back('/');
    kept.push_back(std::move(name));
  }
  names = std::move(kept);
}

}  // namespace

bool has_wildcard(std::string_view pattern, bool quoting) {
  bool open_set = false;
  for (std::size_t i = 0; i < pattern.size(); ++i) {
    const char c = pattern[i];
    if (c == '\\' && quoting) {
      ++i;
    } else if (c == '*' || c == '?') {
      return true;
    } else if (c == '[') {
      open_set = true;
    } else if (c == ']' && open_set) {
      return true;
    }
  }
  return false;
}

bool wildcard_match(std::string_view pattern, std::string_view name) {
  if (!leading_dot_allowed(pattern, name)) return false;
  // Classic single-backtrack matching: remember the last "*" and the name
  // position it was tried at, and let that star swallow one more character on
  // a mismatch.
  std::size_t p = 0;
  std::size_t n = 0;
  std::size_t star = std::string_view::npos;
  std::size_t star_name = 0;
  while (n < name.size()) {
    if (p < pattern.size() && pattern[p] == '*') {
      star = ++p;
      star_name = n;
    } else if (p < pattern.size() && match_one(pattern, p, name[n])) {
      ++n;
    } else if (star != std::string_view::npos && name[star_name] != '/') {
      p = star;
      n = ++star_name;
    } else {
      return false;
    }
  }
  while (p < pattern.size() && pattern[p] == '*') ++p;
  return p == pattern.size();
}

std::vector<std::string> glob_pattern(std::string_view pattern, const glob_hooks& hooks) {
  std::vector<std::string> names;
  const bool mark_directories = pattern.size() > 1 && pattern.back() == '/';
  const std::string_view body = mark_directories ? pattern.substr(0, pattern.size() - 1) : pattern;
  if (!has_wildcard(pattern, false)) {
    names.emplace_back(pattern);
    return names;
  }
  expand_into(body, hooks, names);
  if (mark_directories) keep_marked_directories(names, hooks);
  if (names.empty()) {
    names.emplace_back(pattern);
    return names;
  }
  std::sort(names.begin(), names.end());
  return names;
}
