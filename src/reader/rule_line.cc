// Rule lines and name lists: parsing an expanded rule line into targets,
// dependencies and a static pattern, recording the rule in the file table or
// the pattern-rule list, and the name lists every file-name list goes through
// ("./" stripping, archive-member groups, "~" and wildcard expansion).
#include "reader/rule_line.h"
#include "targets/name_list.h"

#include <algorithm>
#include <optional>
#include <unordered_map>

#include "platform/platform.h"
#include "reader/builtin_rules.h"
#include "reader/read.h"
#include "reader/special_variables.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "support/text_utils.h"
#include "targets/archive.h"
#include "targets/command_block.h"
#include "targets/dir_cache.h"
#include "targets/file.h"
#include "targets/rule.h"
#include "targets/second_expansion.h"
#include "variables/expand.h"

namespace {

bool quoted_at(std::string_view text, std::size_t pos) {
  return backslashes_before(text, pos) % 2 == 1;
}

// The ":" that makes a rule a static pattern rule, or no_position; the text is
// not changed. Without drive letters it is the first unquoted ":"; with them,
// the first ":" followed by white space, or while that one is quoted, the
// next ":" after it.
std::size_t static_pattern_colon(std::string_view text, std::size_t pos) {
  if (!traits.names_have_drive_letters) {
    for (pos = text.find(':', pos); pos != std::string_view::npos; pos = text.find(':', pos + 1))
      if (!quoted_at(text, pos)) return pos;
    return no_position;
  }
  for (pos = text.find(':', pos); pos != std::string_view::npos; pos = text.find(':', pos + 1))
    if (pos + 1 < text.size() && is_white(text[pos + 1])) break;
  while (pos != std::string_view::npos && quoted_at(text, pos)) pos = text.find(':', pos + 1);
  return pos;
}

// The first unquoted ":" outside references from pos on, or no_position.
std::size_t colon_outside_references(std::string_view text, std::size_t pos) {
  while (pos < text.size()) {
    char c = text[pos];
    if (c == '$' && pos + 1 < text.size() && (text[pos + 1] == '(' || text[pos + 1] == '{')) {
      pos = after_reference(text, pos + 1);
      continue;
    }
    if (c == '$') {
      pos += 2;
      continue;
    }
    if (c == ':' && !quoted_at(text, pos)) return pos;
    ++pos;
  }
  return no_position;
}

// Whether an unquoted "&" stands right before the rule's colon at cursor,
// after some target: it marks the targets as grouped, and leaves them (a
// word "&" alone in front of the colon is dropped, one ending in it loses
// it). Without a target before it, the "&" is a target's name as it was.
bool take_group_mark(std::string_view text, std::size_t colon, std::vector<std::string>& targets) {
  if (colon == 0 || text[colon - 1] != '&' || quoted_at(text, colon - 1) || targets.empty())
    return false;
  std::string& last = targets.back();
  if (last.size() > 1) {
    last.pop_back();
    return true;
  }
  if (targets.size() == 1) return false;
  targets.pop_back();
  return true;
}

// The suffix list: the names of the dependencies of ".SUFFIXES".
bool is_suffix_name(std::string_view name) {
  for (const dep_link* d = suffixes_file->deps; d != nullptr; d = d->next) {
    const std::string& s = dep_link_name(d);
    if (!s.empty() && s[0] != '.' && same_file_name(name, s)) return true;
  }
  return false;
}

bool is_suffix_rule_name(std::string_view name) {
  for (const dep_link* d2 = suffixes_file->deps; d2 != nullptr; d2 = d2->next) {
    const std::string& s2 = dep_link_name(d2);
    if (name.size() < s2.size() || !same_file_name(name.substr(0, s2.size()), s2)) continue;
    std::string_view rest = name.substr(s2.size());
    for (const dep_link* d1 = suffixes_file->deps; d1 != nullptr; d1 = d1->next)
      if (same_file_name(rest, dep_link_name(d1))) return true;
  }
  return false;
}

bool may_be_default_goal(std::string_view name) {
  if (name[0] == '.' && name.find('/') == std::string_view::npos) return false;
  if (suffixes_file == nullptr) return true;
  return !is_suffix_name(name) && !is_suffix_rule_name(name);
}

dep_link* last_link(dep_link* chain) {
  while (chain->next != nullptr) chain = chain->next;
  return chain;
}

// Where each record's dependency chain begins and ends as store_rule left it,
// so that a target named in many rules without commands gets each rule's
// dependencies appended in constant time. Only records named by a second rule
// get an entry (a first rule's chain is short to walk), and an entry counts
// only while the record's chain still begins at `head` and nothing follows
// `tail`; otherwise the chain is walked.
struct chain_ends {
  const dep_link* head;
  dep_link* tail;
};
std::unordered_map<const file_record*, chain_ends> dependency_ends;

dep_link* last_dependency(const file_record* file) {
  auto found = dependency_ends.find(file);
  if (found != dependency_ends.end() && found->second.head == file->deps &&
      found->second.tail->next == nullptr)
    return found->second.tail;
  return last_link(file->deps);
}

// Puts the rule's dependencies in front of the record's when the rule has
// commands, after them otherwise.
void attach_dependencies(file_record* file, dep_link* deps, bool has_commands) {
  if (deps == nullptr) return;
  dep_link* rule_tail = last_link(deps);
  if (file->deps == nullptr) {
    file->deps = deps;
    return;
  }
  dep_link* record_tail = last_dependency(file);
  if (has_commands) {
    rule_tail->next = file->deps;
    file->deps = deps;
    dependency_ends[file] = {deps, record_tail};
  } else {
    record_tail->next = deps;
    dependency_ends[file] = {file->deps, rule_tail};
  }
}

// The rule's parts that store_rule works with for one target.
struct rule_context {
  const pending_rule& rule;
  command_block* block;
  const char* makefile;
  unsigned line;
};

file_record* store_single_colon(const rule_context& context, std::string name, dep_link* deps,
                                const std::optional<std::string>& stem) {
  file_record* file = enter_file_record(std::move(name));
  if (double_colon_head(file) != nullptr)
    report_fatal_at(context.makefile, context.line,
                    "target file `%s' has both : and :: entries", file->name.c_str());
  command_block* block = context.block;
  if (block != nullptr && file->commands == block) {
    report_error_at(context.makefile, context.line,
                    "target `%s' given more than once in the same rule.", file->name.c_str());
  } else if (block != nullptr && file->commands != nullptr && file->is_target &&
             file->commands->position.name != nullptr) {
    // Built-in commands have no position to point at and are replaced silently.
    const makefile_position& old = file->commands->position;
    report_error_at(block->position.name, block->position.line,
                    "warning: overriding commands for target `%s'", file->name.c_str());
    report_error_at(old.name, old.line, "warning: ignoring old commands for target `%s'",
                    file->name.c_str());
  }
  file->is_target = true;
  if (deps == nullptr) file->written_without_deps = true;
  if (file == dot_default_file && deps == nullptr && block == nullptr) file->commands = nullptr;
  if (block != nullptr) file->commands = block;
  if (file == suffixes_file && deps == nullptr) {
    free_dep_chain(file->deps);
    file->deps = nullptr;
    dependency_ends.erase(file);
  } else {
    attach_dependencies(file, deps, block != nullptr);
  }
  if (stem) file->stem = *stem;
  return file;
}

file_record* store_double_colon(const rule_context& context, std::string name, dep_link* deps) {
  const file_record* existing = find_file_record(name);
  if (existing != nullptr && existing->is_target && double_colon_head(existing) == nullptr)
    report_fatal_at(context.makefile, context.line,
                    "target file `%s' has both : and :: entries", existing->name.c_str());
  file_record* file = enter_file_record(std::move(name));
  if (double_colon_head(file) == nullptr) set_double_colon_head(file, file);
  file->is_target = true;
  file->written_without_deps = deps == nullptr;
  file->deps = deps;
  file->commands = context.block;
  return file;
}

// Gives each dependency with an unquoted "%" the stem in place of that "%".
void substitute_stem(dep_link* deps, std::string_view stem) {
  for (dep_link* d = deps; d != nullptr; d = d->next) {
    // A kept text gets the stem in each of its names once it is expanded.
    if (d->second_expansion) {
      d->static_stem = true;
      continue;
    }
    // The scan may halve backslashes even when it finds no "%".
    std::string name = d->name;
    std::size_t percent = scan_unquoted_char(name, "%", false);
    if (percent != no_position) name.replace(percent, 1, stem);
    if (d->name != name) d->name = name;
  }
}

// Static pattern matching for one target: its dependencies (stem put in) and
// its stem, or no dependencies and the whole name as stem when it does not match.
dep_link* static_pattern_deps(const rule_context& context, const std::string& target,
                              dep_link* deps, std::optional<std::string>& stem) {
  const std::string& pattern = context.rule.target_pattern;
  std::size_t percent = context.rule.pattern_percent;
  if (!word_matches_pattern(pattern, percent, target)) {
    report_error_at(context.makefile, context.line,
                    "target `%s' doesn't match the target pattern", target.c_str());
    free_dep_chain(deps);
    stem = target;
    return nullptr;
  }
  std::size_t suffix_length = pattern.size() - percent - 1;
  stem = target.substr(percent, target.size() - percent - suffix_length);
  substitute_stem(deps, *stem);
  return deps;
}

// The rule a makefile copied from standard input gets for its own name is
// not one the user wrote, so it never becomes the default goal.
bool is_stdin_makefile(std::string_view target) {
  for (const std::string& name : stdin_makefile_names)
    if (target == name) return true;
  return false;
}

// Each target of a grouped rule (members: each record once) lists the
// others, in the order written, as the files its commands make too; a group
// it belonged to before is forgotten.
void group_targets(const std::vector<file_record*>& members) {
  for (file_record* file : members) {
    free_dep_chain(sibling_targets(file));
    dep_link* siblings = nullptr;
    dep_link** tail = &siblings;
    for (file_record* other : members) {
      if (other == file) continue;
      *tail = new_dep_link(stored_name(), other);
      tail = &(*tail)->next;
    }
    set_sibling_targets(file, siblings);
  }
}

}  // namespace

