// The marking special targets: one table says what each gives the files it
// names; the patterns among the names, and the rules written without names,
// are kept and matched against each name entering the file table. With no
// pattern and no such rule, nothing is matched at all.
#include "targets/marking_targets.h"

#include <cstdint>
#include <string>
#include <vector>

#include "support/stored_name.h"
#include "support/text_utils.h"
#include "targets/file.h"

namespace {

// What a marking target gives a file, as bits.
enum file_mark : std::uint8_t {
  mark_precious = 1,
  mark_intermediate = 2,
  mark_secondary = 4,
  mark_not_intermediate = 8,
};

struct marking_target {
  const char* name;
  std::uint8_t marks;          // of the files it names or whose names its patterns match
  std::uint8_t without_names;  // of every file, when one of its rules names none
};

// A further marking target is one more line here, and its bit in give_marks.
constexpr marking_target marking_targets[] = {
    {".PRECIOUS", mark_precious, 0},
    {".INTERMEDIATE", mark_intermediate, 0},
    // Without names it only keeps intermediate files: none is deleted, and
    // it makes no file intermediate.
    {".SECONDARY", mark_intermediate | mark_secondary, mark_secondary},
    // Without names no file is intermediate.
    {".NOTINTERMEDIATE", mark_not_intermediate, mark_not_intermediate},
};

struct marking_pattern {
  stored_name text;  // the pattern, backslashes before its "%" halved
  file_name_pattern pattern;  // views into text
  std::uint8_t marks = 0;
};

std::vector<marking_pattern> patterns;
std::uint8_t every_file_marks = 0;

// A file that is never intermediate loses that mark, whichever came first.
void give_marks(file_record* file, std::uint8_t marks) {
  if ((marks & mark_precious) != 0) file->is_precious = true;
  if ((marks & mark_not_intermediate) != 0) file->not_intermediate = true;
  if ((marks & mark_intermediate) != 0) file->is_intermediate = true;
  if ((marks & mark_secondary) != 0) file->is_secondary = true;
  if (file->not_intermediate) file->is_intermediate = false;
}

// Every entry of the file's double-colon chain gets the marks.
void mark_chain(file_record* file, std::uint8_t marks) {
  for (file_record* f = file; f != nullptr; f = next_double_colon(f)) give_marks(f, marks);
}

bool anything_to_match() { return every_file_marks != 0 || !patterns.empty(); }

std::uint8_t marks_for_name(std::string_view name) {
  std::uint8_t marks = every_file_marks;
  for (const marking_pattern& p : patterns)
    if (p.pattern.matches(name)) marks |= p.marks;
  return marks;
}

// A name is marked at once; a pattern is kept for matching.
void take_name(file_record* named, std::uint8_t marks) {
  std::string text(named->name);
  const std::size_t percent = find_unquoted_percent(text);
  if (percent == no_position) {
    mark_chain(named, marks);
    return;
  }
  marking_pattern& kept = patterns.emplace_back();
  kept.text = stored_name(text);
  kept.pattern = file_name_pattern(kept.text, percent);
  kept.marks = marks;
}

// Every entry of the special target's double-colon chain counts.
void take_target(const marking_target& target) {
  for (file_record* s = find_file_record(target.name); s != nullptr; s = next_double_colon(s)) {
    if (s->written_without_deps) every_file_marks |= target.without_names;
    for (const dep_link* d = s->deps; d != nullptr; d = d->next)
      if (d->file != nullptr) take_name(d->file, target.marks);  // none: a text kept unexpanded
  }
}

}  // namespace

void apply_marking_targets() {
  for (const marking_target& target : marking_targets) take_target(target);
  if (!anything_to_match()) return;
  for_each_filed_record([](file_record* file) { mark_chain(file, marks_for_name(file->name)); });
}

void mark_entered_record(file_record* file) {
  if (anything_to_match()) give_marks(file, marks_for_name(file->name));
}

void reset_marking_targets() {
  patterns.clear();
  every_file_marks = 0;
}
