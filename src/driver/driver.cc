// Program driver: the main sequence from start-up to the last goal, remaking
// the makefiles and running the program again when one changed, the common
// exit, the directory lines, the version banner and the data-base print.
#include "driver/driver.h"

#include <sys/wait.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>

#include "driver/switches.h"
#include "execution/command_line.h"
#include "execution/commands.h"
#include "execution/fatal_signal.h"
#include "execution/hooks.h"
#include "execution/job.h"
#include "execution/job_pool.h"
#include "execution/output_sync.h"
#include "platform/platform.h"
#include "reader/builtin_rules.h"
#include "reader/read.h"
#include "reader/rule_line.h"
#include "reader/special_variables.h"
#include "support/diagnostics.h"
#include "support/text_utils.h"
#include "targets/dir_cache.h"
#include "targets/file.h"
#include "targets/mtime.h"
#include "targets/name_list.h"
#include "targets/rule.h"
#include "targets/vpath.h"
#include "update/remake.h"
#include "variables/functions.h"
#include "variables/startup.h"
#include "variables/target_variables.h"
#include "variables/variable.h"

std::string starting_directory;
bool have_starting_directory = false;
std::string current_directory_text;
bool have_current_directory = false;

namespace {

bool exiting = false;
bool directory_announced = false;
bool version_printed = false;
// Whether -w is on only because -C or the recursion depth implied it.
bool print_directory_implied = false;
// How many times the makefiles were remade and the program started again
// before this run (MAKE_RESTARTS); 0 in the first run.
unsigned restart_count = 0;
constexpr std::string_view restarts_name = "MAKE_RESTARTS";
// Times of the makefiles before they were remade, parallel to makefile_list.
std::vector<file_time> makefile_mtimes;
char stdout_buffer[5120];

// Leaves the process; nothing of the clean-up is repeated here. The slots
// this make holds go back to the pool, and a pool it made goes away; so do
// the copies of makefiles read from standard input. Output that could not be
// written (a full disk, a closed descriptor) makes the run a failure.
[[noreturn]] void exit_process(int status) {
  release_job_pool();
  if (int error = standard_output_error()) {
    report_error("write error on standard output: %s", std::strerror(error));
    status = 2;
  }
  std::fflush(stderr);
  remove_temporary_files();
  std::exit(status);
}

// ---- Start-up ----------------------------------------------------------------

void set_program_name(const std::string& first_argument) {
  std::size_t slash = first_argument.rfind('/');
  program_name = slash == std::string::npos ? first_argument : first_argument.substr(slash + 1);
  if (program_name.empty()) program_name = "make";
}

void read_starting_directory() {
  have_starting_directory = platform().get_working_directory(starting_directory);
  if (!have_starting_directory) {
    report_system_error("getcwd: ", "");
    starting_directory.clear();
  }
}

// MAKE_COMMAND names the program so that a child started elsewhere finds it:
// a relative path with a "/" is made absolute; a bare name is left to PATH.
void define_make_command(const std::string& first_argument) {
  std::string command = first_argument;
  if (have_starting_directory && !command.empty() && command[0] != '/' &&
      command.find('/') != std::string::npos)
    command = starting_directory + "/" + command;
  set_variable("MAKE_COMMAND", command, origin_default, false);
  set_variable("MAKE", "$(MAKE_COMMAND)", origin_default, true);
}

void change_directories() {
  for (const std::string& directory : switches.directories) {
    std::string target = directory;
    if (!directory.empty() && directory[0] == '~') {
      std::string expanded;
      if (expand_tilde(directory, expanded)) target = expanded;
    }
    if (platform().change_directory(target) != 0) report_system_fatal(directory.c_str());
  }
}

void read_make_level() {
  make_level = 0;
  const variable_record* level = find_variable("MAKELEVEL");
  if (level != nullptr && !level->value.empty() && level->value[0] != '-')
    make_level = static_cast<unsigned>(std::min<unsigned long>(
        std::strtoul(level->value.c_str(), nullptr, 10), deepest_make_level));
}

void choose_print_directory() {
  print_directory_implied = !switches.print_directory && !switches.silent &&
                            (!switches.directories.empty() || make_level > 0);
  if (print_directory_implied) switches.print_directory = 1;
  if (switches.no_print_directory) switches.print_directory = 0;
}

// After reading, for the -s and --no-print-directory a makefile's MAKEFLAGS
// gave (its -w has set the switch already): -s takes back a -w that was only
// implied. Once the first directory line is out, the last one follows it.
void choose_print_directory_again() {
  if (directory_announced) return;
  if (print_directory_implied && switches.silent) switches.print_directory = 0;
  if (switches.no_print_directory) switches.print_directory = 0;
}

// The run that starts this one again passes on its count, plus one. The
// entry is no makefile variable of the environment: it is taken out of the
// program's own environment, so that no child (a sub-make above all) takes
// the count for its own.
void take_restart_count() {
  restart_count = 0;
  std::string name(restarts_name);
  if (const char* value = environment_value(name.c_str())) {
    std::string_view text = value;
    unsigned count = 0;
    auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), count);
    if (error == std::errc() && end == text.data() + text.size()) restart_count = count;
  }
  remove_environment_value(name.c_str());
}

