// Command scripts of targets: the automatic variables, starting a target's
// commands through the job runner, and deleting half-made targets, also from
// the fatal-signal handler: that path uses only async-signal-safe calls (stat,
// unlink, write), reads the names of the jobs' targets, which do not change
// while a job runs, and builds its messages without allocating.
#include "execution/commands.h"

#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string_view>
#include <unordered_set>

#include "execution/job.h"
#include "execution/job_pool.h"
#include "platform/platform.h"
#include "support/signal_safe_line.h"
#include "targets/archive.h"
#include "targets/file.h"
#include "targets/rule.h"
#include "update/remake.h"
#include "variables/variable.h"

namespace {

// The member text of "archive(member)", else the whole name.
std::string_view member_part(std::string_view name) {
  if (!is_archive_member_name(name)) return name;
  std::size_t open = name.find('(');
  return name.substr(open + 1, name.size() - open - 2);
}

// Which links a list of dependency names takes: those of .EXTRA_PREREQS
// only among the reasons for remaking, since they count for the time.
enum class name_selection { normal, changed, order_only, reasons };

bool selected(const dep_link* d, name_selection which) {
  switch (which) {
    case name_selection::normal: return !d->extra && !d->order_only;
    case name_selection::changed: return !d->extra && !d->order_only && d->changed;
    case name_selection::order_only: return !d->extra && d->order_only;
    case name_selection::reasons: return !d->order_only && d->changed;
  }
  return false;
}

// The names of the selected links joined by single blanks (member texts for
// archive members, unless whole names are asked for).
std::string joined_dependency_names(const dep_link* deps, name_selection which,
                                    bool whole_names = false) {
  std::string out;
  for (const dep_link* d = deps; d != nullptr; d = d->next) {
    if (!selected(d, which)) continue;
    if (!out.empty()) out += ' ';
    std::string_view name = dep_link_name(d);
    out += whole_names ? name : member_part(name);
  }
  return out;
}

// Why the update engine remakes a target whose commands start now. Its time
// is still the one the engine judged by, and each link's `changed` says
// whether that prerequisite is newer or was remade.
std::string update_reason(const file_record* file) {
  if (file->is_phony) return "phony";
  if (file->cached_mtime == time_missing) return "target does not exist";
  if (double_colon_head(file) != nullptr && file->deps == nullptr)
    return "double-colon rule without prerequisites";
  return joined_dependency_names(file->deps, name_selection::reasons, true);
}

const dep_link* first_normal_dependency(const dep_link* deps) {
  while (deps != nullptr && (deps->order_only || deps->extra)) deps = deps->next;
  return deps;
}

// Hashing that agrees with same_file_name: letters folded when file names
// ignore case, exact otherwise.
struct file_name_hash {
  std::size_t operator()(std::string_view name) const {
    if (!traits.file_names_ignore_case) return std::hash<std::string_view>{}(name);
    std::size_t h = 0;
    for (char c : name) h = h * 131 + static_cast<unsigned char>(c >= 'A' && c <= 'Z' ? c + 32 : c);
    return h;
  }
};
struct file_name_equal {
  bool operator()(std::string_view a, std::string_view b) const { return same_file_name(a, b); }
};

// Drops every later link whose name equals an earlier one: first among the
// normal links, then among the order-only ones, where a name that is also a
// normal prerequisite counts as a normal one and goes too.
void remove_duplicate_dependencies(file_record* file) {
  std::unordered_set<std::string_view, file_name_hash, file_name_equal> seen;
  for (bool order_only : {false, true}) {
    for (dep_link** slot = &file->deps; *slot != nullptr;) {
      dep_link* d = *slot;
      if (d->order_only != order_only || seen.insert(dep_link_name(d)).second) {
        slot = &d->next;
        continue;
      }
      *slot = d->next;
      free_dep_link(d);
    }
  }
}

// Whether a command has written the file since it was considered: its time
// was known then (a time never looked up cannot tell) and the file is now a
// regular file with another time. One status query and nothing allocated, so
// the signal handler uses it too.
bool written_since_considered(const file_record* file) {
  if (file->cached_mtime == time_unknown) return false;
  file_status status = platform().stat_file(file->name);
  return status.exists && status.is_regular && status.mtime != file->cached_mtime;
}

void define_automatic(const char* name, std::string_view value, file_record* file) {
  set_variable_for_file(name, value, origin_automatic, false, file);
}

}  // namespace

