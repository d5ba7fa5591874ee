// Target and pattern variables: assignments made on a rule line for some
// targets only, the tables of the patterns, what a target inherits from the
// patterns its name matches, and the listing of pattern variables.
#pragma once

#include <string_view>

#include "variables/variable.h"

struct file_record;

// Performs a target's or a pattern's assignment in its own table. A simple
// value comes expanded already, a "!=" value as the command's output (once
// for all the line's targets); "?=" is
// decided against the global table and this table; "+=" is added at use to
// the value further out unless this table holds the name.
variable_record* assign_target_variable(variable_table& own, std::string_view name,
                                        assignment_kind kind, std::string_view value,
                                        variable_origin origin);
// Set once a target or pattern variable named .EXTRA_PREREQS is assigned:
// that variable then gives prerequisites to the targets it is set for.
extern bool extra_prereqs_target_variable_seen;
// The table of a pattern (a target word holding a "%" at percent), made when
// the pattern is first met; patterns keep the order they were first read in.
variable_table& pattern_variable_table(std::string_view pattern, std::size_t percent);
// The values the file starts from before its own: those of every pattern its
// name matches, in order, and for a later entry of a double-colon chain those
// of the chain's head; in a new link, or nullptr when there are none.
scope_link* inherited_scope_link(const file_record* file);
// The "# Pattern-specific variable values" section of the data base, printed
// only when some pattern has variables.
void print_pattern_variables();
// Forgets every pattern variable, and that a target variable was named
// .EXTRA_PREREQS (unit tests).
void reset_pattern_variables();
