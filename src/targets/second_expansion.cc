// Second expansion of prerequisites. The reader keeps a rule's prerequisite
// text in one link marked second_expansion; the update engine replaces that
// link by the names the text gives each target when it first considers the
// target, and the implicit search expands a pattern rule's text for each
// candidate once its stem is known.
#include "targets/second_expansion.h"

#include <string>
#include <vector>

#include "support/text_utils.h"
#include "targets/file.h"
#include "targets/name_list.h"
#include "targets/rule.h"
#include "variables/expand.h"
#include "variables/variable.h"

bool prerequisites_kept_for_second_expansion = false;

dep_link* kept_prerequisite_text(std::string_view text) {
  dep_link* link = new_dep_link(text);
  link->second_expansion = true;
  return link;
}

namespace {

// The text expanded with $@ and $* for the target, in a scope of their own
// in front of the global one.
std::string expand_for_target(std::string_view text, std::string_view target,
                              std::string_view stem) {
  scope_link* saved = current_scope;
  current_scope = &global_scope;
  push_scope();
  set_variable("@", target, origin_automatic, false);
  set_variable("*", stem, origin_automatic, false);
  std::string expanded = expand_to_new_string(text);
  pop_scope();
  current_scope = saved;
  return expanded;
}

void put_stem_in(std::string& name, std::string_view stem, std::string_view directory) {
  std::size_t percent = find_unquoted_percent(name);
  if (percent == no_position) return;
  name.replace(percent, 1, stem);
  name.insert(0, directory);
}

}  // namespace

dep_link* expand_kept_text(std::string_view text, std::string_view target, std::string_view stem,
                           bool percent_is_stem, std::string_view directory) {
  std::string full_stem(directory);
  full_stem += stem;
  std::string expanded = expand_for_target(text, target, full_stem);
  std::size_t cursor = 0;
  std::vector<std::string> names = split_name_list(expanded, cursor, '\0', true);
  if (percent_is_stem)
    for (std::string& name : names) put_stem_in(name, stem, directory);
  return prerequisite_chain(std::move(names));
}

void expand_kept_prerequisites(file_record* file) {
  for (dep_link** slot = &file->deps; *slot != nullptr;) {
    dep_link* kept = *slot;
    if (!kept->second_expansion) {
      slot = &kept->next;
      continue;
    }
    // A target no pattern gave a stem sees the one its commands will see.
    std::string stem = file->stem ? std::string(*file->stem) : suffix_stem(file->name);
    dep_link* given = expand_kept_text(kept->name, file->name, stem, kept->static_stem);
    *slot = given;
    while (*slot != nullptr) slot = &(*slot)->next;
    *slot = kept->next;
    free_dep_link(kept);
  }
}
