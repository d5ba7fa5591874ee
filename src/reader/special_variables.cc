// The special variables that steer reading. What the reader needs of them,
// at every line and every rule, is kept here and looked up again only when
// the variable store says the variable has changed.
#include "reader/special_variables.h"

#include <algorithm>

#include "support/text_utils.h"
#include "variables/expand.h"
#include "variables/variable.h"

followed_state recipe_prefix_state;
followed_state default_goal_state;

namespace {

constexpr std::string_view recipe_prefix_name = ".RECIPEPREFIX";
constexpr std::string_view default_goal_name_text = ".DEFAULT_GOAL";

}  // namespace

// A recursive value is expanded when it is assigned, as a reference to it
// would be then: ".RECIPEPREFIX = $(space)" gives a blank.
char read_recipe_prefix() {
  std::string value;
  expand_variable_for_file(recipe_prefix_name, nullptr, value);
  recipe_prefix_state.recipe_prefix = value.empty() ? '\t' : value[0];
  recipe_prefix_state.known_as_of = followed_variable_changes(followed_variable::recipe_prefix);
  return recipe_prefix_state.recipe_prefix;
}

// The text as stored: a recursive value naming a variable defined later
// still names a goal, and its expansion waits for the end of reading.
bool read_default_goal_chosen() {
  const variable_record* goal = find_global_variable(default_goal_name_text);
  default_goal_state.goal_chosen = goal != nullptr && skip_blanks(goal->value) < goal->value.size();
  default_goal_state.known_as_of = followed_variable_changes(followed_variable::default_goal);
  return default_goal_state.goal_chosen;
}

// A definition of higher origin than the makefile's (an override that
// emptied it) gives way to the rule all the same: emptied, the variable
// asks for the next rule's target.
void choose_default_goal(std::string_view target) {
  const variable_record* goal = find_global_variable(default_goal_name_text);
  variable_origin origin = goal != nullptr ? std::max(goal->origin, origin_file) : origin_file;
  set_variable_in_table(default_goal_name_text, target, origin, false, global_scope.table);
}

std::string default_goal_name() {
  std::string value;
  expand_variable_for_file(default_goal_name_text, nullptr, value);
  std::size_t cursor = 0;
  std::string_view word;
  if (!next_word(value, cursor, word)) return {};
  return std::string(word);
}

void reset_special_variables() {
  recipe_prefix_state = followed_state{};
  default_goal_state = followed_state{};
}
