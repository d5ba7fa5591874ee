// Pattern rules: the ordered list of all pattern rules, adding with duplicate
// detection, the built-in entries, suffix-rule conversion, the limits the
// implicit search sizes its work with, and the "# Implicit Rules" listing.
#include "targets/rule.h"

#include <cstdio>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/text_utils.h"
#include "targets/archive.h"
#include "targets/command_block.h"
#include "targets/dir_cache.h"
#include "targets/name_list.h"

file_record* suffixes_file = nullptr;
pattern_rule* pattern_rules = nullptr;
pattern_rule* last_pattern_rule = nullptr;
unsigned num_pattern_rules = 0;
unsigned long pattern_rule_measurements = 0;
unsigned pattern_target_limit = 0;
unsigned pattern_dep_limit = 0;
unsigned pattern_dep_length_limit = 0;

namespace {

// The count check of the listing holds only once the list has been measured;
// a listing printed while reading stops early has nothing to check against.
bool pattern_rules_measured = false;

bool same_dependency_names(const dep_link* a, const dep_link* b) {
  for (; a != nullptr && b != nullptr; a = a->next, b = b->next)
    if (!same_file_name(dep_link_name(a), dep_link_name(b))) return false;
  return a == nullptr && b == nullptr;
}

// A rule duplicates r when, for one of its targets, every target of r equals
// that target and the dependency lists agree name by name. So only a rule whose
// targets are all one name can be duplicated; such rules are filed under that
// name and their first dependency's, letters folded so that the filing holds
// whichever way names compare, and the search looks only there.
std::unordered_map<std::string, std::vector<pattern_rule*>> rules_by_names;
unsigned long rules_added = 0;

std::string folded(std::string_view name) {
  std::string key(name);
  for (char& c : key)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return key;
}

std::string filing_key(std::string_view target, const dep_link* deps) {
  std::string key = folded(target);
  key += '\0';
  if (deps != nullptr) key += folded(dep_link_name(deps));
  return key;
}

// The key a rule is filed under; false when its targets differ.
bool filing_key_of(const pattern_rule* rule, std::string& key) {
  std::string first = folded(rule->targets.front());
  for (const std::string& target : rule->targets)
    if (folded(target) != first) return false;
  key = filing_key(first, rule->deps);
  return true;
}

bool all_targets_equal(const pattern_rule* r, std::string_view target) {
  for (const std::string& other : r->targets)
    if (!same_file_name(target, other)) return false;
  return true;
}

// The earliest rule of the list that the new rule duplicates, or nullptr.
pattern_rule* find_duplicate(const pattern_rule* rule) {
  pattern_rule* found = nullptr;
  for (const std::string& target : rule->targets) {
    auto filed = rules_by_names.find(filing_key(target, rule->deps));
    if (filed == rules_by_names.end()) continue;
    for (pattern_rule* r : filed->second)
      if ((found == nullptr || r->added < found->added) && all_targets_equal(r, target) &&
          same_dependency_names(rule->deps, r->deps))
        found = r;
  }
  return found;
}

void file_rule(pattern_rule* rule) {
  rule->added = ++rules_added;
  std::string key;
  if (filing_key_of(rule, key)) rules_by_names[key].push_back(rule);
}

// Takes a rule out of the filing. Its targets never change; should the name
// of its first dependency have changed since it was filed, every filing is
// searched, so that no released rule stays filed.
void unfile_rule(const pattern_rule* rule) {
  std::string key;
  if (!filing_key_of(rule, key)) return;
  auto filed = rules_by_names.find(key);
  if (filed != rules_by_names.end() && std::erase(filed->second, rule) > 0) return;
  for (auto& [name, rules] : rules_by_names) std::erase(rules, rule);
}

void append_pattern_rule(pattern_rule* rule) {
  if (last_pattern_rule == nullptr)
    pattern_rules = rule;
  else
    last_pattern_rule->next = rule;
  last_pattern_rule = rule;
  file_rule(rule);
}

// The rule before rule in the list (nullptr for the first); walks the list,
// which happens only when a makefile writes a pattern rule again.
pattern_rule* previous_rule(const pattern_rule* rule) {
  pattern_rule* previous = nullptr;
  for (pattern_rule* r = pattern_rules; r != rule; r = r->next) previous = r;
  return previous;
}

std::size_t dependency_count(const dep_link* deps) {
  std::size_t count = 0;
  for (; deps != nullptr; deps = deps->next) ++count;
  return count;
}

// The fixed directory of a dependency pattern whose first "%" comes after its
// last "/"; false when the pattern has none.
bool fixed_directory(std::string_view pattern, std::string_view& directory) {
  std::size_t slash = pattern.rfind('/');
  if (slash == std::string_view::npos) return false;
  std::size_t percent = pattern.find('%');
  if (percent == std::string_view::npos || percent < slash) return false;
  directory = slash == 0 ? std::string_view("/") : pattern.substr(0, slash);
  return true;
}

// Marks the dependencies whose fixed directory is missing; false when one of
// them is an absolute directory that does not exist and holds no name the
// file table knows (the rule cannot apply; a known name there is made by a
// rule of its own, perhaps after a command has made the directory).
bool measure_dependencies(pattern_rule* rule) {
  for (dep_link* d = rule->deps; d != nullptr; d = d->next) {
    const std::string& name = dep_link_name(d);
    if (name.size() > pattern_dep_length_limit)
      pattern_dep_length_limit = static_cast<unsigned>(name.size());
    std::string_view directory;
    // A text kept for the second expansion names no directory yet.
    if (d->second_expansion || !fixed_directory(name, directory)) {
      d->changed = 0;
      continue;
    }
    bool exists = dir_file_exists(directory, "");
    d->changed = exists ? 0 : 1;
    if (!exists && directory.front() == '/' && !file_table_knows_names_under(directory))
      return false;
  }
  return true;
}

void print_pattern_rule(const pattern_rule* rule) {
  putchar('\n');
  for (std::size_t i = 0; i < rule->targets.size(); ++i) {
    if (i > 0) putchar(' ');
    fputs(rule->targets[i].c_str(), stdout);
  }
  fputs(rule->terminal ? "::" : ":", stdout);
  print_dependency_list(rule->deps);
  putchar('\n');
  if (rule->commands != nullptr) print_command_block(rule->commands);
}

}  // namespace

