// Start-up variables and the environment handed to child processes: the
// import of the program's environment, the definitions made before any
// makefile is read, and the export rule that picks what a child receives.
#include "variables/startup.h"

#include <string_view>
#include <unordered_set>

#include "driver/diagnostics.h"
#include "execution/platform.h"
#include "targets/file.h"
#include "variables/expand.h"
#include "variables/variable.h"

bool export_everything = false;
const char* const make_version_text = MAKE_VERSION_TEXT;

namespace {

// The directory and file parts of the automatic variables.
struct part_variable {
  const char* name;
  const char* value;
};
constexpr part_variable part_variables[] = {
    {"@D", "$(patsubst %/,%,$(dir $@))"}, {"%D", "$(patsubst %/,%,$(dir $%))"},
    {"*D", "$(patsubst %/,%,$(dir $*))"}, {"<D", "$(patsubst %/,%,$(dir $<))"},
    {"?D", "$(patsubst %/,%,$(dir $?))"}, {"^D", "$(patsubst %/,%,$(dir $^))"},
    {"+D", "$(patsubst %/,%,$(dir $+))"}, {"@F", "$(notdir $@)"},
    {"%F", "$(notdir $%)"},               {"*F", "$(notdir $*)"},
    {"<F", "$(notdir $<)"},               {"?F", "$(notdir $?)"},
    {"^F", "$(notdir $^)"},               {"+F", "$(notdir $+)"},
};

void define_shell() {
  // The environment's SHELL names the user's interactive shell, so it was not
  // imported; MAKESHELL names the shell for makefiles.
  if (const variable_record* makeshell = find_variable("MAKESHELL"))
    set_variable("SHELL", makeshell->value, origin_env_override, false);
  variable_record* shell = set_variable("SHELL", "/bin/sh", origin_default, false);
  shell->export_state = export_yes;
}

bool is_identifier(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

bool passes_export_rule(const variable_record* v) {
  switch (v->export_state) {
    case export_yes: return true;
    case export_no: return false;
    case export_if_set: return v->origin != origin_default;
    case export_default: break;
  }
  if (v->origin == origin_default || v->origin == origin_automatic) return false;
  bool from_outside = v->origin == origin_environment || v->origin == origin_env_override ||
                      v->origin == origin_command_line;
  if (!export_everything && !from_outside) return false;
  return is_identifier(v->name);
}

// Whether the child gets the stored text rather than its expansion.
bool passes_verbatim(const variable_record* v) {
  return !v->recursive || v->origin == origin_environment || v->origin == origin_env_override;
}

}  // namespace

void import_environment(char** envp) {
  for (char** entry = envp; entry != nullptr && *entry != nullptr; ++entry) {
    std::string_view text = *entry;
    std::size_t equals = text.find('=');
    if (equals == std::string_view::npos) continue;
    std::string_view name = text.substr(0, equals);
    if (name == "SHELL") continue;
    set_variable(name, text.substr(equals + 1), origin_environment, true)->export_state =
        export_yes;
  }
}

void define_startup_variables() {
  set_variable("MAKELEVEL", std::to_string(make_level), origin_environment, false);
  set_variable("MAKE_VERSION", make_version_text, origin_default, false);
  define_shell();
  set_variable("MAKEFILES", "", origin_default, false)->export_state = export_if_set;
  for (const part_variable& part : part_variables)
    set_variable(part.name, part.value, origin_automatic, true);
}

std::vector<std::string> build_child_environment(file_record* file) {
  scope_link* chain = file != nullptr && file->variables != nullptr ? file->variables
                                                                    : current_scope;
  // Chosen first, expanded afterwards: an expansion may not disturb the walk.
  std::vector<variable_record*> chosen;
  std::unordered_set<std::string_view, file_name_hash, file_name_equal> taken;
  for (scope_link* link = chain; link != nullptr; link = link->next) {
    for (variable_record* head : link->table.buckets) {
      for (variable_record* v = head; v != nullptr; v = v->hash_next) {
        if (same_file_name(v->name, "MAKELEVEL") || !passes_export_rule(v)) continue;
        if (taken.insert(v->name).second) chosen.push_back(v);
      }
    }
  }
  std::vector<std::string> environment;
  environment.reserve(chosen.size() + 2);
  for (variable_record* v : chosen) {
    std::string entry = v->name;
    entry += '=';
    if (passes_verbatim(v))
      entry += v->value;
    else
      entry += expand_recursive_value(v);
    environment.push_back(std::move(entry));
  }
  environment.push_back("MAKELEVEL=" + std::to_string(make_level + 1));
  return environment;
}
