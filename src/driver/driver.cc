// Program driver (being written).
#include "driver/driver.h"

#include <cstdio>
#include <cstdlib>

std::string starting_directory;
bool have_starting_directory = false;
std::string current_directory_text;
bool have_current_directory = false;
file_record* default_goal_record = nullptr;
file_record* dot_default_file = nullptr;
dep_link* makefile_list = nullptr;
std::string stdin_makefile_name;

int run_main(int, char**, char**) { finish_and_exit(0); }
void finish_and_exit(int status) {
  std::fflush(stdout);
  std::exit(status);
}
void announce_directory(bool) {}
void print_version_banner() {}
void print_database() {}
file_record* enter_command_line_name(std::string_view) { return nullptr; }
void toggle_debug(int) {}