bool make_pattern_rule(std::vector<std::string> targets, std::vector<std::size_t> percents,
                       bool terminal, dep_link* deps, command_block* commands, bool replace) {
  auto* rule = new pattern_rule;
  percents.resize(targets.size(), no_position);
  for (std::size_t i = 0; i < targets.size(); ++i) {
    if (percents[i] == no_position) percents[i] = find_unquoted_percent(targets[i]);
    rule->target_lengths.push_back(targets[i].size());
    rule->target_suffixes.push_back(percents[i] + 1);
  }
  rule->targets = std::move(targets);
  rule->deps = deps;
  rule->commands = commands;
  if (!add_pattern_rule(rule, replace)) return false;
  rule->terminal = terminal;
  return true;
}

bool add_pattern_rule(pattern_rule* rule, bool replace) {
  rule->being_tried = false;
  rule->terminal = false;
  rule->next = nullptr;
  pattern_rule* duplicate = find_duplicate(rule);
  if (duplicate != nullptr) {
    if (!replace) {
      free_pattern_rule(rule, nullptr);
      return false;
    }
    free_pattern_rule(duplicate, previous_rule(duplicate));
  }
  append_pattern_rule(rule);
  return true;
}

void install_builtin_pattern_rule(const char* target, const char* deps, const char* commands,
                                  bool terminal) {
  auto* rule = new pattern_rule;
  rule->targets.emplace_back(target);
  std::string& pattern = rule->targets.front();
  rule->target_lengths.push_back(pattern.size());
  rule->target_suffixes.push_back(find_unquoted_percent(pattern) + 1);
  std::string dep_text = deps;
  std::size_t cursor = 0;
  rule->deps = names_to_dep_chain(
      expand_name_wildcards(split_name_list(dep_text, cursor, '\0', true)));
  dep_link* dep_chain = rule->deps;
  if (!add_pattern_rule(rule, false)) {
    free_dep_chain(dep_chain);
    return;
  }
  rule->terminal = terminal;
  rule->commands = new_command_block(nullptr, 0, commands);
}

void suffix_rule_to_pattern(const char* target_suffix, const char* source_suffix,
                            command_block* commands) {
  std::string target =
      target_suffix == nullptr ? std::string("(%.o)") : std::string("%") + target_suffix;
  dep_link* deps =
      source_suffix == nullptr ? nullptr : new_dep_link(std::string("%") + source_suffix);
  std::vector<std::string> targets;
  targets.push_back(std::move(target));
  if (!make_pattern_rule(std::move(targets), {}, false, deps, commands, false))
    free_dep_chain(deps);
}