bool is_restart_entry(std::string_view entry) {
  return entry.starts_with(restarts_name) && entry.size() > restarts_name.size() &&
         entry[restarts_name.size()] == '=';
}

// MAKE_RESTARTS is defined only in a run started again.
void define_restart_count_variable() {
  if (restart_count > 0)
    set_variable(restarts_name, std::to_string(restart_count), origin_default, false);
}

void read_current_directory() {
  if (switches.directories.empty()) {
    current_directory_text = starting_directory;
    have_current_directory = have_starting_directory;
    return;
  }
  have_current_directory = platform().get_working_directory(current_directory_text);
  if (!have_current_directory) {
    report_system_error("getcwd: ", "");
    current_directory_text.clear();
  }
}

// CURDIR holds the directory the run works in (after any -C); it is not
// exported unless a makefile says so, even when the environment had one.
void define_current_directory_variable() {
  if (!have_current_directory) return;
  variable_record* curdir = set_variable("CURDIR", current_directory_text, origin_file, false);
  if (curdir->origin == origin_file) curdir->export_state = export_default;
}

// ---- Makefiles from standard input -------------------------------------------

// The temporary name is written into the file as a rule, so a directory whose
// name would be misread there is not used; nor is a relative one, since the
// name must stay valid when a re-execution changes the working directory.
std::string temporary_directory() {
  const char* tmpdir = environment_value("TMPDIR");
  if (tmpdir == nullptr || tmpdir[0] != '/') return "/tmp";
  std::string_view dir = tmpdir;
  if (dir.find_first_of(" \t\n:;#$=%\\") != std::string_view::npos) return "/tmp";
  return std::string(dir);
}

std::FILE* create_temporary_makefile(std::string& name) {
  name = temporary_directory() + "/makeXXXXXX";
  std::FILE* file = create_temporary_file(name);
  if (file == nullptr) report_system_fatal("fopen (temporary file)");
  return file;
}

// Copies standard input until its end or a read error; returns whether the
// copy ends a line (an empty copy does).
bool copy_standard_input(std::FILE* out) {
  char block[2048];
  std::size_t got;
  bool ends_line = true;
  while ((got = std::fread(block, 1, sizeof block, stdin)) > 0) {
    if (std::fwrite(block, 1, got, out) != got) report_system_fatal("fwrite (temporary file)");
    ends_line = block[got - 1] == '\n';
  }
  return ends_line;
}

// The copy names itself as a target with no commands: it is never remade and
// goes away with the intermediate files at exit (and, as a temporary file, on
// every other way out, a failed write of it included). That rule goes on a
// line of its own even when the text read does not end with a newline.
std::string copy_stdin_makefile() {
  std::string name;
  std::FILE* out = create_temporary_makefile(name);
  stdin_makefile_names.push_back(name);
  if (!copy_standard_input(out)) std::fputc('\n', out);
  std::fprintf(out, "%s:;\n", name.c_str());
  if (std::fclose(out) != 0) report_system_fatal("fwrite (temporary file)");
  file_record* file = enter_file_record(name);
  file->is_updated = true;
  file->update_status = 0;
  file->command_state = cs_finished;
  file->is_intermediate = true;
  file->missing_ok = true;
  return name;
}

