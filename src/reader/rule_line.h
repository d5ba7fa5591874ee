// Rule lines and name lists: targets, dependencies, static pattern and
// double-colon rules, archive-member groups, "~" and wildcards in names.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

struct dep_link;
struct file_record;

// The rule being gathered by the reader.
struct pending_rule {
  std::vector<std::string> targets;
  std::string target_pattern;
  std::size_t pattern_percent = std::string::npos;
  bool has_target_pattern = false;
  dep_link* deps = nullptr;
  std::string commands;
  unsigned commands_line = 0;
  bool double_colon = false;
  bool pending() const { return !targets.empty(); }
};

// Parses an expanded rule text into rule (fatal errors at makefile:line).
void parse_rule_line(std::string text, pending_rule& rule, const char* makefile, unsigned line);
// Records the rule in the file table or the pattern-rule list, and empties it.
void store_rule(pending_rule& rule, const char* makefile, unsigned line, bool may_set_default_goal);
// Drops what store_rule remembers about where dependency chains end; the
// reader calls it before reading, since the file table may have been rebuilt.
void forget_dependency_ends();
// Splits text from cursor up to stop (0 for none) into names; leaves cursor at
// the stop character or the end.
std::vector<std::string> split_name_list(std::string& text, std::size_t& cursor, char stop,
                                         bool strip_dot_slash);
// The name without leading "./" pairs and the slashes after them; "./" when
// nothing else remains.
std::string_view strip_dot_slash(std::string_view name);
// Replaces each name by its wildcard (and "~", and member) expansions.
std::vector<std::string> expand_name_wildcards(std::vector<std::string> names);
// Turns names into a dep_link chain in order.
dep_link* names_to_dep_chain(std::vector<std::string> names);
// "~" or "~user" expanded; false when no home directory is found.
bool expand_tilde(std::string_view name, std::string& result);
