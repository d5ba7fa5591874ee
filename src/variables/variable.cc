// The variable store: tables, scope chains, precedence, assignment lines and
// the "# Variables" listing.
#include "variables/variable.h"

struct variable_table::index {};

variable_table::variable_table(unsigned bucket_count) : buckets(bucket_count, nullptr) {}
variable_table::~variable_table() {}

scope_link global_scope(523);
scope_link* current_scope = &global_scope;

variable_record* set_variable_in_table(std::string_view, std::string_view, variable_origin, bool,
                                       variable_table&) {
  return nullptr;
}
variable_record* set_variable(std::string_view, std::string_view, variable_origin, bool) {
  return nullptr;
}
variable_record* set_variable_for_file(std::string_view, std::string_view, variable_origin, bool,
                                       file_record*) {
  return nullptr;
}
variable_record* find_variable(std::string_view) { return nullptr; }
void init_file_scopes(file_record*) {}
void push_scope() {}
void pop_scope() {}
void merge_scope_chains(file_record*, scope_link*) {}
variable_record* parse_assignment(const char*, unsigned, std::string_view, variable_origin) {
  return nullptr;
}
void print_variables_section() {}
void print_target_variables(const file_record*) {}
const char* origin_function_word(variable_origin) { return "undefined"; }
void reset_variables() {}
