// Second expansion of prerequisites: once the special target
// .SECONDEXPANSION has been defined, the prerequisite text of each rule read
// afterwards is kept as it stands after the first expansion and expanded
// again for each target, with $@ and $* (and their D and F forms) defined.
#pragma once

#include <string_view>

struct dep_link;
struct file_record;

// Set by the reader once .SECONDEXPANSION is a target: rules read from then
// on keep their prerequisite text for the second expansion.
extern bool prerequisites_kept_for_second_expansion;

// The link that keeps a rule's prerequisite text.
dep_link* kept_prerequisite_text(std::string_view text);
// The prerequisites a kept text gives one target: expanded with $@ = target
// and $* = directory and stem, split into names, with the first "%" of each
// name replaced by the stem and the directory put in front of the name (for
// a pattern matched without its directory) when percent_is_stem, and
// wildcard-expanded; the names after a "|" are order-only. A chain of
// unresolved links, in order.
dep_link* expand_kept_text(std::string_view text, std::string_view target, std::string_view stem,
                           bool percent_is_stem, std::string_view directory = {});
// Replaces each kept text among the file's dependencies by the links it
// gives the file (as the update engine first considers it).
void expand_kept_prerequisites(file_record* file);
