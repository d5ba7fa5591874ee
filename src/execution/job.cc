// The job runner: a job is one target's whole script. Its lines run one after
// another, each as its own process, while up to max_jobs jobs run side by
// side; finished processes are reaped here, failures reported, and the next
// line of the job started.
#include "execution/job.h"

#include <errno.h>
#include <stdio.h>
#include <sys/wait.h>

#include <unordered_map>

#include "execution/command_line.h"
#include "execution/commands.h"
#include "execution/job_pool.h"
#include "execution/output_sync.h"
#include "platform/platform.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "support/text_utils.h"
#include "targets/file.h"
#include "update/remake.h"
#include "variables/expand.h"
#include "variables/startup.h"
#include "variables/variable.h"

child_job* running_jobs = nullptr;
child_job* deferred_jobs = nullptr;
unsigned slots_in_use = 0;
int lines_started = 0;
volatile sig_atomic_t pending_exits = 0;
volatile sig_atomic_t fatal_signal_seen = 0;
sigset_t fatal_signals;
pid_t shell_child_pid = 0;
int shell_child_status = 0;

namespace {

// Some running process holds our standard input.
bool stdin_taken = false;
// Read end of a pipe whose write end is closed: end of file at once for a
// process that does not get our standard input. A pipe at end of file stays
// there whoever reads it, so one serves every such process; -1 until made.
int broken_pipe_input = -1;
// Whether .DELETE_ON_ERROR is a target: -1 not looked up yet.
int delete_on_error_state = -1;
// Error number of the last load-average failure reported.
bool load_error_reported = false;
int last_load_error = 0;

// The running job of each live process, so that reaping stays constant-time
// however many jobs run.
std::unordered_map<pid_t, child_job*> job_by_pid;
// Jobs made and not yet ended (running or deferred). Each stands on a slot:
// the first on this make's own, every further one, when the jobs come from
// the job-slot pool, on a slot taken from it.
unsigned live_jobs = 0;

// Debug lines name a job by the address of its record.
unsigned long job_id(const child_job* job) { return reinterpret_cast<unsigned long>(job); }
const char* remote_text(const child_job* job) { return job->is_remote ? " (remote)" : ""; }

void free_job(child_job* job) { delete job; }

// The job's target is finished. The variables its commands were given go,
// unless -p is to print them at the end: a large build keeps no table per
// target it has made.
void finish_job_target(child_job* job) {
  finish_target(job->file);
  if (!switches.print_database) release_file_scope(job->file);
}

// A job has ended: a pool slot that no job stands on any more goes back at
// once, for whichever make needs it next.
void end_job_slot() {
  if (live_jobs > 0) --live_jobs;
  while (job_slots_held() > 0 && job_slots_held() >= live_jobs) give_job_slot();
}

// Copies the reference whose opening bracket is at line[i] onto out, with
// each unescaped backslash-newline in it (and the blanks on both sides)
// turned into one blank; returns the position after the reference.
std::size_t copy_collapsed_reference(const std::string& line, std::size_t i, std::string& out) {
  char open = line[i];
  char close = open == '(' ? ')' : '}';
  std::size_t reference_start = i;
  out += line[i++];
  unsigned depth = 1;
  while (i < line.size()) {
    char d = line[i];
    if (d == open) {
      ++depth;
    } else if (d == close && --depth == 0) {
      out += line[i++];
      break;
    } else if (d == '\\' && i + 1 < line.size() && line[i + 1] == '\n') {
      // An odd run of backslashes before this one makes it an escaped one.
      std::size_t run = 0;
      while (i - run - 1 > reference_start && line[i - run - 1] == '\\') ++run;
      if (run % 2 == 0) {
        while (is_blank(out.back())) out.pop_back();
        out += ' ';
        i = skip_blanks(line, i + 2);
        continue;
      }
    }
    out += line[i++];
  }
  return i;
}

// Backslash-newlines inside a "$(...)" or "${...}" reference would break the
// reference apart, so they become one blank (with the blanks around them)
// before expansion; those outside references are left to the shell.
void collapse_reference_continuations(std::string& line) {
  std::string out;
  out.reserve(line.size());
  std::size_t n = line.size();
  std::size_t i = 0;
  while (i < n) {
    char c = line[i++];
    out += c;
    if (c != '$' || i >= n) continue;
    if (line[i] == '$') {
      out += line[i++];
    } else if (line[i] == '(' || line[i] == '{') {
      i = copy_collapsed_reference(line, i, out);
    }
  }
  line = std::move(out);
}

std::string expand_command_line(const std::string& line, file_record* file) {
  if (line.find("\\\n") == std::string::npos) return expand_to_new_string(line, file);
  std::string collapsed = line;
  collapse_reference_continuations(collapsed);
  return expand_to_new_string(collapsed, file);
}

// Under .ONESHELL the expanded lines become one script, run as one line.
void join_into_one_script(child_job* job) {
  std::string script = one_shell_script(job->expanded_lines, job->file);
  job->expanded_lines.assign(1, std::move(script));
}

bool delete_on_error_is_target() {
  if (delete_on_error_state < 0) {
    file_record* special = find_file_record(".DELETE_ON_ERROR");
    delete_on_error_state = special != nullptr && special->is_target ? 1 : 0;
  }
  return delete_on_error_state == 1;
}

bool load_limit_reached() {
  if (switches.max_load < 0) return false;
  double load = 0;
  errno = 0;
  if (!platform().load_average(load)) {
    int error = errno;
    if (!load_error_reported || error != last_load_error) {
      if (error == 0) {
        report_error("cannot enforce load limits on this operating system");
      } else {
        errno = error;
        report_system_error("cannot enforce load limit: ", "getloadavg");
      }
      load_error_reported = true;
      last_load_error = error;
    }
    load = 0;
  }
  return load >= switches.max_load;
}

// Takes the next line (or the rest of the current one) that has something
// in it; false when the script is used up.
bool advance_to_next_line(child_job* job) {
  while (job->line_cursor == std::string::npos ||
         job->line_cursor >= job->expanded_lines[job->next_line_index - 1].size()) {
    if (job->next_line_index == job->expanded_lines.size()) {
      job->line_cursor = std::string::npos;
      return false;
    }
    job->line_cursor = 0;
    ++job->next_line_index;
  }
  return true;
}

void make_broken_pipe() {
  int ends[2];
  if (platform().make_pipe(ends) != 0) return;
  platform().close_file(ends[1]);
  broken_pipe_input = ends[0];
}

// Starts argv as the job's process, its output going to the job's file when
// to_block; false when it could not be started (the reason has been
// reported) and the target has failed.
bool start_process(child_job* job, const argument_vector& argv, bool recursive, bool to_block) {
  file_record* file = job->file;
  if (fatal_signal_seen) {
    file->update_status = 2;
    return false;
  }
  fflush(stdout);
  fflush(stderr);
  if (broken_pipe_input < 0) make_broken_pipe();
  job->has_stdin = !stdin_taken;
  if (job->has_stdin) stdin_taken = true;
  job->targets_deleted = false;
  if (!job->has_environment) {
    job->environment = build_child_environment(file);
    job->has_environment = true;
  }
  int input = job->has_stdin || broken_pipe_input < 0 ? 0 : broken_pipe_input;
  int output = to_block ? job->output.fd : 1;
  pid_t pid = -1;
  {
    pool_child child = recursive ? pool_child::recursive : pool_child::plain;
    job_pool_hand_down pool(job->environment, child);
    // A recursive line also learns where the lock that keeps the blocks of
    // the tree's output apart is.
    bool hand_down_lock = recursive && !output_lock_entry().empty();
    if (hand_down_lock) job->environment.push_back(output_lock_entry());
    block_fatal_signals();
    pid = spawn_with_input(input, output, argv, &job->environment, pool.kept_descriptor());
    if (hand_down_lock) job->environment.pop_back();
  }
  if (pid < 0) {
    unblock_all_signals();
    // Nobody will reap this process, so it cannot keep the input.
    if (job->has_stdin) stdin_taken = false;
    job->has_stdin = false;
    file->update_status = 2;
    return false;
  }
  job->pid = pid;
  mark_command_state(file, cs_running);
  return true;
}

bool is_null_command(const argument_vector& argv) {
  return argv.size() == 3 && argv[0] == "/bin/sh" && argv[1] == "-c" && argv[2] == ":";
}

enum class line_outcome { running, ended, next };

// Runs (or echoes, or skips) the process at the job's cursor. When the job
// ends here, the target's update_status says how.
// The flags of the line at the job's cursor: its block's, the file's own,
// and those of the "@", "+" and "-" prefixes, which pos is moved past.
unsigned take_line_flags(child_job* job, const std::string& line, std::size_t& pos) {
  file_record* file = job->file;
  unsigned flags = split_lines(file->commands).line_flags[job->next_line_index - 1];
  flags |= static_cast<unsigned>(file->extra_line_flags);
  job->ignore_errors = (flags & line_ignore_errors) != 0;
  for (; pos < line.size(); ++pos) {
    char c = line[pos];
    if (c == '@') flags |= line_silent;
    else if (c == '+') flags |= line_recursive;
    else if (c == '-') job->ignore_errors = true;
    else if (!is_blank(c)) break;
  }
  return flags;
}

// A line the program prints for the job (an echo, the trace line): into the
// job's block when the line's output goes there, else on standard output.
void show_job_line(child_job* job, bool to_block, std::string_view text) {
  if (!to_block) {
    report_message(false, "%.*s", static_cast<int>(text.size()), text.data());
    return;
  }
  std::string line(text);
  line += '\n';
  add_to_job_output(job->output, line);
}

// Whether the line's output is buffered: a recursive line prints directly
// (the sub-make's own blocks appear as they end), except under -Orecurse.
bool goes_to_block(const child_job* job, bool recursive) {
  return job->output.fd >= 0 && (!recursive || switches.output_sync == sync_recurse);
}

line_outcome start_current_line(child_job* job) {
  file_record* file = job->file;
  const std::string& line = job->expanded_lines[job->next_line_index - 1];
  std::size_t pos = job->line_cursor;
  unsigned flags = take_line_flags(job, line, pos);
  bool recursive = (flags & line_recursive) != 0;
  if (switches.question && !recursive) {
    file->update_status = 1;
    return line_outcome::ended;
  }
  std::string_view text = std::string_view(line).substr(pos);
  std::size_t rest = no_position;
  // A one-shell script goes whole to its shell, newlines and all.
  std::optional<argument_vector> argv =
      build_command_argv(text, commands_in_one_shell ? nullptr : &rest, file);
  std::string_view shown = text.substr(0, rest);
  job->line_cursor = rest == no_position ? std::string::npos : pos + rest + 1;
  if (switches.touch && !recursive) argv.reset();
  if (!argv) return line_outcome::next;
  bool to_block = goes_to_block(job, recursive);
  // What the job buffered so far comes before a line that prints directly.
  if (!to_block) print_job_output(job->output);
  // --trace shows every line that runs, as -n does.
  if (switches.just_print || switches.trace || ((flags & line_silent) == 0 && !switches.silent))
    show_job_line(job, to_block, shown);
  else if (!to_block)
    report_message(false, nullptr);
  // A line counts as run even when it is the shell's null command, which
  // needs no process: a rule whose commands are ":" has done what it says.
  ++lines_started;
  if (is_null_command(*argv)) {
    mark_command_state(file, cs_running);
    return line_outcome::next;
  }
  if (switches.just_print && !recursive) {
    // An echoed line counts as run, so the target is treated as remade
    // and the targets that depend on it show their commands too.
    mark_command_state(file, cs_running);
    return line_outcome::next;
  }
  return start_process(job, *argv, recursive, to_block) ? line_outcome::running
                                                        : line_outcome::ended;
}

// Starts the job's next process; false when the job has ended instead
// (update_status then holds its result and finish_target is still due).
bool start_next_line(child_job* job) {
  if (job->line_cursor == std::string::npos) {  // every line expanded to nothing
    job->file->update_status = 0;
    return false;
  }
  while (true) {
    line_outcome outcome = start_current_line(job);
    if (outcome == line_outcome::running) return true;
    if (outcome == line_outcome::ended) return false;
    if (!advance_to_next_line(job)) {
      job->file->update_status = 0;
      return false;
    }
  }
}

// Starts the job, or defers it while the load is too high; false when it
// was deferred.
bool try_start_job(child_job* job) {
  job->is_remote = false;
  if (!job->is_remote && slots_in_use > 0 && load_limit_reached()) {
    mark_command_state(job->file, cs_running);
    job->next = deferred_jobs;
    deferred_jobs = job;
    return false;
  }
  if (start_next_line(job)) {
    job->previous = nullptr;
    job->next = running_jobs;
    if (running_jobs != nullptr) running_jobs->previous = job;
    running_jobs = job;
    job_by_pid[job->pid] = job;
    if (switches.debug)
      printf("Putting child 0x%08lx PID %05d%s on the chain.\n", job_id(job),
             static_cast<int>(job->pid), remote_text(job));
    ++slots_in_use;
    unblock_all_signals();
  } else {
    close_job_output(job->output);
    finish_job_target(job);
    free_job(job);
    end_job_slot();
  }
  return true;
}

// A finished process: who it was and how it ended.
struct child_exit {
  pid_t pid = 0;
  int exit_code = 0;
  int signal_number = 0;
  bool core_dumped = false;
};

void decode_status(int status, bool from_rexx, child_exit& result) {
  if (from_rexx) {
    result.exit_code = status >> 8;  // keeps the sign of the REXX return code
  } else if (WIFEXITED(status)) {
    result.exit_code = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.signal_number = WTERMSIG(status);
    result.core_dumped = WCOREDUMP(status);
  }
}

// A wait that cannot work means no child is left to wait for: forget the
// chain so that the exit path does not wait for it again.
[[noreturn]] void wait_failed() {
  running_jobs = nullptr;
  slots_in_use = 0;
  shell_child_pid = 0;
  report_system_fatal("wait");
}

// Waits for any child, again after an interruption by a signal.
pid_t wait_for_any_child(int* status, bool block) {
  while (true) {
    pid_t pid = platform().wait_for_child(status, block);
    if (pid >= 0) return pid;
    if (errno != EINTR) wait_failed();
  }
}

// Takes one finished process; false when none has finished (no block).
// With announce, the waiting message comes first when nothing has ended yet
// and the wait has to block.
bool wait_for_one(bool block, bool& announce, child_exit& result) {
  int status = 0;
  pid_t pid = take_rexx_status(&status);
  bool from_rexx = pid != 0;
  if (!from_rexx && block && announce) {
    pid = wait_for_any_child(&status, false);
    if (pid == 0) {
      fflush(stdout);
      report_error("*** Waiting for unfinished jobs....");
      announce = false;
    }
  }
  if (!from_rexx && pid == 0) pid = wait_for_any_child(&status, block);
  if (pid == 0) return false;
  if (!from_rexx) from_rexx = take_rexx_carrier_status(pid, &status);
  result = child_exit{};
  result.pid = pid;
  decode_status(status, from_rexx, result);
  return true;
}

void unlink_job(child_job* job) {
  if (job->previous != nullptr)
    job->previous->next = job->next;
  else
    running_jobs = job->next;
  if (job->next != nullptr) job->next->previous = job->previous;
  job->next = job->previous = nullptr;
}

// The job whose process this was; the entry goes, as the process has ended.
child_job* take_running_job(pid_t pid) {
  auto found = job_by_pid.find(pid);
  if (found == job_by_pid.end()) return nullptr;
  child_job* job = found->second;
  job_by_pid.erase(found);
  return job;
}

void report_unknown_child(const child_exit& ended, bool failed) {
  char text[64];
  snprintf(text, sizeof text, "Unknown%s job %d", "", static_cast<int>(ended.pid));
  if (failed)
    report_job_failure(text, ended.exit_code, ended.signal_number, ended.core_dumped,
                       switches.ignore_errors != 0);
  else
    report_error("%s finished.", text);
}

// After a process of the job ended well (or its failure is ignored): starts
// the next line; true when the job goes on with a new process.
bool continue_job(child_job* job) {
  file_record* file = job->file;
  if (!advance_to_next_line(job)) {
    file->update_status = 0;
    return false;
  }
  bool running = false;
  if (fatal_signal_seen) {
    file->update_status = 2;  // no new process while the program is dying
  } else {
    job->is_remote = false;
    running = start_next_line(job);
    if (running) job_by_pid[job->pid] = job;
    unblock_all_signals();
  }
  if (running) return true;
  if (file->update_status != 0) remove_job_targets(job);
  return false;
}

// An ignored failure is part of the target's story: under -O its message
// goes into the target's block, where the line's output is.
void report_ignored_failure(child_job* job, const child_exit& ended) {
  const char* name = job->file->name.c_str();
  if (job->output.fd < 0 || switches.output_sync == sync_line) {
    report_job_failure(name, ended.exit_code, ended.signal_number, ended.core_dumped, true);
    return;
  }
  std::string text = job_failure_text(name, ended.exit_code, ended.signal_number,
                                      ended.core_dumped, true);
  if (!text.empty()) add_to_job_output(job->output, message_prefix() + text + "\n");
}

// Handles the end of a job's process; true when the job goes on.
bool handle_job_exit(child_job* job, const child_exit& ended, bool& failed) {
  file_record* file = job->file;
  if (job->has_stdin) stdin_taken = false;
  if (switches.output_sync == sync_line) print_job_output(job->output);
  if (failed && !job->ignore_errors && !switches.ignore_errors) {
    // The failing target's block comes before the message.
    print_job_output(job->output);
    report_job_failure(file->name.c_str(), ended.exit_code, ended.signal_number,
                       ended.core_dumped, false);
    file->update_status = 2;
    if (ended.signal_number != 0 || delete_on_error_is_target()) remove_job_targets(job);
    return false;
  }
  if (failed) {
    report_ignored_failure(job, ended);
    failed = false;
  }
  return continue_job(job);
}

void retire_job(child_job* job) {
  close_job_output(job->output);
  if (!fatal_signal_seen) finish_job_target(job);
  if (switches.debug)
    printf("Removing child 0x%08lx PID %d%s from chain.\n", job_id(job),
           static_cast<int>(job->pid), remote_text(job));
  block_fatal_signals();
  unlink_job(job);
  if (!fatal_signal_seen) free_job(job);
  if (slots_in_use > 0) --slots_in_use;
  unblock_all_signals();
  end_job_slot();
}

void print_live_children() {
  for (child_job* job = running_jobs; job != nullptr; job = job->next)
    printf("Live child 0x%08lx PID %d%s\n", job_id(job), static_cast<int>(job->pid),
           remote_text(job));
}

bool any_local_child() {
  if (shell_child_pid != 0) return true;
  for (child_job* job = running_jobs; job != nullptr; job = job->next)
    if (!job->is_remote) return true;
  return false;
}

// What one ended process was.
enum class ended_process { shell_child, job_goes_on, other };

// Deals with one ended process: the shell function's, a job's (which goes on
// with its next line, or ends), or one the runner does not know.
ended_process take_ended_process(const child_exit& ended, bool err) {
  if (shell_child_pid != 0 && ended.pid == shell_child_pid) {
    shell_child_status = ended.signal_number == 0 && ended.exit_code == 127 ? -1 : 1;
    // Reaped now, so no child of ours any more: a wait that comes before the
    // shell function sees the status (the exit path's, when a job failed
    // meanwhile) must not count on it, or it waits where no child is left.
    shell_child_pid = 0;
    return ended_process::shell_child;
  }
  bool failed = ended.signal_number != 0 || ended.exit_code != 0;
  child_job* job = take_running_job(ended.pid);
  if (job == nullptr) {
    report_unknown_child(ended, failed);
    return ended_process::other;
  }
  if (switches.debug)
    printf("Reaping %s child 0x%08lx PID %d%s\n", failed ? "losing" : "winning", job_id(job),
           static_cast<int>(job->pid), remote_text(job));
  if (handle_job_exit(job, ended, failed)) return ended_process::job_goes_on;
  retire_job(job);
  if (!err && failed && !switches.keep_going && !fatal_signal_seen) finish_run(2);
  return ended_process::other;
}

// Reaps, without blocking, every process that has ended. Child-exit signals
// that come close together merge into one, so their count does not say how
// many ended; the system is asked until it has none left. The count is
// cleared first: a process that ends meanwhile counts again.
void reap_every_ended_process() {
  pending_exits = 0;
  bool announce = false;
  child_exit ended;
  while (running_jobs != nullptr && wait_for_one(false, announce, ended))
    if (take_ended_process(ended, false) == ended_process::shell_child) return;
}

// Waits until the pool may hold a free slot or one of this make's children
// has ended. The child-exit signal is blocked while the count of ended
// children is read and unblocked only inside the wait, so that an exit
// between the two cannot be missed.
void wait_for_pool_or_child() {
  sigset_t child_exit;
  clear_signal_set(child_exit);
  add_signal_to_set(child_exit, SIGCHLD);
  sigset_t before;
  block_signals(child_exit, before);
  if (pending_exits == 0 && !fatal_signal_seen) platform().wait_for_input(job_pool_descriptor(), before);
  set_signal_mask(before);
}

bool needs_pool_slot() { return live_jobs >= 1 + job_slots_held() && !fatal_signal_seen; }

// A job beside the ones this make runs needs a slot of the pool. While none
// is free the make waits, and reaps its own children as they end: an ended
// job frees the slot it stood on. Every process that has ended is reaped
// right before the wait (one that ends after that wakes it), so the make
// never sleeps while a finished child of its own still holds a slot.
void wait_for_pool_slot() {
  while (needs_pool_slot()) {
    if (take_job_slot()) return;
    reap_every_ended_process();
    if (needs_pool_slot()) wait_for_pool_or_child();
    start_deferred_jobs();
  }
}

}  // namespace

