// Search paths: the entries made by vpath directives and those built from the
// VPATH and GPATH variables, the search of a name along them, the GPATH test
// and the "# VPATH Search Paths" listing.
#include "targets/vpath.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "support/glob.h"
#include "support/settings.h"
#include "support/text_utils.h"
#include "targets/dir_cache.h"
#include "variables/expand.h"

namespace {

// One entry: a pattern ("%" for VPATH and GPATH) and its directories, which
// are the directory cache's copies of their names.
struct search_path {
  std::string pattern;
  std::size_t percent = no_position;
  std::vector<std::string_view> directories;
  std::size_t longest = 0;
};

// vpath entries in directive order, and the two variable-based entries.
std::vector<std::unique_ptr<search_path>> vpath_list;
std::unique_ptr<search_path> general_search_path;
std::unique_ptr<search_path> gpath_search_path;

bool separator_known = false;
char separator_char = ':';

// ":" unless PATH_SEPARATOR_CHAR says otherwise (its first character, NUL
// for an empty value, so that only blanks separate); read once.
char path_separator() {
  if (!separator_known) {
    separator_known = true;
    if (const char* value = environment_value("PATH_SEPARATOR_CHAR")) separator_char = value[0];
  }
  return separator_char;
}

bool separates(char c) { return is_blank(c) || (c != '\0' && c == path_separator()); }

// Adds one element of a directory list when it names a readable directory.
void add_directory(search_path& entry, std::string_view element) {
  if (element.size() > 1 && element.back() == '/') element.remove_suffix(1);
  if (element == ".") return;
  if (!dir_file_exists(element, {})) return;
  const std::string_view name = cached_directory_name(element);
  entry.directories.push_back(name);
  if (name.size() > entry.longest) entry.longest = name.size();
}

// The entry for a pattern and a directory list; none when no directory is kept.
std::unique_ptr<search_path> make_search_path(std::string pattern, std::string_view list) {
  auto entry = std::make_unique<search_path>();
  entry->percent = find_unquoted_percent(pattern);
  entry->pattern = std::move(pattern);
  std::size_t i = 0;
  while (i < list.size()) {
    while (i < list.size() && separates(list[i])) ++i;
    const std::size_t start = i;
    while (i < list.size() && !separates(list[i])) ++i;
    if (i > start) add_directory(*entry, list.substr(start, i - start));
  }
  if (entry->directories.empty()) return nullptr;
  return entry;
}

void remove_search_paths(std::string_view pattern) {
  if (pattern.empty()) {
    vpath_list.clear();
    return;
  }
  std::string given(pattern);
  const std::size_t percent = find_unquoted_percent(given);
  std::erase_if(vpath_list, [&](const std::unique_ptr<search_path>& entry) {
    return entry->percent == percent && same_file_name(entry->pattern, given);
  });
}

// The path of a candidate: d, the name's directory part, the file part.
std::string candidate_name(std::string_view directory, std::string_view name_directory,
                           std::string_view file, std::size_t& file_start) {
  std::string candidate;
  candidate.reserve(directory.size() + name_directory.size() + file.size() + 2);
  candidate.append(directory);
  if (!name_directory.empty()) candidate.append("/").append(name_directory);
  if (!candidate.empty() && candidate.back() != '/') candidate.push_back('/');
  file_start = candidate.size();
  candidate.append(file);
  return candidate;
}

// A candidate the file table knows is taken without asking the disk, except
// that a target takes only a namesake that is a target too.
bool known_candidate(const std::string& candidate, bool name_is_target) {
  const file_record* record = find_file_record(candidate);
  return record != nullptr && (!name_is_target || record->is_target);
}

// Whether the candidate's directory holds it (asked of the directory cache
// first, so that only a likely hit costs a status query); sets its time.
bool candidate_on_disk(const std::string& candidate, std::size_t file_start, file_time& time) {
  std::string_view directory(candidate.data(), file_start);
  if (directory.size() > 1) directory.remove_suffix(1);
  if (!dir_file_exists(directory, std::string_view(candidate).substr(file_start))) return false;
  const file_status status = platform().stat_file(candidate);
  if (!status.exists) return false;
  time = status.mtime;
  return true;
}

// Searches the directories of one entry for name.
bool search_entry(const search_path& entry, std::string& name, file_time* time) {
  const file_record* known = find_file_record(name);
  const bool name_is_target = known != nullptr && known->is_target;
  // Names beginning with "/" never get here, so the directory part is
  // empty exactly when the name has no "/".
  std::string_view name_directory;
  std::string_view file;
  split_at_last_slash(name, name_directory, file);
  for (const std::string_view directory : entry.directories) {
    std::size_t file_start = 0;
    std::string candidate = candidate_name(directory, name_directory, file, file_start);
    file_time found_time = 0;
    if (!known_candidate(candidate, name_is_target) &&
        !candidate_on_disk(candidate, file_start, found_time))
      continue;
    if (time != nullptr) *time = found_time;
    name = std::move(candidate);
    return true;
  }
  return false;
}

std::unique_ptr<search_path> search_path_from_variable(const char* reference) {
  const int warn = switches.warn_undefined_variables;
  switches.warn_undefined_variables = 0;
  const std::string directories(expand_text(reference));
  switches.warn_undefined_variables = warn;
  if (directories.empty()) return nullptr;
  return make_search_path("%", directories);
}

void print_directories(const search_path& entry) {
  // With an empty PATH_SEPARATOR_CHAR only blanks separate: show a blank.
  const char separator = path_separator() == '\0' ? ' ' : path_separator();
  for (std::size_t i = 0; i < entry.directories.size(); ++i) {
    const std::string_view d = entry.directories[i];
    printf("%.*s%c", static_cast<int>(d.size()), d.data(),
           i + 1 < entry.directories.size() ? separator : '\n');
  }
}

}  // namespace

