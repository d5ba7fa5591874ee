// Target and pattern variables. A target's assignments live in its own table
// (the one that holds its automatic variables once its commands are
// prepared); a pattern's in a table of the pattern, kept in the order the
// patterns were first read. When a file's chain is linked for its commands,
// the patterns its name matches are applied, in that order, to a table of its
// own that sits between the file's table and the rest of its chain, so that a
// lookup never scans the patterns.
#include "variables/target_variables.h"

#include <cstdio>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "support/text_utils.h"
#include "targets/file.h"

namespace {

constexpr unsigned pattern_buckets = 23;

struct pattern_variables {
  std::string pattern;
  file_name_pattern matcher;  // views into pattern
  variable_table table{pattern_buckets};
};

std::vector<std::unique_ptr<pattern_variables>> patterns_in_order;
std::unordered_map<std::string, pattern_variables*> patterns_by_text;

template <typename Visit> void for_each_record(const variable_table& table, Visit visit) {
  for (const variable_record* head : table.buckets)
    for (const variable_record* r = head; r != nullptr; r = r->hash_next) visit(r);
}

unsigned record_count(const variable_table& table) {
  unsigned count = 0;
  for_each_record(table, [&count](const variable_record*) { ++count; });
  return count;
}

// Applies one record to the inherited table: a later definition replaces an
// earlier one, a later "+=" adds to it.
void inherit_record(variable_table& into, const variable_record* r) {
  variable_record* copy =
      r->append ? append_in_own_table(r->name, r->value, r->origin, into)
                : set_variable_in_table(r->name, r->value, r->origin, r->recursive, into);
  if (r->export_state != export_default) copy->export_state = r->export_state;
  if (r->is_private) copy->is_private = true;
}

variable_table& inherited_table(scope_link*& link) {
  if (link == nullptr) link = new scope_link(pattern_buckets);
  return link->table;
}

}  // namespace

bool extra_prereqs_target_variable_seen = false;

variable_record* assign_target_variable(variable_table& own, std::string_view name,
                                        assignment_kind kind, std::string_view value,
                                        variable_origin origin) {
  if (name == ".EXTRA_PREREQS") extra_prereqs_target_variable_seen = true;
  switch (kind) {
    case assignment_kind::recursive:
      return set_variable_in_table(name, value, origin, true, own);
    case assignment_kind::simple:
      return set_variable_in_table(name, value, origin, false, own);
    case assignment_kind::shell:
      return set_variable_in_table(name, value, origin, true, own);
    case assignment_kind::append:
      return append_in_own_table(name, value, origin, own);
    case assignment_kind::conditional:
      if (variable_record* defined = find_in_variable_table(own, name)) return defined;
      if (find_global_variable(name) != nullptr) return nullptr;
      return set_variable_in_table(name, value, origin, true, own);
  }
  return nullptr;
}

variable_table& pattern_variable_table(std::string_view pattern, std::size_t percent) {
  auto found = patterns_by_text.find(std::string(pattern));
  if (found != patterns_by_text.end()) return found->second->table;
  auto entry = std::make_unique<pattern_variables>();
  entry->pattern.assign(pattern);
  entry->matcher = file_name_pattern(entry->pattern, percent);
  pattern_variables* p = entry.get();
  patterns_in_order.push_back(std::move(entry));
  patterns_by_text.emplace(p->pattern, p);
  return p->table;
}

scope_link* inherited_scope_link(const file_record* file) {
  scope_link* link = nullptr;
  for (const auto& p : patterns_in_order) {
    if (!p->matcher.matches(file->name)) continue;
    variable_table& into = inherited_table(link);
    for_each_record(p->table, [&into](const variable_record* r) { inherit_record(into, r); });
  }
  // A target's own assignments are kept by the first entry of its double-colon
  // chain; the later entries take them on top of the patterns.
  const file_record* head = double_colon_head(file);
  if (head != nullptr && head != file && head->variables != nullptr)
    for_each_record(head->variables->table, [&link](const variable_record* r) {
      if (r->origin != origin_automatic) inherit_record(inherited_table(link), r);
    });
  return link;
}

void print_pattern_variables() {
  unsigned count = 0;
  for (const auto& p : patterns_in_order) count += record_count(p->table);
  if (count == 0) return;
  std::fputs("\n# Pattern-specific variable values\n", stdout);
  for (const auto& p : patterns_in_order) {
    if (record_count(p->table) == 0) continue;
    std::printf("\n%s :\n", p->pattern.c_str());
    for_each_record(p->table, [](const variable_record* r) { print_variable_entry(r, "# "); });
  }
  std::printf("\n# %u pattern-specific variable values\n", count);
}

void reset_pattern_variables() {
  patterns_by_text.clear();
  patterns_in_order.clear();
  extra_prereqs_target_variable_seen = false;
}
