// The prerequisites .EXTRA_PREREQS gives targets: expanded for each target
// the first time it is considered with commands, marked as extra so that the
// automatic variables and the listing pass them over.
#include "targets/extra_prereqs.h"

#include <string>
#include <vector>

#include "targets/file.h"
#include "targets/name_list.h"
#include "variables/expand.h"
#include "variables/target_variables.h"
#include "variables/variable.h"

namespace {

constexpr const char* variable_name = ".EXTRA_PREREQS";
constexpr const char* reference = "$(.EXTRA_PREREQS)";

bool in_use = false;

bool already_a_prerequisite(const file_record* file, const file_record* dep) {
  for (const dep_link* d = file->deps; d != nullptr; d = d->next)
    if (d->file == dep || (d->file == nullptr && d->name == dep->name)) return true;
  return false;
}

// The names the variable gives the file, wildcards expanded.
std::vector<std::string> extra_names(file_record* file) {
  init_file_scopes(file);
  std::string text = expand_to_new_string(reference, file);
  release_file_scope(file);
  std::size_t cursor = 0;
  return expand_name_wildcards(split_name_list(text, cursor, '\0', true));
}

void append_link(file_record* file, file_record* dep) {
  dep_link** tail = &file->deps;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = new_dep_link(stored_name(), dep);
  (*tail)->extra = true;
}

}  // namespace

void prepare_extra_prerequisites() {
  in_use = extra_prereqs_target_variable_seen || find_global_variable(variable_name) != nullptr;
}

void add_extra_prerequisites(file_record* file) {
  if (!in_use || file->extra_prereqs_added || file->commands == nullptr) return;
  file->extra_prereqs_added = true;
  for (const std::string& name : extra_names(file)) {
    file_record* dep = find_file_record(name);
    if (dep == nullptr) dep = enter_file_record(name);
    dep = final_record(dep);
    if (dep == file || dep->in_progress || already_a_prerequisite(file, dep)) continue;
    append_link(file, dep);
  }
}

void reset_extra_prerequisites() { in_use = false; }
