// A test fixture shared by the unit tests of the expansion engine and of the
// built-in functions: the start-up run state, a settable makefile position,
// and a table-driven check of expansions.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "driver/run_state_test.h"
#include "support/diagnostics.h"
#include "variables/expand.h"
#include "variables/variable.h"

struct expansion_case {
  const char* text;
  const char* expected;
};

class ExpansionFixture : public run_state_test {
 protected:
  // Makes name:line the current makefile position for the rest of the test.
  void place_at(const char* name, unsigned line) {
    position_line_ = line;
    current_makefile_name = name;
    current_line_counter = &position_line_;
  }

  static void expect_all(const std::vector<expansion_case>& cases) {
    for (const expansion_case& c : cases)
      EXPECT_EQ(expand_to_new_string(c.text), c.expected) << "text: " << c.text;
  }

 private:
  unsigned position_line_ = 0;
};
