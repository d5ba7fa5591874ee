// Start-up variables and the environment handed to child processes: the
// import of the program's environment, the definitions made before any
// makefile is read, and the export rule that picks what a child receives.
#include "variables/startup.h"

#include <string_view>

#include "platform/platform.h"
#include "support/diagnostics.h"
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

// The words of .FEATURES, one for each feature of the later language that
// makefiles test for before they use it; a word is listed once its feature
// works.
constexpr std::string_view feature_words[] = {
    "target-specific", "order-only",     "second-expansion", "else-if",
    "undefine",        "oneshell",       "archives",         "grouped-target",
    "extra-prereqs",   "notintermediate", "output-sync",     "jobserver",
    "jobserver-fifo",
};

void define_features() {
  std::string words;
  for (std::string_view word : feature_words) {
    if (!words.empty()) words.push_back(' ');
    words.append(word);
  }
  set_variable(".FEATURES", words, origin_default, false);
}

// .VARIABLES gets its value when it is looked up; a definition from the
// command line keeps the value given there.
void define_variable_names() {
  variable_record* names = set_variable(".VARIABLES", "", origin_default, false);
  if (names->origin == origin_default) names->lists_variable_names = true;
}

void define_shell() {
  // The environment's SHELL names the user's interactive shell, so it was not
  // imported; MAKESHELL names the shell for makefiles.
  if (const variable_record* makeshell = find_variable("MAKESHELL"))
    set_variable("SHELL", makeshell->value, origin_env_override, false);
  variable_record* shell = set_variable("SHELL", "/bin/sh", origin_default, false);
  shell->export_state = export_yes;
  // What the shell gets before each command text; while it holds this value
  // a line without shell syntax runs directly.
  set_variable(".SHELLFLAGS", "-c", origin_default, false);
}

