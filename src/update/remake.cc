// The update engine: walks the goals' dependency graphs depth first, compares
// modification times, decides which targets are out of date and hands them to
// the command layer. Commands run as child processes, so a target whose
// commands (or whose dependencies' commands) still run is left in place and
// reconsidered in a later pass, after the job runner has reaped a process.
//
// Staying linear: walked literally, every pass would walk each waiting
// target's dependencies again, so a parallel build of N targets, or a chain
// N levels deep, would cost N² visits. Instead a waiting target counts the
// dependencies it waits for and is walked again only when the last of them
// has finished (see "Waiting targets" below); a visit in between answers at
// once. Under -j 1 every job ends within its pass, so nothing ever waits and
// the order and trace are exactly those of the plain walk.
#include "update/remake.h"

#include <cstdarg>
#include <cstdio>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "support/text_utils.h"
#include "targets/archive.h"
#include "targets/command_block.h"
#include "targets/extra_prereqs.h"
#include "targets/implicit.h"
#include "targets/mtime.h"
#include "targets/second_expansion.h"
#include "targets/time_prefetch.h"

namespace {

job_runner* installed_runner = nullptr;

// The job runner installed at start-up; the engine is never run without one.
job_runner& runner() { return *installed_runner; }

// One line of the -d trace, indented by the depth of the walk.
void print_debug_line(unsigned depth, const char* format, ...) __attribute__((format(printf, 2, 3)));
void print_debug_line(unsigned depth, const char* format, ...) {
  print_indent(depth);
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

// The trace line, when -d asks for the trace: the switch is tested here, in
// line, because the walk passes a dozen of these for each file.
template <typename... Args> void debug_line(unsigned depth, const char* format, Args... args) {
  if (switches.debug) [[unlikely]]
    print_debug_line(depth, format, args...);
}

// Statuses of several files combined: a failure (2) wins over "needs
// remaking" (1), which wins over success (0).
int combine_status(int a, int b) {
  if (a == 2 || b == 2) return 2;
  return a | b;
}

[[noreturn]] void internal_error(const char* what) { report_fatal("Assertion failed: %s", what); }

file_record* chain_head(file_record* file) {
  return double_colon_head(file) != nullptr ? double_colon_head(file) : file;
}

// The cached time, looked up when not known yet.
file_time time_of(file_record* file, bool search) {
  return file->cached_mtime != time_unknown ? file->cached_mtime : target_mtime(file, search);
}

// Whether the target is older than the dependency's time.
bool is_older(target_time target, file_time dep_time, const file_record* dep) {
  return time_is_older(target.time, dep_time, target.whole_seconds || has_member_date(dep));
}

// The final record a dependency link leads to; the link is redirected to it.
file_record* link_file(dep_link* link) {
  if (link->file == nullptr) {
    link->file = find_file_record(link->name);
    if (link->file == nullptr) link->file = enter_file_record(link->name);
  }
  link->file = final_record(link->file);
  return link->file;
}

// Some entry of the file's double-colon chain was remade in this run.
bool chain_remade(file_record* file) {
  for (file_record* f = chain_head(file); f != nullptr; f = next_double_colon(f)) {
    if (f->is_remade) return true;
    if (double_colon_head(f) == nullptr) break;
  }
  return false;
}

// Some entry of the file's double-colon chain is running or waiting.
bool chain_running(file_record* file) {
  for (file_record* f = chain_head(file); f != nullptr; f = next_double_colon(f)) {
    if (f->command_state == cs_running || f->command_state == cs_awaiting_deps) return true;
    if (double_colon_head(f) == nullptr) break;
  }
  return false;
}

// Waiting targets. A target whose dependencies are still being made
// (cs_awaiting_deps) is registered as a waiter on each of them that runs or
// waits itself; it is walked again only when the last of them has finished,
// from the list of woken targets, at the depth its walk had. Until then a
// visit answers at once that its dependencies are being made.
struct waiting_target {
  unsigned depth = 0;
  dep_link* goal = nullptr;  // lines started when it is woken count for this goal
  unsigned unfinished = 0;   // registered dependencies that have not finished
  unsigned generation = 0;   // registrations of an earlier wait are ignored
};

struct waiter_entry {
  file_record* target;
  unsigned generation;
};

std::unordered_map<const file_record*, waiting_target> waiting;
std::unordered_map<const file_record*, std::vector<waiter_entry>> waiters_of;
std::vector<file_record*> woken;
// The goal whose walk is going on (or whose woken target is reconsidered).
dep_link* current_goal = nullptr;

// The target waits for dependencies that have not finished since it last
// registered, so walking it again would find the same.
bool still_waiting(const file_record* file) {
  if (waiting.empty()) return false;
  auto found = waiting.find(file);
  return found != waiting.end() && found->second.unfinished > 0;
}

void add_waiter(file_record* target, waiting_target& wait, file_record* awaited) {
  waiters_of[awaited].push_back({target, wait.generation});
  ++wait.unfinished;
}

// Registers the target on every entry of the dependency's chain that runs or
// waits. An entry marked waiting without a walk of its own (an intermediate
// file standing in for its dependencies, or a sibling target) is passed
// through to its own dependencies.
void add_waits(file_record* target, waiting_target& wait, file_record* dep,
               std::unordered_set<const file_record*>& passed) {
  for (file_record* f = chain_head(dep); f != nullptr; f = next_double_colon(f)) {
    if (f->command_state == cs_running || (f->command_state == cs_awaiting_deps && waiting.contains(f)))
      add_waiter(target, wait, f);
    else if (f->command_state == cs_awaiting_deps && passed.insert(f).second)
      for (dep_link* d = f->deps; d != nullptr; d = d->next)
        if (d->file != nullptr) add_waits(target, wait, final_record(d->file), passed);
    if (double_colon_head(f) == nullptr) break;
  }
}

void wait_for_dependencies(file_record* file, unsigned depth) {
  waiting_target& wait = waiting[file];
  wait.depth = depth;
  wait.goal = current_goal;
  wait.unfinished = 0;
  ++wait.generation;
  std::unordered_set<const file_record*> passed;
  for (dep_link* d = file->deps; d != nullptr; d = d->next)
    if (d->file != nullptr) add_waits(file, wait, final_record(d->file), passed);
  // Everything awaited finished while the walk went on: look again soon.
  if (wait.unfinished == 0) woken.push_back(file);
}

void forget_wait(const file_record* file) {
  if (!waiting.empty()) waiting.erase(file);
}

// A file has finished: the targets waiting for it count down, and those with
// nothing left to wait for are woken.
void wake_waiters(const file_record* file) {
  if (waiters_of.empty()) return;
  auto found = waiters_of.find(file);
  if (found == waiters_of.end()) return;
  std::vector<waiter_entry> entries = std::move(found->second);
  waiters_of.erase(found);
  for (const waiter_entry& entry : entries) {
    auto wait = waiting.find(entry.target);
    if (wait == waiting.end() || wait->second.generation != entry.generation) continue;
    if (wait->second.unfinished > 0 && --wait->second.unfinished == 0) woken.push_back(entry.target);
  }
}

// Walks the woken targets again, at their own depth, counting the lines they
// start for the goal they belong to. Targets woken meanwhile are walked too.
void reconsider_woken_targets() {
  while (!woken.empty()) {
    std::vector<file_record*> batch = std::move(woken);
    woken.clear();
    for (file_record* file : batch) {
      auto found = waiting.find(file);
      if (found == waiting.end() || found->second.unfinished != 0 ||
          file->command_state != cs_awaiting_deps)
        continue;
      waiting_target wait = found->second;
      dep_link* outer_goal = current_goal;
      current_goal = wait.goal;
      int started = runner().lines_started();
      consider_target(file, wait.depth);
      if (wait.goal != nullptr) wait.goal->changed += runner().lines_started() - started;
      current_goal = outer_goal;
    }
  }
}

void forget_all_waits() {
  waiting.clear();
  waiters_of.clear();
  woken.clear();
  current_goal = nullptr;
}

// What the dependency loops found.
struct dep_scan {
  int status = 0;
  bool must_remake = false;
  bool deps_running = false;
  bool deps_remade = false;
};

// Whether the link at the slot is gone after the walk beneath it: a walk
// that came round to this same target further down (through another entry
// of its double-colon chain) has dropped it as circular, and freed it.
bool dropped_beneath(dep_link* const* slot, const dep_link* link) { return *slot != link; }

// Whether the link leads to a target being considered further up, perhaps
// only since a search found it under a name merged into such a target.
// Following it would go round in a circle, so it leaves the list.
bool dropped_as_circular(const file_record* file, dep_link** slot) {
  dep_link* d = *slot;
  const file_record* dep = link_file(d);
  if (!dep->in_progress) return false;
  report_error("Circular %s <- %s dependency dropped.", file->name.c_str(), dep->name.c_str());
  *slot = d->next;
  free_dep_link(d);
  return true;
}

// A ".WAIT" before the link holds it and the links after it back while a
// dependency before it is still being made.
bool held_back(const dep_link* d, bool deps_running) { return d->wait_before && deps_running; }

// First loop: every dependency is brought up to date (or started).
void scan_dependencies(file_record* file, unsigned depth, target_time this_time, dep_scan& scan) {
  for (dep_link** slot = &file->deps; *slot != nullptr;) {
    dep_link* d = *slot;
    if (held_back(d, scan.deps_running)) break;
    file_time before = time_of(link_file(d), true);
    if (dropped_as_circular(file, slot)) continue;
    file_record* dep = link_file(d);
    dep->needed_by = file;
    // An order-only prerequisite is brought up to date, but what it does
    // never makes the target out of date.
    bool order_only_remake = false;
    bool* must_remake = d->order_only ? &order_only_remake : &scan.must_remake;
    scan.status = combine_status(scan.status, check_dependency(dep, depth, this_time, must_remake));
    if (dropped_beneath(slot, d) || dropped_as_circular(file, slot)) continue;
    dep = link_file(d);
    if (chain_running(dep)) scan.deps_running = true;
    if (chain_remade(dep)) scan.deps_remade = true;
    if (scan.status != 0 && !switches.keep_going) break;
    if (!scan.deps_running) d->changed = !d->order_only && time_of(dep, true) != before;
    slot = &d->next;
  }
}

// Second loop, for a target that must be remade: its intermediate files.
void scan_intermediates(file_record* file, unsigned depth, dep_scan& scan) {
  for (dep_link** slot = &file->deps; *slot != nullptr;) {
    dep_link* d = *slot;
    if (held_back(d, scan.deps_running)) break;
    file_record* dep = link_file(d);
    if (!dep->is_intermediate) {
      slot = &d->next;
      continue;
    }
    file_time before = time_of(dep, true);
    if (dropped_as_circular(file, slot)) continue;
    dep = link_file(d);
    dep->needed_by = file;
    scan.status = combine_status(scan.status, update_target(dep, depth));
    if (dropped_beneath(slot, d) || dropped_as_circular(file, slot)) continue;
    dep = link_file(d);
    if (chain_running(dep)) scan.deps_running = true;
    if (chain_remade(dep)) scan.deps_remade = true;
    if (scan.status != 0 && !switches.keep_going) break;
    if (!scan.deps_running)
      d->changed = !d->order_only &&
                   ((file->is_phony && file->commands != nullptr) || time_of(dep, true) != before);
    slot = &d->next;
  }
}

// Steps before the walk: an implicit rule, else the .DEFAULT commands.
void find_commands(file_record* file, unsigned depth) {
  if (!file->is_phony && file->commands == nullptr && !file->implicit_searched) {
    bool found = find_implicit_rule(file, depth);
    debug_line(depth, found ? "Found an implicit rule for `%s'.\n" : "No implicit rule found for `%s'.\n",
               file->name.c_str());
    file->implicit_searched = true;
  }
  if (file->commands == nullptr && !file->is_target && dot_default_file != nullptr &&
      dot_default_file->commands != nullptr) {
    debug_line(depth, "Using default commands for `%s'.\n", file->name.c_str());
    file->commands = dot_default_file->commands;
  }
}

// A dependency failed: the target is finished without running its commands.
int give_up(file_record* file, unsigned depth, int status) {
  file->update_status = static_cast<std::int8_t>(status);
  finish_target(file);
  debug_line(depth, "Giving up on target file `%s'.\n", file->name.c_str());
  if (depth == 0 && switches.keep_going && !switches.just_print && !switches.question)
    report_error("Target `%s' not remade because of errors.", file->name.c_str());
  return status;
}

// Third loop: compares every dependency's time with the target's; returns
// whether some dependency changed while it was updated.
bool compare_dependencies(file_record* file, unsigned depth, target_time this_time, bool noexist,
                          bool* must_remake) {
  bool deps_changed = false;
  for (dep_link* d = file->deps; d != nullptr; d = d->next) {
    if (d->order_only) continue;
    file_record* dep = link_file(d);
    file_time dep_time = time_of(dep, true);
    dep = link_file(d);
    if (dep_time == time_missing && !dep->is_intermediate) *must_remake = true;
    if (d->changed) deps_changed = true;
    if (noexist || is_older(this_time, dep_time, dep)) d->changed = 1;
    if (noexist) continue;
    if (dep_time == time_missing)
      debug_line(depth, "Dependency `%s' does not exist.\n", dep->name.c_str());
    else
      debug_line(depth, "Dependency `%s' is %s than dependent `%s'.\n", dep->name.c_str(),
                 d->changed ? "newer" : "older", file->name.c_str());
  }
  return deps_changed;
}

// The file is known from now on by the name found on a search path, this
// entry of its double-colon chain and the later ones.
void take_search_path_name(file_record* file) {
  if (same_file_name(file->name, filed_name(file))) return;
  for (file_record* f = file; f != nullptr; f = next_double_colon(f)) show_filed_name(f);
}

// The file is up to date; it keeps the name found on a search path.
int keep_target(file_record* file, unsigned depth) {
  if (switches.debug) {
    print_indent(depth);
    std::printf("No need to remake target `%s'", file->name.c_str());
    if (!same_file_name(file->name, filed_name(file)))
      std::printf("; using VPATH name `%s'", filed_name(file).c_str());
    std::fputs(".\n", stdout);
    std::fflush(stdout);
  }
  finish_target(file);
  take_search_path_name(file);
  return 0;
}

// The file must be remade: its commands start (or it is settled at once).
int remake_now(file_record* file, unsigned depth) {
  debug_line(depth, "Must remake target `%s'.\n", file->name.c_str());
  if (!same_file_name(file->name, filed_name(file))) {
    debug_line(depth, "  Ignoring VPATH name `%s'.\n", filed_name(file).c_str());
    file->vpath_ignored = true;
  }
  remake_target(file);
  if (file->command_state != cs_finished) {
    debug_line(depth, "Commands of `%s' are being run.\n", file->name.c_str());
    return 0;
  }
  switch (file->update_status) {
    case 2: debug_line(depth, "Failed to remake target file `%s'.\n", file->name.c_str()); break;
    case 0: debug_line(depth, "Successfully remade target file `%s'.\n", file->name.c_str()); break;
    case 1: debug_line(depth, "Target file `%s' needs remade under -q.\n", file->name.c_str()); break;
    default: internal_error("update_status outside 0..2 after remaking");
  }
  file->is_updated = true;
  return file->update_status;
}

// Steps after the walk: whether the target is remade at all.
bool decide_remake(file_record* file, unsigned depth, bool must_remake, bool noexist,
                   bool deps_changed) {
  if (double_colon_head(file) != nullptr && file->deps == nullptr) {
    must_remake = true;
    debug_line(depth, "Target `%s' is double-colon and has no dependencies.\n", file->name.c_str());
  } else if (!noexist && file->is_target && !deps_changed && file->commands == nullptr) {
    must_remake = false;
    debug_line(depth, "No commands for `%s' and no dependencies actually changed.\n",
               file->name.c_str());
  }
  return must_remake;
}

// A file that ran no commands of its own, whose prerequisites were remade, is
// remade by theirs: they may have written it (a sub-make rewrites the
// library that a rule without commands names), so its time is looked up
// again when next needed (under -n and -q, where nothing was written, it
// counts as new), and the targets that depend on it learn that it was remade.
// Nothing made it under its own name, so it keeps a name found on a search
// path, as a file that needs no remaking does.
void take_remade_prerequisites(file_record* file) {
  if (file->is_remade || file->command_state != cs_finished || file->update_status != 0) return;
  file->is_remade = true;
  if (file->is_phony) return;
  file->vpath_ignored = false;
  take_search_path_name(file);
  store_chain_time(file, switches.just_print || switches.question ? time_new : time_unknown);
}

// The switches that remaking makefiles changes, saved for restoring.
struct saved_switches {
  int touch;
  int question;
  int just_print;
  unsigned max_jobs;
  bool jobs_from_pool;
};

void restore_switches(const saved_switches& saved) {
  switches.touch = saved.touch;
  switches.question = saved.question;
  switches.just_print = saved.just_print;
}

// Prints why nothing happened for a goal that needed no work.
void report_goal_done(const dep_link* goal) {
  const file_record* file = goal->file;
  if (file->update_status != 0 || goal->changed != 0 || switches.silent || switches.question) return;
  if (file->is_phony || file->commands == nullptr)
    report_message(true, "Nothing to be done for `%s'.", file->name.c_str());
  else
    report_message(true, "`%s' is up to date.", file->name.c_str());
}

// One goal in one pass: each entry of its double-colon chain is updated.
// Returns whether the goal is done; *stop ends the pass.
bool update_goal(dep_link* goal, bool remaking_makefiles, const saved_switches& saved, int& status,
                 bool& stop) {
  bool any_not_updated = false;
  bool search = !remaking_makefiles;
  for (file_record* f = chain_head(link_file(goal)); f != nullptr && !stop;) {
    file_time before = time_of(f, search);
    f = final_record(f);
    if (remaking_makefiles) {
      restore_switches(saved);
      if (!f->command_line_target) switches.touch = switches.question = switches.just_print = 0;
    }
    int started = runner().lines_started();
    current_goal = goal;
    int r = update_target(f, remaking_makefiles ? 1 : 0);
    f = final_record(f);
    goal->changed += runner().lines_started() - started;
    if ((r != 0 || f->is_updated) && status <= 0) {
      if (f->update_status != 0) {
        status = f->update_status;
        stop = !switches.keep_going && !switches.question && !remaking_makefiles;
      } else if (time_of(f, search) != before) {
        if (!remaking_makefiles || (!switches.just_print && !switches.question)) status = 0;
        if (remaking_makefiles && f->missing_ok) stop = true;
      }
    }
    if (!f->is_updated) any_not_updated = true;
    // Without -k update_target stops at an entry that failed or, under -q,
    // needs remaking: the entries after it are never reached, so the goal
    // is done with it (waiting for them would go on for ever).
    if (f->is_updated && f->update_status > 0 && !switches.keep_going) break;
    f = double_colon_head(f) != nullptr ? next_double_colon(f) : nullptr;
  }
  link_file(goal);
  return stop || !any_not_updated;
}

}  // namespace

int update_goals(dep_link* goals, bool remaking_makefiles) {
  saved_switches saved{switches.touch, switches.question, switches.just_print, switches.max_jobs,
                       switches.jobs_from_pool};
  int status = -1;
  dep_link* pending = copy_dep_links(goals);
  for (dep_link* g = pending; g != nullptr; g = g->next) g->changed = 0;
  // Goals that are done stay allocated until the end: a woken target may
  // still count the lines it starts for one of them.
  dep_link* done = nullptr;
  if (remaking_makefiles) {
    switches.max_jobs = 1;
    switches.jobs_from_pool = false;
  }
  // The goals' walk takes the file times fetched meanwhile (the makefiles
  // are few and remade before anything is fetched).
  if (!remaking_makefiles) prefetch_file_times();
  prepare_extra_prerequisites();
  while (pending != nullptr) {
    runner().start_deferred_jobs();
    runner().reap_jobs(true, false);
    reconsider_woken_targets();
    // With nothing running a wait can only be stale (or belong to a cycle no
    // walk has met yet): this pass walks everything, as the plain walk does.
    if (!runner().jobs_pending()) forget_all_waits();
    for (dep_link** slot = &pending; *slot != nullptr;) {
      dep_link* g = *slot;
      bool stop = false;
      if (!update_goal(g, remaking_makefiles, saved, status, stop)) {
        slot = &g->next;
        continue;
      }
      if (!remaking_makefiles) report_goal_done(g);
      *slot = g->next;
      g->next = done;
      done = g;
      if (stop) break;
    }
    current_goal = nullptr;
    reconsider_woken_targets();
  }
  forget_all_waits();
  forget_prefetched_times();
  free_dep_chain(done);
  if (remaking_makefiles) {
    restore_switches(saved);
    switches.max_jobs = saved.max_jobs;
    switches.jobs_from_pool = saved.jobs_from_pool;
  }
  return status;
}

int update_target(file_record* file, unsigned depth) {
  int status = 0;
  for (file_record* f = chain_head(file); f != nullptr;) {
    file_record* entry = f;
    status = combine_status(status, consider_target(entry, depth));
    f = final_record(entry);
    if (status != 0 && !switches.keep_going) return status;
    // Merged into a target considered further up. (The entry itself may be
    // marked in progress by the caller checking it as a dependency.)
    if (f != entry && f->in_progress) return status;
    switch (f->command_state) {
      case cs_running:
      case cs_awaiting_deps: return 0;
      case cs_finished: break;
      case cs_idle: internal_error("command_state idle after considering a target");
    }
    f = double_colon_head(f) != nullptr ? next_double_colon(f) : nullptr;
  }
  return status;
}

// Layout: the early returns for files already dealt with (and for a target
// still waiting, see the top of the file), then the time and rule look-up,
// the two dependency loops,
// the return for dependencies still being made, the comparison of times, and
// the decision whether to remake.
int consider_target(file_record* file, unsigned depth) {
  debug_line(depth, "Considering target file `%s'.\n", file->name.c_str());
  if (file->is_updated) {
    if (file->update_status > 0) {
      debug_line(depth, "Recently tried and failed to update file `%s'.\n", file->name.c_str());
      return file->update_status;
    }
    debug_line(depth, "File `%s' was considered already.\n", file->name.c_str());
    return 0;
  }
  if (file->command_state == cs_running) {
    debug_line(depth, "Still updating file `%s'.\n", file->name.c_str());
    return 0;
  }
  if (file->command_state == cs_finished) {
    debug_line(depth, "Finished updating file `%s'.\n", file->name.c_str());
    return file->update_status;
  }
  if (file->command_state == cs_awaiting_deps && still_waiting(file)) {
    debug_line(depth, "The dependencies of `%s' are being made.\n", file->name.c_str());
    return 0;
  }
  if (prerequisites_kept_for_second_expansion) expand_kept_prerequisites(file);
  unsigned inner = depth + 1;
  file->in_progress = true;
  file_time this_time = time_of(file, true);
  file->in_progress = false;
  file = final_record(file);
  target_time compared{this_time, has_member_date(file)};
  // The search found the file under a name merged into a target being
  // considered further up: that walk deals with it, and the link that led
  // here is dropped as circular once this returns.
  if (file->in_progress) return 0;
  file->in_progress = true;
  bool noexist = this_time == time_missing;
  if (noexist) debug_line(inner, "File `%s' does not exist.\n", file->name.c_str());
  find_commands(file, inner);
  add_extra_prerequisites(file);

  dep_scan scan;
  scan.must_remake = noexist;
  scan_dependencies(file, inner, compared, scan);
  if (scan.must_remake) scan_intermediates(file, inner, scan);
  file->in_progress = false;
  debug_line(inner, "Finished dependencies of target file `%s'.\n", file->name.c_str());

  if (scan.deps_running) {
    mark_command_state(file, cs_awaiting_deps);
    wait_for_dependencies(file, depth);
    debug_line(depth, "The dependencies of `%s' are being made.\n", file->name.c_str());
    return 0;
  }
  forget_wait(file);
  if (scan.status != 0) return give_up(file, depth, scan.status);
  if (file->command_state == cs_awaiting_deps) mark_command_state(file, cs_idle);
  bool deps_changed = compare_dependencies(file, inner, compared, noexist, &scan.must_remake);
  bool remake = decide_remake(file, depth, scan.must_remake, noexist, deps_changed);
  int status = remake ? remake_now(file, depth) : keep_target(file, depth);
  // A target with commands that stays as it is was not remade.
  if (scan.deps_remade && (remake || file->commands == nullptr)) take_remade_prerequisites(file);
  return status;
}

namespace {

// An intermediate file gets commands only when it is secondary (otherwise
// only when it is itself updated).
void find_intermediate_commands(file_record* dep, unsigned depth) {
  if (!dep->is_phony && dep->commands == nullptr && dep->is_secondary && !dep->implicit_searched) {
    bool found = find_implicit_rule(dep, depth);
    debug_line(depth, found ? "Found an implicit rule for `%s'.\n" : "No implicit rule found for `%s'.\n",
               dep->name.c_str());
    dep->implicit_searched = true;
  }
  if (dep->commands == nullptr && dep->is_secondary && !dep->is_target &&
      dot_default_file != nullptr && dot_default_file->commands != nullptr) {
    debug_line(depth, "Using default commands for `%s'.\n", dep->name.c_str());
    dep->commands = dot_default_file->commands;
  }
}

// An intermediate file is not remade unless something newer lies behind it:
// it stands in for its own dependencies, which are checked against the
// target's time instead.
int check_intermediate(file_record* dep, unsigned depth, target_time target, bool* must_remake) {
  file_time t = time_of(dep, true);
  if (t != time_missing && is_older(target, t, dep)) {
    *must_remake = true;
    return 0;
  }
  int status = 0;
  bool deps_running = false;
  for (dep_link** slot = &dep->deps; *slot != nullptr;) {
    if (held_back(*slot, deps_running)) break;
    if (dropped_as_circular(dep, slot)) continue;
    dep_link* d = *slot;
    file_record* next = link_file(d);
    next->needed_by = dep;
    status = combine_status(status, check_dependency(next, depth, target, must_remake));
    if (dropped_beneath(slot, d) || dropped_as_circular(dep, slot)) continue;
    next = link_file(d);
    if (status != 0 && !switches.keep_going) break;
    if (next->command_state == cs_awaiting_deps || next->command_state == cs_running) {
      mark_command_state(dep, cs_awaiting_deps);
      deps_running = true;
    }
    slot = &d->next;
  }
  // The mark of an earlier pass is lifted once nothing beneath runs any more;
  // kept, it would make the target that needs this file wait forever.
  if (!deps_running && dep->command_state == cs_awaiting_deps) mark_command_state(dep, cs_idle);
  return status;
}

}  // namespace

int check_dependency(file_record* dep, unsigned depth, target_time target, bool* must_remake) {
  ++depth;
  dep->in_progress = true;
  if (!dep->is_intermediate) {
    int status = update_target(dep, depth);
    dep->in_progress = false;
    dep = final_record(dep);
    file_time t = time_of(dep, true);
    if (t == time_missing || is_older(target, t, dep)) *must_remake = true;
    return status;
  }
  find_intermediate_commands(dep, depth);
  dep->in_progress = false;
  dep = final_record(dep);
  dep->in_progress = true;
  int status = check_intermediate(dep, depth, target, must_remake);
  dep->in_progress = false;
  return status;
}

namespace {

// Sibling targets are timed before their job starts, so that an interrupted
// job deletes only those its commands have really written.
void time_siblings(file_record* file) {
  for (dep_link* s = sibling_targets(file); s != nullptr; s = s->next) {
    file_record* sibling = link_file(s);
    if (sibling->cached_mtime == time_unknown) target_mtime(sibling, false);
  }
}

// There is no way to make the file: fatal without -k, else an error (none
// for a file that may be missing); the status is 2 either way.
void no_rule_to_make(file_record* file) {
  const char* needer = file->needed_by != nullptr ? file->needed_by->name.c_str() : nullptr;
  if (!switches.keep_going && !file->missing_ok) {
    if (needer != nullptr)
      report_fatal("%sNo rule to make target `%s', needed by `%s'%s", "", file->name.c_str(),
                   needer, "");
    report_fatal("%sNo rule to make target `%s'%s", "", file->name.c_str(), "");
  }
  if (!file->missing_ok) {
    if (needer != nullptr)
      report_error("%sNo rule to make target `%s', needed by `%s'%s", "*** ", file->name.c_str(),
                   needer, ".");
    else
      report_error("%sNo rule to make target `%s'%s", "*** ", file->name.c_str(), ".");
  }
  file->update_status = 2;
}

}  // namespace

void install_job_runner(job_runner* runner) { installed_runner = runner; }

void remake_target(file_record* file) {
  if (file->commands != nullptr) {
    split_command_lines(file->commands);
    if (!switches.touch || split_lines(file->commands).any_recursive) {
      time_siblings(file);
      runner().run_target_commands(file);
      return;
    }
    file->update_status = 0;
  } else if (file->is_phony || file->is_target) {
    file->update_status = 0;
  } else {
    no_rule_to_make(file);
  }
  finish_target(file);
}

namespace {

// Whether every line of the file's commands is recursive (they ran under -t
// themselves, so the file is not touched).
bool all_lines_recursive(file_record* file) {
  if (file->commands == nullptr) return false;
  split_command_lines(file->commands);
  const command_lines& split = split_lines(file->commands);
  if (!split.any_recursive) return false;
  for (std::uint8_t flags : split.line_flags)
    if ((flags & line_recursive) == 0) return false;
  return true;
}

// Under -n an archive is not written when a member's commands are echoed;
// it counts as new, as a real run would leave it, so that the files made
// from the archive show their commands too.
void mark_archive_new(const file_record* member) {
  if (!is_archive_member_name(member->name)) return;
  std::string archive;
  std::string name;
  split_archive_member_name(member->name, &archive, &name);
  file_record* archive_file = find_file_record(archive);
  if (archive_file != nullptr) store_chain_time(final_record(archive_file), time_new);
}

// Sibling targets of a job that ran share its result.
void finish_siblings(file_record* file) {
  for (dep_link* s = sibling_targets(file); s != nullptr; s = s->next) {
    file_record* sibling = link_file(s);
    sibling->command_state = cs_finished;
    sibling->is_updated = true;
    sibling->update_status = file->update_status;
    sibling->is_remade = true;
    // Under -n and -q nothing was written: the siblings count as new, as
    // the file does, so that what depends on them shows as out of date.
    if (!sibling->is_phony && (switches.just_print || switches.question))
      store_chain_time(sibling, time_new);
    else if (!sibling->is_phony)
      target_mtime(sibling, false);
    wake_waiters(sibling);
  }
}

}  // namespace

void finish_target(file_record* file) {
  bool ran = file->command_state == cs_running;
  file->command_state = cs_finished;
  file->is_updated = true;
  bool touched = false;
  if (switches.touch && file->update_status == 0 && !all_lines_recursive(file) && !file->is_phony) {
    file->update_status = static_cast<std::int8_t>(touch_target(file));
    // A touched file is new now: the files that depend on it are touched too.
    touched = file->update_status == 0;
  }
  if (ran || touched) file->is_remade = true;
  if ((ran || touched) && !file->is_phony) {
    bool new_time = switches.just_print || switches.question ||
                    (file->is_target && file->commands == nullptr);
    store_chain_time(file, new_time ? time_new : time_unknown);
    if (switches.just_print) mark_archive_new(file);
  }
  if (ran && file->update_status != -1) finish_siblings(file);
  if (file->update_status == -1) file->update_status = 0;
  wake_waiters(file);
}
