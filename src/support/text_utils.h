// Shared text utilities: blank-separated words, searching, quoting backslashes,
// continuation lines, the name hash, interned texts and signal descriptions.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "platform/traits.h"

constexpr std::size_t no_position = std::string_view::npos;

// Blanks in word lists are exactly space and tab.
// Splits a name at its last "/" into the directory ("" without "/", "/" when
// the only "/" leads) and the rest.
inline void split_at_last_slash(std::string_view name, std::string_view& directory,
                                std::string_view& file) {
  const void* last = name.empty() ? nullptr : ::memrchr(name.data(), '/', name.size());
  if (last == nullptr) {
    directory = {};
    file = name;
    return;
  }
  const std::size_t slash = static_cast<const char*>(last) - name.data();
  directory = slash == 0 ? name.substr(0, 1) : name.substr(0, slash);
  file = name.substr(slash + 1);
}

inline bool is_blank(char c) { return c == ' ' || c == '\t'; }
// White space: space, tab, newline, vertical tab, form feed, carriage return.
inline bool is_white(char c) {
  return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// First position at or after pos that is not a blank (may be text.size()).
std::size_t skip_blanks(std::string_view text, std::size_t pos = 0);
// The text without the blanks at its end.
inline std::string_view trim_trailing_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}
// The text without the white space around it.
inline std::string_view strip_white(std::string_view text) {
  while (!text.empty() && is_white(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_white(text.back())) text.remove_suffix(1);
  return text;
}
// First position at or after pos that is a blank or the end.
std::size_t word_end(std::string_view text, std::size_t pos = 0);
// Visits the next word: skips blanks from cursor; at the end returns false and
// leaves cursor unchanged; otherwise sets word and moves cursor past it.
bool next_word(std::string_view text, std::size_t& cursor, std::string_view& word);

// Position of the first occurrence of small in big, or no_position. An empty
// small never occurs.
std::size_t find_text(std::string_view big, std::string_view small);

// Ordering for sorting word lists: difference of the first characters taken as
// signed 8-bit values when they differ, else strcmp of the whole words.
int compare_words(std::string_view a, std::string_view b);

// Writes n spaces to standard output (indentation of the debugging trace).
void print_indent(unsigned n);

// Rewrites, in place, a text holding physical lines joined by newlines: an odd
// run of backslashes before a newline joins the lines with one blank.
void join_continued_lines(std::string& line);

// The number of backslashes right before pos, counting back no further than from.
std::size_t backslashes_before(std::string_view text, std::size_t pos, std::size_t from = 0);

// Finds the first unquoted stop character at or after pos (blanks stop too when
// blanks_stop), halving in place the backslashes in front of each stopping
// character met; returns its position or no_position.
std::size_t find_unquoted_char(std::string& text, std::string_view stop_chars, bool blanks_stop,
                               std::size_t pos = 0);
// find_unquoted_char (same result, same changes to text), scanning texts
// without backslashes in one pass.
std::size_t scan_unquoted_char(std::string& text, std::string_view stop_chars, bool blanks_stop,
                               std::size_t pos = 0);
// find_unquoted_char with the stop character "%".
std::size_t find_unquoted_percent(std::string& text);

// The case-insensitive name hash shared by the file table, the variable tables
// and the directory cache (bucket = hash % size).
std::uint32_t name_hash(std::string_view name);

// ASCII case-insensitive equality.
bool equal_ignoring_case(std::string_view a, std::string_view b);

// Exact equality of two texts, compared eight bytes at a time in line (the
// last word overlaps the one before it): names are short, and a call to the
// library's general comparison costs more than comparing them.
inline bool same_text(std::string_view a, std::string_view b) {
  std::size_t n = a.size();
  if (n != b.size()) return false;
  const char* p = a.data();
  const char* q = b.data();
  if (n < 8) return n == 0 || std::memcmp(p, q, n) == 0;
  std::uint64_t differ = 0;
  auto word = [](const char* at) {
    std::uint64_t w;
    std::memcpy(&w, at, 8);
    return w;
  };
  for (std::size_t at = 0; at + 8 <= n; at += 8) differ |= word(p + at) ^ word(q + at);
  differ |= word(p + n - 8) ^ word(q + n - 8);
  return differ == 0;
}

// Compares two file names: exactly on POSIX, ignoring ASCII case when the
// trait says file names ignore case. Inline, as every name lookup ends here.
inline bool same_file_name(std::string_view a, std::string_view b) {
  return traits.file_names_ignore_case ? equal_ignoring_case(a, b) : same_text(a, b);
}

// A file-name pattern: the texts before and after its "%" (views into the
// pattern's text). It matches a name as a pattern rule's target does: a
// pattern without "/" the part of the name after its last "/", the text
// before the "%" exactly and the text after it as file names compare.
struct file_name_pattern {
  std::string_view prefix;
  std::string_view suffix;
  bool has_slash = false;
  file_name_pattern() = default;
  // percent: the position of the "%" in pattern.
  file_name_pattern(std::string_view pattern, std::size_t percent);
  bool matches(std::string_view name) const;
};

// Whether an environment entry "NAME=value" is one of the variable name.
bool is_entry_of_variable(std::string_view entry, std::string_view name);
// Reads the identity of a file handed down to a child, "DEVICE:INODE:PATH"
// with PATH absolute; false when the text is not of that form.
bool parse_file_identity(std::string_view text, std::uint64_t& device, std::uint64_t& inode,
                         std::string& path);

// A copy of the text that lives until the program ends (makefile names in
// positions, directory names shared by the caches).
const char* intern_text(std::string_view text);

// Signal descriptions ("Killed", ..., "Signal %d" outside 1 to 31).
void init_signal_names();
const char* signal_description(int number);