bool is_identifier(std::string_view name) {
  auto letter = [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_'; };
  if (name.empty() || !letter(name[0])) return false;
  for (char c : name)
    if (!letter(c) && !(c >= '0' && c <= '9')) return false;
  return true;
}

bool passes_export_rule(const variable_record* v, export_state_value state) {
  switch (state) {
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

bool is_makelevel(std::string_view name) {
  return name.size() == 9 && same_file_name(name, "MAKELEVEL");
}

// A target's or pattern's variable (in a table further in than the global
// one) is passed as the global variable of its name would be unless its own
// line exported it, and not at all when that global variable wins over it.
bool is_passed(const variable_record* v, const scope_link* link) {
  if (is_makelevel(v->name)) return false;
  if (link == &global_scope || v->origin == origin_automatic)
    return passes_export_rule(v, v->export_state);
  if (yields_to_global(v, link)) return false;
  const variable_record* global = find_global_variable(v->name);
  export_state_value state = v->export_state;
  if (state == export_default && global != nullptr) state = global->export_state;
  return passes_export_rule(v, state);
}

// A target's or pattern's variable whose line said "unexport": the child
// gets no variable of its name, whatever the tables further out hold, unless
// the global variable wins over it.
bool is_withheld(const variable_record* v, const scope_link* link) {
  return link != &global_scope && v->origin != origin_automatic &&
         v->export_state == export_no && !yields_to_global(v, link);
}

// Whether a variable decides what the child gets for its name: it is passed,
// or withheld.
bool decides_name(const variable_record* v, const scope_link* link) {
  return is_passed(v, link) || is_withheld(v, link);
}

// A variable chosen for the child (or withheld from it), and the link of the
// chain that holds it.
struct chosen_variable {
  variable_record* variable;
  const scope_link* where;
  bool withheld = false;
};

// Whether a variable that decides its name in a table further in along the
// chain (whose first link sees its private variables) has the same name: the
// innermost one wins. Those are the first `inner` of the
// chosen ones; usually none or a few, compared in turn; many are looked up by
// name in the tables further in, which are small (a file's own, a pattern's),
// and since the name hash folds case one bucket of each holds every
// candidate.
bool taken_further_in(const scope_link* chain, const scope_link* link, const variable_record* v,
                      const std::vector<chosen_variable>& chosen, std::size_t inner) {
  constexpr std::size_t compared_in_turn = 8;
  if (inner <= compared_in_turn) {
    for (std::size_t i = 0; i < inner; ++i)
      if (same_file_name(chosen[i].variable->name, v->name)) return true;
    return false;
  }
  std::uint32_t hash = name_hash(v->name);
  for (const scope_link* in = first_searched_link(chain); in != link;
       in = first_searched_link(in->next)) {
    const auto& buckets = in->table.buckets;
    for (const variable_record* r = buckets[hash % buckets.size()]; r != nullptr; r = r->hash_next)
      if (same_file_name(r->name, v->name) && !hidden_private(r, in, chain) &&
          decides_name(r, in))
        return true;
  }
  return false;
}

// Names within one table differ exactly; only when file names ignore case
// can an earlier record of the same bucket carry the same name.
bool taken_earlier_in_bucket(const variable_record* head, const variable_record* v,
                             const scope_link* link) {
  if (!traits.file_names_ignore_case) return false;
  for (const variable_record* r = head; r != v; r = r->hash_next)
    if (same_file_name(r->name, v->name) && decides_name(r, link)) return true;
  return false;
}

void choose_from_table(const scope_link* chain, const scope_link* link,
                       std::vector<chosen_variable>& chosen) {
  std::size_t inner = chosen.size();
  for (variable_record* head : link->table.buckets) {
    for (variable_record* v = head; v != nullptr; v = v->hash_next) {
      if (hidden_private(v, link, chain)) continue;
      bool passed = is_passed(v, link);
      if (!passed && !is_withheld(v, link)) continue;
      if (taken_earlier_in_bucket(head, v, link)) continue;
      if (taken_further_in(chain, link, v, chosen, inner)) continue;
      chosen.push_back({v, link, !passed});
    }
  }
}

// NAME=value, with the value expanded now unless it is passed as stored.
std::string environment_entry(const chosen_variable& chosen) {
  variable_record* v = chosen.variable;
  bool verbatim = passes_verbatim(v) && !v->append;
  std::string expanded;
  if (!verbatim) append_variable_value(expanded, v, chosen.where);
  const std::string& value = verbatim ? v->value : expanded;
  std::string entry;
  entry.reserve(v->name.size() + 1 + value.size());
  entry.append(v->name).append(1, '=').append(value);
  return entry;
}

// How many variables the last child received: the next one will get about
// as many, so the list is sized once.
std::size_t chosen_capacity_hint = 64;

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
  define_features();
  define_variable_names();
  define_shell();
  set_variable("MAKEFILES", "", origin_default, false)->export_state = export_if_set;
  for (const part_variable& part : part_variables)
    set_variable(part.name, part.value, origin_automatic, true);
}

std::vector<std::string> build_child_environment(file_record* file) {
  scope_link* chain = file != nullptr && file->variables != nullptr ? file->variables
                                                                    : current_scope;
  // Pushed scopes (foreach, call, let) hold only automatic variables, which
  // no child gets: the walk starts below them.
  const scope_link* walked = first_unpushed_link(chain);
  // Chosen first, expanded afterwards: an expansion may not disturb the walk.
  std::vector<chosen_variable> chosen;
  chosen.reserve(chosen_capacity_hint);
  for (const scope_link* link = first_searched_link(walked); link != nullptr;
       link = first_searched_link(link->next))
    if (link == &global_scope || !link->table.only_automatic)
      choose_from_table(walked, link, chosen);
  if (chosen.size() > chosen_capacity_hint) chosen_capacity_hint = chosen.size();
  // Values are expanded in the chain in force, except that where the file's
  // chain holds target or pattern variables they are expanded in that chain,
  // so that an exported variable sees them.
  scope_link* saved_scope = current_scope;
  if (chain != current_scope && first_searched_link(chain) != &global_scope) current_scope = chain;
  std::vector<std::string> environment;
  environment.reserve(chosen.size() + 2);
  for (const chosen_variable& c : chosen)
    if (!c.withheld) environment.push_back(environment_entry(c));
  current_scope = saved_scope;
  environment.push_back("MAKELEVEL=" + std::to_string(sub_make_level()));
  return environment;
}