void reset_job_runner_state() {
  stdin_taken = false;
  live_jobs = 0;
  delete_on_error_state = -1;
  load_error_reported = false;
  last_load_error = 0;
}

void launch_target_job(file_record* file) {
  start_deferred_jobs();
  reap_jobs(false, false);
  command_block* block = file->commands;
  split_command_lines(block);
  if (switches.jobs_from_pool)
    wait_for_pool_slot();
  else if (switches.max_jobs != 0)
    while (slots_in_use >= switches.max_jobs && running_jobs != nullptr) reap_jobs(true, false);
  child_job* job = new child_job;
  ++live_jobs;
  job->file = file;
  open_job_output(job->output);
  if (switches.trace && !switches.question)
    show_job_line(job, job->output.fd >= 0, update_reason_line(file));
  const command_lines& split = split_lines(block);
  job->expanded_lines.reserve(split.lines.size());
  for (const std::string& line : split.lines)
    job->expanded_lines.push_back(expand_command_line(line, file));
  if (commands_in_one_shell) join_into_one_script(job);
  advance_to_next_line(job);
  try_start_job(job);
  if (switches.max_jobs == 1 && !switches.jobs_from_pool)
    while (file->command_state == cs_running && running_jobs != nullptr) reap_jobs(true, false);
}