// A second "-f -" gets a copy of its own (of what standard input still
// holds), and a re-executed run is given both.
void read_stdin_makefiles() {
  for (std::string& name : switches.makefiles)
    if (name == "-") name = copy_stdin_makefile();
}

void install_other_signal_handlers() {
  set_signal_handler(SIGCHLD, count_dead_child);
  install_signal_handler(SIGUSR1, toggle_debug);
}

// ---- After reading -----------------------------------------------------------

void prepare_rules() {
  resolve_dependencies();
  convert_suffix_rules();
  install_builtin_pattern_rules();
  measure_pattern_rules();
  build_search_paths();
}

void mark_old_and_new_files() {
  for (const std::string& name : switches.old_files) {
    file_record* file = enter_command_line_name(name);
    file->cached_mtime = time_very_old;
    file->is_updated = true;
    file->update_status = 0;
    file->command_state = cs_finished;
  }
  for (const std::string& name : switches.new_files)
    enter_command_line_name(name)->cached_mtime = time_new;
}

// ---- Remaking the makefiles --------------------------------------------------

file_time current_makefile_time(file_record* file) {
  return file->cached_mtime != time_unknown ? file->cached_mtime : target_mtime(file, false);
}

// A double-colon entry with commands and no dependencies is remade on every
// run, so a makefile with such an entry would make the program loop.
const file_record* looping_entry(const file_record* file) {
  const file_record* entry = double_colon_head(file);
  for (; entry != nullptr; entry = next_double_colon(entry))
    if (entry->commands != nullptr && entry->deps == nullptr) return entry;
  return nullptr;
}

void drop_looping_makefiles() {
  makefile_mtimes.clear();
  dep_link** link = &makefile_list;
  while (*link != nullptr) {
    const file_record* entry = looping_entry((*link)->file);
    if (entry == nullptr) {
      makefile_mtimes.push_back(current_makefile_time((*link)->file));
      link = &(*link)->next;
      continue;
    }
    if (switches.debug) std::printf("Makefile `%s' might loop; not remaking it.\n", entry->name.c_str());
    dep_link* dropped = *link;
    *link = dropped->next;
    free_dep_link(dropped);
  }
}

struct remake_outcome {
  bool remade = false;
  bool failed = false;
};

// Judges one makefile after a failed remaking pass.
void judge_makefile(const dep_link* link, file_time saved, remake_outcome& outcome) {
  file_record* file = link->file;
  bool missing_ok = (link->changed & rf_missing_ok) != 0;
  if (file->is_updated && file->update_status == 0) {
    if (current_makefile_time(file) != saved) outcome.remade = true;
  } else if (file->is_updated) {
    if (missing_ok) return;
    report_error("Failed to remake makefile `%s'.", file->name.c_str());
    file_time now = current_makefile_time(file);
    if (now != time_missing && now != saved) outcome.remade = true;
  } else if (!missing_ok) {
    if (link->changed & rf_search_dirs) {
      report_error("Included makefile `%s' was not found.", file->name.c_str());
    } else {
      report_error("Makefile `%s' was not found", file->name.c_str());
      outcome.failed = true;
    }
  }
}

}  // namespace

bool remake_makefiles() {
  if (switches.debug) std::printf("Updating makefiles....\n");
  drop_looping_makefiles();
  set_makeflags(true, true);
  int status = update_goals(makefile_list, true);
  if (status == -1) return false;
  if (status == 0) return true;
  if (status != 2) report_fatal("BOGUS_UPDATE_STATUS");
  remake_outcome outcome;
  std::size_t index = 0;
  for (const dep_link* link = makefile_list; link != nullptr; link = link->next, ++index)
    judge_makefile(link, makefile_mtimes[index], outcome);
  if (outcome.remade) return true;
  if (outcome.failed) finish_and_exit(2);
  return false;
}

