// The special variables that steer reading: .RECIPEPREFIX, the character
// that starts command lines, and .DEFAULT_GOAL, the default goal chosen so
// far, which the first eligible rule sets while it is empty.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "variables/variable.h"

// What the reader last found out about one of the variables, and the store's
// count of changes it holds for (0, a count the store never has, before).
// Asked at every line, so the check is inline; the state is this module's.
struct followed_state {
  std::uint64_t known_as_of = 0;
  char recipe_prefix = '\t';
  bool goal_chosen = false;
};
extern followed_state recipe_prefix_state;
extern followed_state default_goal_state;
// Bring the state up to date and return the answer.
char read_recipe_prefix();
bool read_default_goal_chosen();

// The character that starts the command lines read now: the first of
// .RECIPEPREFIX's value, a tab while that is empty or undefined.
inline char recipe_prefix() {
  std::uint64_t changes = followed_variable_changes(followed_variable::recipe_prefix);
  if (recipe_prefix_state.known_as_of != changes) return read_recipe_prefix();
  return recipe_prefix_state.recipe_prefix;
}
// Whether .DEFAULT_GOAL names a goal now (its text holds more than blanks):
// a rule read then does not choose one.
inline bool default_goal_chosen() {
  std::uint64_t changes = followed_variable_changes(followed_variable::default_goal);
  if (default_goal_state.known_as_of != changes) return read_default_goal_chosen();
  return default_goal_state.goal_chosen;
}
// A rule's target becomes the default goal: the value of .DEFAULT_GOAL.
void choose_default_goal(std::string_view target);
// The first word of .DEFAULT_GOAL's expansion after reading, the goal when
// the command line names none; empty when there is none.
std::string default_goal_name();
// Forgets what was found out about the variables (tests, the fuzzing target).
void reset_special_variables();
