// Target-variable lines: a rule line whose text after the targets' colon is
// an assignment ("prog: CFLAGS += -g") assigns for those targets only.
#pragma once

#include <string_view>

#include "variables/variable.h"

// The parts of such a line, as written (nothing expanded yet).
struct target_assignment {
  std::string_view targets;  // the text before the colon
  assignment_parts assignment;
  bool overriding = false;  // an "override" prefix
  bool is_private = false;  // a "private" prefix
  // export_yes after an "export" prefix, export_no after "unexport" (the
  // later one wins), export_default without either.
  export_state_value export_state = export_default;
};

// Whether the line (comment removed, continuations collapsed) is a
// target-variable line: after the targets and their colon (single or
// double), an "=" outside references and before any unquoted ";", and the
// rest an assignment with optional "override", "export", "unexport" and
// "private" prefixes in any order. A static-pattern colon before the "="
// makes it a rule instead.
bool split_target_assignment(std::string_view line, target_assignment& parts);
// Performs the assignment for each target (expanded, wildcards and all); a
// target holding a "%" is a pattern. False when the targets expand to nothing.
bool store_target_assignment(const target_assignment& parts, const char* makefile,
                             unsigned line);