void start_deferred_jobs() {
  while (deferred_jobs != nullptr) {
    reap_jobs(false, false);
    child_job* job = deferred_jobs;
    deferred_jobs = job->next;
    job->next = nullptr;
    if (!try_start_job(job)) return;
  }
}

void reap_jobs(bool block, bool err) {
  // The child-exit count may run ahead of the children really ended (a
  // signal can arrive after its child was reaped), so whether the program
  // has to wait is asked of the system itself.
  bool announce = err;
  while (running_jobs != nullptr || shell_child_pid != 0) {
    if (!block && pending_exits == 0) return;
    if (pending_exits > 0) pending_exits = pending_exits - 1;
    if (switches.debug) print_live_children();
    if (!any_local_child()) return;
    child_exit ended;
    if (!wait_for_one(block, announce, ended)) return;
    ended_process what = take_ended_process(ended, err);
    // The shell function's child ends the wait of the shell function; the
    // exit path (err) goes on waiting for the jobs, and says so first.
    if (what == ended_process::shell_child) {
      if (!err) return;
      continue;
    }
    // A job that goes on with its next line has not ended: a blocking call
    // still waits for one that has.
    if (what != ended_process::job_goes_on) block = false;
  }
}

std::string job_failure_text(const char* name, int exit_code, int signal_number, bool core_dumped,
                             bool ignored) {
  if (ignored && switches.silent) return {};
  if (signal_number == 0) {
    std::string text = std::string(ignored ? "[" : "*** [") + name + "] Error " +
                       std::to_string(exit_code);
    return ignored ? text + " (ignored)" : text;
  }
  return std::string("*** [") + name + "] " + signal_description(signal_number) +
         (core_dumped ? " (core dumped)" : "");
}

void report_job_failure(const char* name, int exit_code, int signal_number, bool core_dumped,
                        bool ignored) {
  std::string text = job_failure_text(name, exit_code, signal_number, core_dumped, ignored);
  if (!text.empty()) report_error("%s", text.c_str());
}

// Only counts: anything more is not safe inside a signal handler.
void count_dead_child(int) { pending_exits = pending_exits + 1; }

void block_fatal_signals() { block_signals(fatal_signals); }

void unblock_all_signals() { unblock_all_signals_now(); }
