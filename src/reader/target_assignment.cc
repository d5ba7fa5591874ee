// Target-variable lines: recognising them before the line is expanded, and
// performing their assignment in each target's own table or in a pattern's.
// Such a line defines no rule, no prerequisite and no default goal, and does
// not make its targets targets of a rule.
#include "reader/target_assignment.h"

#include <string>
#include <vector>

#include "platform/traits.h"
#include "support/text_utils.h"
#include "targets/file.h"
#include "targets/name_list.h"
#include "variables/expand.h"
#include "variables/target_variables.h"

namespace {

bool quoted_at(std::string_view text, std::size_t pos) {
  return backslashes_before(text, pos) % 2 == 1;
}

// Whether a ":" ends the targets, as the rule parser splits them: with drive
// letters only a ":" followed by a blank, the end, ":" or ";".
bool ends_targets(std::string_view text, std::size_t pos) {
  if (quoted_at(text, pos)) return false;
  if (!traits.names_have_drive_letters || pos + 1 == text.size()) return true;
  char next = text[pos + 1];
  return is_blank(next) || next == ':' || next == ';';
}

enum class scan_stop { colon, equals, semicolon, end };

// The first ":" that ends the targets (when colons count), "=" or unquoted
// ";" outside references, from pos on.
scan_stop scan_outside_references(std::string_view text, std::size_t& pos, bool colons) {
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
    if (c == '=') return scan_stop::equals;
    if (c == ';' && !quoted_at(text, pos)) return scan_stop::semicolon;
    if (colons && c == ':' && ends_targets(text, pos)) return scan_stop::colon;
    ++pos;
  }
  return scan_stop::end;
}

// An assignment with a name before its operator.
bool is_named_assignment(std::string_view text, assignment_parts& parts) {
  return split_assignment(text, parts) && !parts.name_text.empty();
}

// Takes a leading prefix word when an assignment with a name follows it.
bool take_prefix(std::string_view& text, std::string_view word) {
  if (text.size() <= word.size() || !text.starts_with(word) || !is_blank(text[word.size()]))
    return false;
  std::string_view rest = text.substr(skip_blanks(text, word.size()));
  assignment_parts parts;
  if (!is_named_assignment(rest, parts)) return false;
  text = rest;
  return true;
}

// The targets of "a b &: NAME = VALUE" are a and b, as for the rule.
std::string_view without_group_mark(std::string_view targets) {
  if (targets.size() < 2 || targets.back() != '&' || quoted_at(targets, targets.size() - 1))
    return targets;
  targets.remove_suffix(1);
  return targets;
}

// The prefix words, in any order, each taken only when an assignment with a
// name follows it.
void take_prefixes(std::string_view& text, target_assignment& parts) {
  for (;;) {
    if (take_prefix(text, "override"))
      parts.overriding = true;
    else if (take_prefix(text, "private"))
      parts.is_private = true;
    else if (take_prefix(text, "export"))
      parts.export_state = export_yes;
    else if (take_prefix(text, "unexport"))
      parts.export_state = export_no;
    else
      return;
  }
}

}  // namespace

bool split_target_assignment(std::string_view line, target_assignment& parts) {
  std::size_t pos = 0;
  if (scan_outside_references(line, pos, true) != scan_stop::colon) return false;
  std::size_t colon = pos++;
  if (pos < line.size() && line[pos] == ':') ++pos;
  std::size_t rest = pos;
  if (scan_outside_references(line, pos, false) != scan_stop::equals) return false;
  std::string_view text = line.substr(skip_blanks(line, rest));
  take_prefixes(text, parts);
  parts.targets = without_group_mark(line.substr(0, colon));
  return split_assignment(text, parts.assignment);
}

bool store_target_assignment(const target_assignment& parts, const char* makefile,
                             unsigned line) {
  std::string text = expand_to_new_string(parts.targets);
  std::size_t cursor = 0;
  std::vector<std::string> targets = expand_name_wildcards(split_name_list(text, cursor, '\0', true));
  if (targets.empty()) return false;
  const assignment_parts& assignment = parts.assignment;
  std::string name = assignment_name(makefile, line, assignment.name_text);
  // A simple value is expanded, and a "!=" command run, once for all the targets.
  std::string value = assignment.kind == assignment_kind::simple
                          ? expand_to_new_string(assignment.value_text)
                      : assignment.kind == assignment_kind::shell
                          ? shell_assignment_value(assignment.value_text)
                          : std::string(assignment.value_text);
  variable_origin origin = parts.overriding ? origin_override : origin_file;
  for (std::string& target : targets) {
    std::size_t percent = scan_unquoted_char(target, "%", false);
    variable_table* table = nullptr;
    if (percent != no_position) {
      table = &pattern_variable_table(target, percent);
    } else {
      file_record* file = find_file_record(target);
      if (file == nullptr) file = enter_file_record(target);
      table = &own_variable_table(file);
    }
    variable_record* record = assign_target_variable(*table, name, assignment.kind, value, origin);
    if (record == nullptr) continue;
    if (parts.export_state != export_default) record->export_state = parts.export_state;
    if (parts.is_private) record->is_private = true;
  }
  return true;
}
