// Pattern rules: the ordered list of all pattern rules, suffix-rule
// conversion, the measured limits and the "# Implicit Rules" listing.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "targets/file.h"

struct command_block;

struct pattern_rule {
  pattern_rule* next = nullptr;
  std::vector<std::string> targets;            // each holds a "%"
  std::vector<std::size_t> target_lengths;
  std::vector<std::size_t> target_suffixes;    // position just after each target's "%"
  dep_link* deps = nullptr;                    // `changed`: fixed directory missing
  command_block* commands = nullptr;
  bool terminal = false;
  bool being_tried = false;
  unsigned long added = 0;                     // order of addition (duplicate search)
};

// The record of ".SUFFIXES", whose dependencies are the suffix list.
extern file_record* suffixes_file;

// The stem of a target no pattern gave one ($* of an explicit rule): its
// name, of an archive member the member's, less the first known suffix that
// ends it and is shorter than it; empty when none does.
std::string suffix_stem(std::string_view name);

// The list in order of addition, and its last element.
extern pattern_rule* pattern_rules;
extern pattern_rule* last_pattern_rule;
// Limits fixed by measure_pattern_rules.
extern unsigned num_pattern_rules;
// How many times the list was measured: what is built from a measured list
// is rebuilt when this changes.
extern unsigned long pattern_rule_measurements;
extern unsigned pattern_target_limit;
extern unsigned pattern_dep_limit;
extern unsigned pattern_dep_length_limit;

// Builds and adds a rule; percents may hold no_position for "find it".
bool make_pattern_rule(std::vector<std::string> targets, std::vector<std::size_t> percents,
                       bool terminal, dep_link* deps, command_block* commands, bool replace);
bool add_pattern_rule(pattern_rule* rule, bool replace);
void install_builtin_pattern_rule(const char* target, const char* deps, const char* commands,
                                  bool terminal);
// target_suffix/source_suffix: nullptr for none.
void suffix_rule_to_pattern(const char* target_suffix, const char* source_suffix,
                            command_block* commands);
void convert_suffix_rules();
void measure_pattern_rules();
void print_pattern_rules();
void free_pattern_rule(pattern_rule* rule, pattern_rule* previous);
void reset_pattern_rules();