std::string suffix_stem(std::string_view name) {
  std::string member;
  if (is_archive_member_name(name)) {
    split_archive_member_name(name, nullptr, &member);
    name = member;
  }
  file_record* suffixes = suffixes_file;
  if (suffixes == nullptr) {
    suffixes = find_file_record(".SUFFIXES");
    if (suffixes == nullptr) suffixes = enter_file_record(".SUFFIXES");
  }
  for (const dep_link* d = suffixes->deps; d != nullptr; d = d->next) {
    std::string_view suffix = dep_link_name(d);
    if (suffix.size() < name.size() && name.ends_with(suffix))
      return std::string(name.substr(0, name.size() - suffix.size()));
  }
  return {};
}

// Each suffix gives a do-nothing rule of its own, its single-suffix rule, and
// a rule for every pair whose double-suffix file has commands.
void convert_suffix_rules() {
  if (suffixes_file == nullptr) return;
  for (const dep_link* s = suffixes_file->deps; s != nullptr; s = s->next) {
    const stored_name& source = dep_link_name(s);
    suffix_rule_to_pattern(source.c_str(), nullptr, nullptr);
    const file_record* single = find_file_record(source);
    if (single != nullptr && single->commands != nullptr)
      suffix_rule_to_pattern("", source.c_str(), single->commands);
    for (const dep_link* t = suffixes_file->deps; t != nullptr; t = t->next) {
      const stored_name& target = dep_link_name(t);
      if (same_file_name(target, source)) continue;
      const file_record* pair = find_joined_file_record(source, target);
      if (pair == nullptr || pair->commands == nullptr) continue;
      if (target == ".a") suffix_rule_to_pattern(nullptr, source.c_str(), pair->commands);
      suffix_rule_to_pattern(target.c_str(), source.c_str(), pair->commands);
    }
  }
}

void measure_pattern_rules() {
  pattern_rules_measured = true;
  ++pattern_rule_measurements;
  num_pattern_rules = pattern_target_limit = pattern_dep_limit = pattern_dep_length_limit = 0;
  pattern_rule* previous = nullptr;
  pattern_rule* next = nullptr;
  for (pattern_rule* rule = pattern_rules; rule != nullptr; rule = next) {
    next = rule->next;
    ++num_pattern_rules;
    if (rule->targets.size() > pattern_target_limit)
      pattern_target_limit = static_cast<unsigned>(rule->targets.size());
    if (!measure_dependencies(rule)) {
      free_pattern_rule(rule, previous);
      --num_pattern_rules;
      continue;
    }
    unsigned deps = static_cast<unsigned>(dependency_count(rule->deps));
    if (deps > pattern_dep_limit) pattern_dep_limit = deps;
    previous = rule;
  }
}

void print_pattern_rules() {
  fputs("\n# Implicit Rules\n", stdout);
  unsigned rules = 0;
  unsigned terminal = 0;
  for (const pattern_rule* rule = pattern_rules; rule != nullptr; rule = rule->next) {
    print_pattern_rule(rule);
    ++rules;
    if (rule->terminal) ++terminal;
  }
  if (rules == 0) {
    fputs("\n# No implicit rules.\n", stdout);
  } else {
    printf("\n# %u implicit rules, %u", rules, terminal);
    printf(" (%.1f%%)", static_cast<double>(terminal) / rules * 100.0);
    fputs(" terminal.\n", stdout);
  }
  if (pattern_rules_measured && rules != num_pattern_rules)
    report_fatal("BUG: num_pattern_rules wrong!  %u != %u", num_pattern_rules, rules);
}

// The dependency chain and the command block may be shared; only the rule
// itself goes.
void free_pattern_rule(pattern_rule* rule, pattern_rule* previous) {
  bool linked = previous != nullptr || rule == pattern_rules;
  if (linked) {
    if (rule == pattern_rules) {
      if (previous != nullptr) report_fatal("BUG: previous rule given for the first rule");
      pattern_rules = rule->next;
    } else {
      previous->next = rule->next;
    }
    if (rule == last_pattern_rule) last_pattern_rule = previous;
    unfile_rule(rule);
  }
  delete rule;
}

void reset_pattern_rules() {
  rules_by_names.clear();
  while (pattern_rules != nullptr) {
    dep_link* deps = pattern_rules->deps;  // the rule is unfiled by its names
    free_pattern_rule(pattern_rules, nullptr);
    free_dep_chain(deps);
  }
  last_pattern_rule = nullptr;
  rules_added = 0;
  pattern_rules_measured = false;
  num_pattern_rules = pattern_target_limit = pattern_dep_limit = pattern_dep_length_limit = 0;
}