void consider_default_goal(const pending_rule& rule) {
  if (default_goal_chosen()) return;
  for (const std::string& target : rule.targets) {
    // The name as store_rule will file it; the targets from the first "%"
    // on make a pattern rule.
    std::string name = target;
    if (scan_unquoted_char(name, "%", false) != no_position) return;
    if (is_stdin_makefile(name) || !may_be_default_goal(name)) continue;
    choose_default_goal(name);
    return;
  }
}

void parse_rule_line(std::string text, pending_rule& rule, const char* makefile, unsigned line) {
  std::size_t cursor = 0;
  // Most rule lines are plain name lists, split at blanks without more ado.
  const bool plain = is_plain_name_text(text, 0);
  std::vector<std::string> targets =
      plain ? split_plain_name_list(text, cursor, ':') : split_name_list(text, cursor, ':', true);
  if (cursor >= text.size()) report_fatal_at(makefile, line, "missing separator");
  rule.grouped = take_group_mark(text, cursor, targets);
  rule.targets = plain ? std::move(targets) : expand_name_wildcards(std::move(targets));
  ++cursor;
  if (cursor < text.size() && text[cursor] == ':') {
    if (rule.grouped) report_fatal_at(makefile, line, "grouped targets cannot be double-colon");
    rule.double_colon = true;
    ++cursor;
  }
  // A text kept for the second expansion may hold references with colons.
  std::size_t pattern_colon = prerequisites_kept_for_second_expansion
                                  ? colon_outside_references(text, cursor)
                                  : static_pattern_colon(text, cursor);
  if (pattern_colon != no_position) {
    std::vector<std::string> patterns = split_name_list(text, cursor, ':', true);
    if (patterns.empty()) report_fatal_at(makefile, line, "missing target pattern");
    if (patterns.size() > 1) report_fatal_at(makefile, line, "multiple target patterns");
    ++cursor;
    rule.target_pattern = std::move(patterns.front());
    rule.pattern_percent = find_unquoted_percent(rule.target_pattern);
    if (rule.pattern_percent == no_position)
      report_fatal_at(makefile, line, "target pattern contains no `%%'");
    rule.has_target_pattern = true;
  }
  if (prerequisites_kept_for_second_expansion) {
    std::string_view kept = trim_trailing_blanks(std::string_view(text).substr(skip_blanks(text, cursor)));
    if (!kept.empty()) rule.deps = kept_prerequisite_text(kept);
    return;
  }
  if (plain && plain_prerequisite_chain(text, cursor, rule.deps)) return;
  rule.deps = prerequisite_chain(split_name_list(text, cursor, '\0', true));
}