namespace {

// ---- Re-execution ------------------------------------------------------------

// Each -f name is put back where it stood on the command line, in whatever
// form the switch was written ("-f x", "-fx", "-kf x", "--file=x"), so that a
// makefile read from standard input reaches the new run under its temporary
// name. Then "-o" and the name of each makefile that was updated, at the end
// or, when a "--" ended the switches, in front of it, so that they are still
// read as switches.
std::vector<std::string> rewritten_arguments(char** argv) {
  std::vector<std::string> args;
  for (char** arg = argv; *arg != nullptr; ++arg) args.emplace_back(*arg);
  if (args.empty()) args.emplace_back("");
  for (std::size_t i = 0; i < switches.makefile_places.size(); ++i) {
    const argument_place& place = switches.makefile_places[i];
    if (place.index < args.size() && i < switches.makefiles.size())
      args[place.index].replace(place.offset, std::string::npos, switches.makefiles[i]);
  }
  std::vector<std::string> old_files;
  for (const dep_link* link = makefile_list; link != nullptr; link = link->next)
    if (link->file->is_updated) old_files.push_back("-o" + link->file->name);
  std::size_t end = switches.double_dash_index;
  if (end == 0 || end >= args.size()) end = args.size();
  args.insert(args.begin() + static_cast<std::ptrdiff_t>(end), old_files.begin(), old_files.end());
  return args;
}

// The new run's environment, with the level this run is at, the output
// lock this run uses and the count of restarts, this one included.
std::vector<std::string> re_execution_environment() {
  std::vector<std::string> environment = process_environment();
  for (std::string& entry : environment) {
    if (entry.compare(0, 10, "MAKELEVEL=") != 0) continue;
    entry = "MAKELEVEL=" + std::to_string(make_level);
    break;
  }
  const std::string& lock = output_lock_entry();
  if (!lock.empty()) environment.push_back(lock);
  environment.push_back(std::string(restarts_name) + "=" + std::to_string(restart_count + 1));
  return environment;
}

// The new run's outcome: its exit status; when it was killed by a signal, 1
// if this run passed a fatal signal on to it, else 2.
int wait_for(pid_t pid) {
  int status = 0;
  while (true) {
    pid_t ended = platform().wait_for_child(&status, true);
    if (ended == pid) break;
    if (ended < 0 && errno != EINTR) return 2;
  }
  if (WIFEXITED(status)) return WEXITSTATUS(status);
  return fatal_signal_seen ? 1 : 2;
}

// The new run reads the copies of makefiles from standard input under their
// temporary names, so they must outlive the removal of intermediate files;
// this run deletes them once the new one has ended.
void keep_stdin_makefiles() {
  for (const std::string& name : stdin_makefile_names)
    if (file_record* file = find_file_record(name)) file->is_intermediate = false;
}

// The new run starts where this one started, before any -C.
void return_to_starting_directory() {
  if (switches.directories.empty()) return;
  if (!have_starting_directory) report_fatal("Couldn't change back to original directory.");
  if (platform().change_directory(starting_directory) != 0) {
    report_system_error("chdir", "");
    report_fatal("Couldn't change back to original directory.");
  }
}

void trace_re_execution(const std::vector<std::string>& args) {
  if (!switches.debug) return;
  std::printf("Re-executing:");
  for (const std::string& arg : args) std::printf(" %s", arg.c_str());
  std::printf("\n");
}

// While the new run works this one only waits for it: a fatal signal that
// reaches this run is passed on to the new one, and its outcome is this
// run's (exit_process then removes the copies of standard input).
[[noreturn]] void re_execute(char** argv) {
  keep_stdin_makefiles();
  remove_intermediate_files(false);
  if (switches.print_database) print_database();
  announce_directory(false);
  std::vector<std::string> args = rewritten_arguments(argv);
  return_to_starting_directory();
  std::vector<std::string> environment = re_execution_environment();
  trace_re_execution(args);
  std::fflush(stdout);
  std::fflush(stderr);
  pass_fatal_signals_on();
  // The new run also learns where the job-slot pool is: it takes this run's
  // place in it.
  job_pool_hand_down pool(environment, pool_child::re_execution);
  pid_t pid = spawn_program(args, &environment, pool.kept_descriptor());
  if (pid < 0) report_system_fatal(args[0].c_str());
  exit_process(wait_for(pid));
}

// ---- The main sequence -------------------------------------------------------

// Signals, buffering, the program name and the working directory.
void prepare_process(const std::string& first_argument) {
  occupy_closed_standard_descriptors();
  reset_special_variables();
  current_makefile_name = nullptr;
  current_line_counter = nullptr;
  install_driver_hooks({announce_directory, finish_and_exit});
  install_execution_hooks();
  init_signal_names();
  startup_signal_mask();
  install_memory_exhaustion_handler();
  install_fatal_signal_handlers();
  ignore_file_size_signal();
  std::setvbuf(stdout, stdout_buffer, _IOLBF, sizeof stdout_buffer);
  set_program_name(first_argument);
  read_starting_directory();
}

// The environment without the variables of the job-slot pool and the
// output lock, which are no makefile variables and reach no child but
// recursive ones, and without the restart count.
std::vector<char*> importable_environment(char** envp) {
  std::vector<char*> entries;
  for (char** entry = envp; entry != nullptr && *entry != nullptr; ++entry)
    if (!is_job_pool_entry(*entry) && !is_output_lock_entry(*entry) && !is_restart_entry(*entry))
      entries.push_back(*entry);
  entries.push_back(nullptr);
  return entries;
}

// The environment, then the switches inherited through MAKEFLAGS, then the
// command line; -v ends the run here.
void read_switches(int argc, char** argv, char** envp) {
  take_inherited_job_pool();
  take_inherited_output_lock();
  take_restart_count();
  import_environment(importable_environment(envp).data());
  parse_switch_variable("MAKEFLAGS");
  std::vector<std::string> args(argv, argv + argc);
  if (args.empty()) args.emplace_back("");
  parse_switches(args, false);
  if (switches.version || switches.print_database || switches.debug) print_version_banner();
  if (switches.version) finish_and_exit(0);
}

// Steps up to the reading of the makefiles.
void start_up(int argc, char** argv, char** envp) {
  std::string first_argument = argc > 0 && argv[0] != nullptr ? argv[0] : "";
  prepare_process(first_argument);
  read_switches(argc, argv, envp);
  define_make_command(first_argument);
  define_command_line_overrides();
  change_directories();
  read_make_level();
  choose_print_directory();
  build_include_dirs(switches.include_dirs);
  read_current_directory();
  read_stdin_makefiles();
  install_other_signal_handlers();
}

}  // namespace

