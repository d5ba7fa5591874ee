// Conditionals (ifdef, ifndef, ifeq, ifneq, else, endif) and define blocks.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "variables/variable.h"

struct line_source;

// The open conditionals of one reading context.
struct cond_stack {
  std::vector<unsigned char> skip_flags;
  std::vector<unsigned char> else_seen;
  std::vector<unsigned char> taken;  // a branch of the level was obeyed
  unsigned depth() const { return static_cast<unsigned>(skip_flags.size()); }
};
// The stack in force; the reader swaps in a fresh one for each include line.
extern cond_stack* current_conditionals;
// Puts the top-level stack back in force, empty (tests).
void reset_conditionals();

enum class conditional_answer { invalid, obey, skip };

// line: the working copy from the directive word on.
conditional_answer handle_conditional(std::string_view line, const char* makefile,
                                      unsigned line_number);
// Reads up to endef and assigns the body to the variable as the operator
// says (a plain "define" is recursive); returns the line after endef. The
// variable the assignment names goes to *defined when that is given.
unsigned read_define_body(std::string_view name, assignment_kind kind, variable_origin origin,
                          unsigned line_number, line_source& source, const char* makefile,
                          variable_record** defined = nullptr);
