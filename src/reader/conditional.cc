// Conditionals (ifdef, ifndef, ifeq, ifneq, else, endif) and define blocks.
#include "reader/conditional.h"

static cond_stack top_level_conditionals;
cond_stack* current_conditionals = &top_level_conditionals;

conditional_answer handle_conditional(std::string_view, const char*, unsigned) {
  return conditional_answer::invalid;
}
unsigned read_define_body(std::string_view, variable_origin, unsigned line_number, std::FILE*,
                          const char*) {
  return line_number;
}
