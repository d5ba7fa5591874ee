// Work that nests (calls, evals, expansions) with a limit on its depth, so
// that a makefile nesting without end stops with a message instead of
// running out of stack.
#pragma once

#include "support/diagnostics.h"

// Counts one level of a nesting for as long as it lives. Past the deepest
// level allowed it stops the run with "WHAT nesting too deep" at the
// position in force, before counting anything, so that a fatal error that
// unwinds the stack (the fuzzing target's) leaves the count right.
class nesting_level {
 public:
  nesting_level(unsigned& depth, unsigned deepest, const char* what) : depth_(depth) {
    if (depth_ >= deepest) report_fatal_here("%s nesting too deep", what);
    ++depth_;
  }
  ~nesting_level() { --depth_; }
  nesting_level(const nesting_level&) = delete;
  nesting_level& operator=(const nesting_level&) = delete;

 private:
  unsigned& depth_;
};