void set_automatic_variables(file_record* file) {
  std::string at = file->name;
  std::string percent;
  bool member = is_archive_member_name(file->name);
  if (member) split_archive_member_name(file->name, &at, &percent);
  if (!file->stem) file->stem = suffix_stem(file->name);

  const dep_link* first = first_normal_dependency(file->deps);
  std::string less = first != nullptr ? dep_link_name(first).str() : std::string();
  if (dot_default_file != nullptr && file->commands != nullptr &&
      file->commands == dot_default_file->commands)
    less = at;
  define_automatic("<", less, file);
  define_automatic("*", *file->stem, file);
  define_automatic("@", at, file);
  define_automatic("%", percent, file);
  define_automatic("+", joined_dependency_names(file->deps, name_selection::normal), file);
  remove_duplicate_dependencies(file);
  define_automatic("^", joined_dependency_names(file->deps, name_selection::normal), file);
  define_automatic("?", joined_dependency_names(file->deps, name_selection::changed), file);
  define_automatic("|", joined_dependency_names(file->deps, name_selection::order_only), file);
}

void run_target_commands(file_record* file) {
  std::string_view text = file->commands != nullptr ? std::string_view(file->commands->text) : "";
  std::size_t start = text.find_first_not_of(" \t\n\v\f\r-@");
  if (start == std::string_view::npos) {
    file->update_status = 0;
    finish_target(file);
    return;
  }
  init_file_scopes(file);
  set_automatic_variables(file);
  launch_target_job(file);
}

std::string update_reason_line(const file_record* file) {
  const makefile_position& where = file->commands->position;
  std::string line = where.name != nullptr
                         ? std::string(where.name) + ":" + std::to_string(where.line) + ": "
                         : message_prefix();
  return line + "update target `" + file->name.str() + "' due to: " + update_reason(file);
}

void remove_target_file(file_record* file, const char* on_behalf_of) {
  if (file->is_precious || file->is_phony) return;
  if (is_archive_member_name(file->name)) {
    if (archive_member_mtime(file->name) == file->cached_mtime) return;
    if (on_behalf_of != nullptr)
      report_error("*** [%s] Archive member `%s' may be bogus; not deleted", on_behalf_of,
                   file->name.c_str());
    else
      report_error("*** Archive member `%s' may be bogus; not deleted", file->name.c_str());
    return;
  }
  if (!written_since_considered(file)) return;
  if (on_behalf_of != nullptr)
    report_error("*** [%s] Deleting file `%s'", on_behalf_of, file->name.c_str());
  else
    report_error("*** Deleting file `%s'", file->name.c_str());
  if (platform().unlink_file(file->name) != 0 && errno != ENOENT)
    report_system_error("unlink: ", file->name.c_str());
}

void remove_job_targets(child_job* job) {
  if (job->targets_deleted) return;
  remove_target_file(job->file, nullptr);
  for (dep_link* s = sibling_targets(job->file); s != nullptr; s = s->next)
    if (s->file != nullptr) remove_target_file(final_record(s->file), job->file->name.c_str());
  job->targets_deleted = true;
}

// --- Deleting targets on a fatal signal (async-signal-safe only) -------------------

namespace {

// remove_target_file with system calls only; archive members are left alone
// without reading the archive.
void remove_target_file_now(const file_record* file, const char* on_behalf_of) {
  if (file->is_precious || file->is_phony) return;
  const std::string& name = file->name;
  if (!name.empty() && name.back() == ')' && name.find('(') != std::string::npos) return;
  if (!written_since_considered(file)) return;
  signal_safe_line message;
  message.add_prefix();
  message.add("*** ");
  if (on_behalf_of != nullptr) {
    message.add("[");
    message.add(on_behalf_of);
    message.add("] ");
  }
  message.add("Deleting file `");
  message.add(name);
  message.add("'");
  message.write_line();
  if (platform().unlink_file(name) != 0 && errno != ENOENT) write_unlink_failure(name, errno);
}

}  // namespace

void remove_job_targets_on_signal(child_job* job) {
  if (job->targets_deleted) return;
  remove_target_file_now(job->file, nullptr);
  for (const dep_link* s = sibling_targets(job->file); s != nullptr; s = s->next) {
    if (s->file != nullptr) remove_target_file_now(final_record(s->file), job->file->name.c_str());
  }
  job->targets_deleted = true;
}