namespace {

// A makefile may have set MAKEFLAGS: the switches read from it that can
// still act take effect now, before the rules are prepared.
void apply_switches_from_makefiles() {
  parse_switch_variable("MAKEFLAGS");
  if (switches.no_builtin_rules) drop_builtin_rules();
  if (switches.no_builtin_variables) drop_builtin_variables();
  choose_print_directory_again();
}

}  // namespace

void read_the_makefiles() {
  install_suffix_list();
  install_builtin_suffix_rules();
  define_startup_variables();
  define_current_directory_variable();
  define_restart_count_variable();
  set_makeflags(false, false);
  define_builtin_variables();
  dot_default_file = enter_file_record(".DEFAULT");
  makefile_list = load_all_makefiles(switches.makefiles);
  apply_switches_from_makefiles();
  set_makeflags(true, false);
  prepare_rules();
  mark_old_and_new_files();
}

namespace {

// The goal when the command line names none: the first word of .DEFAULT_GOAL
// after reading, the record a rule made for it (the head of a double-colon
// chain) or a new one; none when the variable names nothing.
file_record* default_goal_file() {
  std::string name = default_goal_name();
  if (name.empty()) return nullptr;
  file_record* goal = find_file_record(name);
  return goal != nullptr ? goal : enter_command_line_name(name);
}

}  // namespace

int update_the_goals() {
  if (goal_list == nullptr) {
    if (file_record* goal = default_goal_file()) goal_list = new_dep_link(std::string(), goal);
  }
  if (goal_list == nullptr) {
    if (!any_makefile_read()) report_fatal("No targets specified and no makefile found");
    report_fatal("No targets");
  }
  if (switches.debug) std::printf("Updating goal targets....\n");
  int status = update_goals(goal_list, false);
  return status < 0 ? 0 : status;
}