void define_search_path(std::string_view pattern, std::string_view directories) {
  if (directories.empty()) {
    remove_search_paths(pattern);
    return;
  }
  std::unique_ptr<search_path> entry = make_search_path(std::string(pattern), directories);
  if (entry) vpath_list.push_back(std::move(entry));
}

void build_search_paths() {
  general_search_path = search_path_from_variable("$(strip $(VPATH))");
  gpath_search_path = search_path_from_variable("$(strip $(GPATH))");
}

bool search_paths_defined() { return !vpath_list.empty() || general_search_path; }

bool search_path_find(std::string& name, file_time* time) {
  if (name.empty() || name[0] == '/') return false;
  if (!search_paths_defined()) return false;
  for (const auto& entry : vpath_list)
    if (word_matches_pattern(entry->pattern, entry->percent, name) &&
        search_entry(*entry, name, time))
      return true;
  return general_search_path && search_entry(*general_search_path, name, time);
}

bool gpath_contains(std::string_view directory) {
  if (!gpath_search_path || directory.size() > gpath_search_path->longest) return false;
  for (const std::string_view d : gpath_search_path->directories)
    if (d == directory) return true;
  return false;
}

void print_search_paths() {
  fputs("\n# VPATH Search Paths\n\n", stdout);
  for (const auto& entry : vpath_list) {
    printf("vpath %s ", entry->pattern.c_str());
    print_directories(*entry);
  }
  if (vpath_list.empty())
    fputs("# No `vpath' search paths.\n", stdout);
  else
    printf("\n# %u `vpath' search paths.\n", static_cast<unsigned>(vpath_list.size()));
  if (!general_search_path) {
    fputs("\n# No general (`VPATH' variable) search path.\n", stdout);
  } else {
    fputs("\n# General (`VPATH' variable) search path:\n# ", stdout);
    print_directories(*general_search_path);
  }
}

void reset_search_paths() {
  vpath_list.clear();
  general_search_path.reset();
  gpath_search_path.reset();
  separator_known = false;
  separator_char = ':';
}
