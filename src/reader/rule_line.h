// Rule lines: targets, dependencies, static pattern and double-colon rules,
// recorded in the file table or the pattern-rule list.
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
  // Written "targets &: ...": one run of the commands makes all the targets.
  bool grouped = false;
  bool pending() const { return !targets.empty(); }
};

// Parses an expanded rule text into rule (fatal errors at makefile:line).
void parse_rule_line(std::string text, pending_rule& rule, const char* makefile, unsigned line);
// Records the rule in the file table or the pattern-rule list, and empties it.
void store_rule(pending_rule& rule, const char* makefile, unsigned line);
// A rule line just read while .DEFAULT_GOAL names no goal: its first target
// that may be one becomes the default goal. Pattern targets, names starting
// with "." (unless they hold a "/"), suffix and suffix-rule names and the
// rule of a makefile copied from standard input are passed over.
void consider_default_goal(const pending_rule& rule);
// Drops what store_rule remembers about where dependency chains end; the
// reader calls it before reading, since the file table may have been rebuilt.
void forget_dependency_ends();
