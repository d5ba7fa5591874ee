// Unit tests of the prerequisites .EXTRA_PREREQS gives a target: which names
// are added, and to which targets.
#include "targets/extra_prereqs.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "driver/run_state_test.h"
#include "targets/command_block.h"
#include "targets/file.h"
#include "variables/target_variables.h"
#include "variables/variable.h"

namespace {

class ExtraPrereqsTest : public run_state_test {
 protected:
  static file_record* target_with_commands(const char* name, std::vector<const char*> deps = {}) {
    file_record* f = enter_file_record(name);
    f->is_target = true;
    f->commands = new_command_block("Makefile", 1, "\tcmd\n");
    dep_link** tail = &f->deps;
    for (const char* d : deps) {
      *tail = new_dep_link(stored_name(), enter_file_record(d));
      tail = &(*tail)->next;
    }
    return f;
  }
  // Each link's name, with "+" after those marked extra.
  static std::vector<std::string> links(const file_record* f) {
    std::vector<std::string> out;
    for (const dep_link* d = f->deps; d != nullptr; d = d->next)
      out.push_back(dep_link_name(d).str() + (d->extra ? "+" : ""));
    return out;
  }
};

using names = std::vector<std::string>;

// Itself, a target being considered further up and a prerequisite it has
// already are passed over; the others are added once, in order.
TEST_F(ExtraPrereqsTest, GlobalWordsAreAddedOnceToTargetsWithCommands) {
  set_variable(".EXTRA_PREREQS", "gen.h up t x gen.h $(MORE)", origin_file, true);
  set_variable("MORE", "more.h", origin_file, false);
  file_record* t = target_with_commands("t", {"x"});
  enter_file_record("up")->in_progress = true;
  file_record* plain = enter_file_record("plain");
  prepare_extra_prerequisites();
  add_extra_prerequisites(t);
  add_extra_prerequisites(t);
  add_extra_prerequisites(plain);
  EXPECT_EQ(links(t), (names{"x", "gen.h+", "more.h+"}));
  EXPECT_EQ(plain->deps, nullptr);
}

TEST_F(ExtraPrereqsTest, TargetVariableCountsForThatTargetOnly) {
  file_record* a = target_with_commands("a");
  file_record* b = target_with_commands("b");
  assign_target_variable(own_variable_table(a), ".EXTRA_PREREQS", assignment_kind::simple, "h",
                         origin_file);
  prepare_extra_prerequisites();
  add_extra_prerequisites(a);
  add_extra_prerequisites(b);
  EXPECT_EQ(links(a), (names{"h+"}));
  EXPECT_EQ(b->deps, nullptr);
}

TEST_F(ExtraPrereqsTest, NothingIsAddedWhileNoneIsDefined) {
  file_record* t = target_with_commands("t");
  prepare_extra_prerequisites();
  set_variable(".EXTRA_PREREQS", "late.h", origin_file, false);
  add_extra_prerequisites(t);
  EXPECT_EQ(t->deps, nullptr);
  EXPECT_FALSE(t->extra_prereqs_added);
}

}  // namespace
