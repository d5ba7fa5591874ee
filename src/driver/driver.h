// Program driver: the main sequence, the common exit, the directory lines, the
// version banner and the data-base print.
#pragma once

#include <string>
#include <vector>

struct file_record;
struct dep_link;

// Working directory at start-up, or empty when it could not be read.
extern std::string starting_directory;
extern bool have_starting_directory;
// Directory named in the "Entering"/"Leaving" lines (empty: unknown).
extern std::string current_directory_text;
extern bool have_current_directory;

// The program; never returns.
int run_main(int argc, char** argv, char** envp);
// From the built-in rule base and variables through reading the makefiles
// to preparing the rules and the -o and -W files.
void read_the_makefiles();
// Updates the goals named, or else the default goal; the exit status.
int update_the_goals();
// Remakes the makefiles read, leaving out those that would be remade on
// every run; whether one was remade, so that the program must start again.
// A makefile that was not found and has no rule ends the run.
bool remake_makefiles();
// The one exit path with its clean-up.
[[noreturn]] void finish_and_exit(int status);
// Prints the -w directory line for entering or leaving, at most once each.
void announce_directory(bool entering);
// That line's text, with its newline.
std::string directory_line(bool entering);
// Prints the version banner once per run.
void print_version_banner();
// The -p listing of every table.
void print_database();
// Enters a name given on the command line or by -o/-W ("~" and "./" handled).
file_record* enter_command_line_name(std::string_view name);
// SIGUSR1 handler: flips -d.
void toggle_debug(int signal_number);