// Ordinary targets are recorded one by one; once a target with "%" is met the
// rule is a pattern rule, and its "%" targets are handed to the pattern-rule
// list together at the end.
void store_rule(pending_rule& rule, const char* makefile, unsigned line) {
  command_block* block =
      rule.commands.empty() ? nullptr : new_command_block(makefile, rule.commands_line,
                                                          std::move(rule.commands));
  rule_context context{rule, block, makefile, line};
  std::vector<std::string> pattern_targets;
  std::vector<std::size_t> pattern_percents;
  // A group makes sense only where commands make its targets; a grouped
  // pattern rule is as any pattern rule with several targets.
  const bool grouping = rule.grouped && block != nullptr;
  std::vector<file_record*> group;
  std::size_t count = rule.targets.size();
  for (std::size_t i = 0; i < count; ++i) {
    std::string& target = rule.targets[i];
    std::size_t percent = scan_unquoted_char(target, "%", false);
    if (percent != no_position || !pattern_targets.empty()) {
      if (rule.has_target_pattern)
        report_fatal_at(makefile, line, "mixed implicit and static pattern rules");
      if (percent == no_position)
        report_fatal_at(makefile, line, "mixed implicit and normal rules");
      pattern_targets.push_back(std::move(target));
      pattern_percents.push_back(percent);
      continue;
    }
    dep_link* deps = i + 1 == count ? rule.deps : copy_dep_links(rule.deps);
    std::optional<std::string> stem;
    if (rule.has_target_pattern) deps = static_pattern_deps(context, target, deps, stem);
    file_record* file = rule.double_colon
                            ? store_double_colon(context, std::move(target), deps)
                            : store_single_colon(context, std::move(target), deps, stem);
    if (file->name == ".SECONDEXPANSION") prerequisites_kept_for_second_expansion = true;
    if (grouping && std::find(group.begin(), group.end(), file) == group.end()) group.push_back(file);
  }
  if (group.size() > 1) group_targets(group);
  if (!pattern_targets.empty())
    make_pattern_rule(std::move(pattern_targets), std::move(pattern_percents), rule.double_colon,
                      rule.deps, block, true);
  rule = pending_rule{};
}

void forget_dependency_ends() { dependency_ends.clear(); }
