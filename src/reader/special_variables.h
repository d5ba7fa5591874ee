// The special variables that steer reading: .RECIPEPREFIX, the character
// that starts command lines, and .DEFAULT_GOAL, the default goal chosen so
// far, which the first eligible rule sets while it is empty.
#pragma once

#include <string>
#include <string_view>

// The character that starts the command lines read now: the first of
// .RECIPEPREFIX's value, a tab while that is empty or undefined.
char recipe_prefix();
// Whether .DEFAULT_GOAL names a goal now (its text holds more than blanks):
// a rule read then does not choose one.
bool default_goal_chosen();
// A rule's target becomes the default goal: the value of .DEFAULT_GOAL.
void choose_default_goal(std::string_view target);
// The first word of .DEFAULT_GOAL's expansion after reading, the goal when
// the command line names none; empty when there is none.
std::string default_goal_name();
// Forgets what was found out about the variables (tests, the fuzzing target).
void reset_special_variables();
