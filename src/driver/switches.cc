// Switches and MAKEFLAGS (being written).
#include "driver/switches.h"

#include "driver/driver.h"

switch_values switches;
bool posix_mode = false;
dep_link* goal_list = nullptr;
std::vector<variable_record*> command_line_definitions;

void parse_switches(const std::vector<std::string>&, bool) {}
void parse_switch_variable(const char*) {}
void set_makeflags(bool, bool) {}
void define_command_line_overrides() {}
void print_usage_and_exit(bool bad) { finish_and_exit(bad ? 2 : 0); }
void quote_word(std::string& out, std::string_view text, bool) { out += text; }
