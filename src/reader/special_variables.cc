// The special variables that steer reading. What the reader needs of them,
// at every line and every rule, is kept here and looked up again only when
// the variable store says the variable has changed.
#include "reader/special_variables.h"

#include <algorithm>
#include <cstdint>

#include "support/text_utils.h"
#include "variables/expand.h"
#include "variables/variable.h"

namespace {

constexpr std::string_view recipe_prefix_name = ".RECIPEPREFIX";
constexpr std::string_view default_goal_name_text = ".DEFAULT_GOAL";

// What was last found out, and the store's count of changes it holds for;
// 0 is a count the store never has.
struct followed_state {
  std::uint64_t known_as_of = 0;
  char prefix = '\t';
  bool goal_chosen = false;
};
followed_state recipe_state;
followed_state goal_state;

// Whether the state is stale; it counts as known from now on.
bool stale(followed_state& state, followed_variable which) {
  std::uint64_t changes = followed_variable_changes(which);
  if (state.known_as_of == changes) return false;
  state.known_as_of = changes;
  return true;
}

// A recursive value is expanded when it is assigned, as a reference to it
// would be then: ".RECIPEPREFIX = $(space)" gives a blank.
char read_recipe_prefix() {
  std::string value;
  expand_variable_for_file(recipe_prefix_name, nullptr, value);
  return value.empty() ? '\t' : value[0];
}

// The text as stored: a recursive value naming a variable defined later
// still names a goal, and its expansion waits for the end of reading.
bool read_goal_chosen() {
  const variable_record* goal = find_global_variable(default_goal_name_text);
  return goal != nullptr && skip_blanks(goal->value) < goal->value.size();
}

}  // namespace

char recipe_prefix() {
  if (stale(recipe_state, followed_variable::recipe_prefix))
    recipe_state.prefix = read_recipe_prefix();
  return recipe_state.prefix;
}

bool default_goal_chosen() {
  if (stale(goal_state, followed_variable::default_goal)) goal_state.goal_chosen = read_goal_chosen();
  return goal_state.goal_chosen;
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
  recipe_state = followed_state{};
  goal_state = followed_state{};
}