// Layout: start_up runs the steps before reading; then the makefiles are read
// (with the built-in rule base and variables, the second MAKEFLAGS pass, rule
// preparation and -o/-W), the job-slot pool set up, the makefiles remade
// (which may re-execute), and the goals updated.
int run_main(int argc, char** argv, char** envp) {
  start_up(argc, argv, envp);
  read_the_makefiles();
  set_up_job_pool(switches.jobs_on_command_line);
  switches.jobs_from_pool = job_pool_active();
  set_up_output_sync();
  set_output_block_frame(directory_line(true), directory_line(false));
  if (makefile_list != nullptr && remake_makefiles()) re_execute(argv);
  set_makeflags(true, false);
  // After MAKEFLAGS is written, so that the makes run from here keep the -j
  // and the pool of job slots.
  if (jobs_one_at_a_time) {
    switches.max_jobs = 1;
    switches.jobs_from_pool = false;
  }
  int status = update_the_goals();
  if (future_time_warned)
    report_error("*** Warning:  Clock skew detected.  Your build may be incomplete.");
  finish_and_exit(status);
}

void finish_and_exit(int status) {
  if (exiting) exit_process(status);
  exiting = true;
  if (switches.version) print_version_banner();
  remove_intermediate_files(false);
  for (bool first = true; slots_in_use > 0; first = false) reap_jobs(true, first && status != 0);
  if (switches.print_database) print_database();
  announce_directory(false);
  if (have_starting_directory) platform().change_directory(starting_directory);
  exit_process(status);
}

void announce_directory(bool entering) {
  if (!switches.print_directory || entering == directory_announced) return;
  directory_announced = entering;
  report_text(false, directory_line(entering));
}

std::string directory_line(bool entering) {
  std::string line = switches.print_database ? "# " : "";
  line += program_name;
  if (make_level > 0) line.append("[").append(std::to_string(make_level)).append("]");
  line += entering ? ": Entering " : ": Leaving ";
  if (have_current_directory)
    line += "directory `" + current_directory_text + "'\n";
  else
    line += "an unknown directory\n";
  return line;
}

void print_version_banner() {
  if (version_printed) return;
  version_printed = true;
  static const char* const lines[] = {
      ", by the QUB Make developers.",
      "Copyright (C) 2026 the QUB Make developers.",
      "QUB Make is free software under the MIT licence; see the file LICENSE.",
      "You may copy, change and give it to others under that licence.",
      "There is NO warranty; not even for MERCHANTABILITY or FITNESS FOR A",
      "PARTICULAR PURPOSE.",
      "",
      "To report a problem, see \"Reporting problems\" in QUB Make's README.",
      "",
  };
  std::string prefix = switches.print_database ? "# " : "";
  std::string text = prefix + "QUB Make version " + make_version_text;
  for (const char* line : lines) {
    if (line != lines[0]) text += prefix;
    text.append(line).append("\n");
  }
  report_text(false, text);
}

void print_database() {
  std::time_t now = static_cast<std::time_t>(platform().current_time() / nanoseconds_per_second);
  std::printf("\n# Make data base, printed on %s", std::ctime(&now));
  print_variables_section();
  print_pattern_variables();
  print_directory_database();
  print_pattern_rules();
  print_file_table();
  print_search_paths();
  now = static_cast<std::time_t>(platform().current_time() / nanoseconds_per_second);
  std::printf("\n# Finished Make data base on %s\n", std::ctime(&now));
  std::fflush(stdout);
}

namespace {

// Where a command-line name starts once its leading "./" pairs, each with the
// slashes after it, are stripped; no_position when nothing but "./" pairs and
// slashes would be left.
std::size_t after_leading_dot_slashes(std::string_view name) {
  std::size_t start = 0;
  while (name.compare(start, 2, "./") == 0) {
    std::size_t next = start + 2;
    while (next < name.size() && name[next] == '/') ++next;
    if (next == name.size()) return no_position;
    start = next;
  }
  return start;
}

}  // namespace

file_record* enter_command_line_name(std::string_view name) {
  if (name.empty()) report_fatal("empty string invalid as file name");
  std::string expanded;
  if (name[0] == '~' && expand_tilde(name, expanded)) name = expanded;
  std::size_t start = after_leading_dot_slashes(name);
  if (start == no_position) return enter_file_record("./");
  return enter_file_record(std::string(name.substr(start)));
}

void toggle_debug(int) { switches.debug = !switches.debug; }
