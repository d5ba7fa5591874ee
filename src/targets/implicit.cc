// Implicit rule search: for a file without commands, finds the first pattern
// rule whose target matches the name and whose dependencies exist, are known,
// can be found along the search paths or (second pass) can themselves be made
// by a pattern rule, and gives the file that rule's dependencies, commands
// and stem.
#include "targets/implicit.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "support/name_pairs.h"
#include "support/settings.h"
#include "support/text_utils.h"
#include "targets/archive.h"
#include "targets/dir_cache.h"
#include "targets/file.h"
#include "targets/rule.h"
#include "targets/second_expansion.h"
#include "targets/vpath.h"

namespace {

// One (rule, target) pair whose target pattern matches the name.
struct candidate {
  pattern_rule* rule = nullptr;
  unsigned rule_number = 0;  // position of the rule in the list
  unsigned target = 0;
  bool directory_stripped = false;
  bool dropped = false;             // an impossible dependency: out of both passes
  bool may_match_anything = false;  // non-terminal rule with a "%" target
  bool terminal = false;
  std::size_t stem_start = 0;
  std::size_t stem_length = 0;
};

// The candidates collected for the last name searched at one level with one
// ending, and what of that name decided them (see memo_for).
struct candidate_memo {
  unsigned long index_serial = 0;  // of the index they came from; 0: none kept
  bool ignore_case = false;
  std::size_t name_size = 0;
  std::size_t directory_size = 0;
  std::string head;  // the name's first characters, as many as decide its prefix tests
  std::string tail;  // its last characters, as many as decide its suffix tests
  std::vector<candidate> candidates;
};

// A dependency of the candidate being tried. For an intermediate file,
// the scratch record its own search filled.
struct found_dependency {
  std::string name;
  bool from_pattern = false;
  bool order_only = false;
  bool wait_before = false;
  file_record* intermediate = nullptr;
};

// Working storage of one search level, kept from one search to the next so
// that searching allocates only while the storage grows to the limits the
// pattern rules were measured with.
struct search_storage {
  std::vector<candidate> candidates;
  std::vector<found_dependency> found;
  std::size_t found_count = 0;
  // The record an intermediate file is searched with at the next level; a
  // search that fails leaves it as it was, for the next candidate name.
  std::unique_ptr<file_record> scratch;
  std::string search_path_name;  // what search_path_find works on
  std::unique_ptr<candidate_memo[]> memos;  // by ending, made on first use
};

std::vector<std::unique_ptr<search_storage>> storage_by_level;

search_storage& storage_for(unsigned level) {
  while (storage_by_level.size() <= level) {
    auto storage = std::make_unique<search_storage>();
    storage->candidates.reserve(static_cast<std::size_t>(num_pattern_rules) * pattern_target_limit);
    storage->found.resize(pattern_dep_limit);
    for (found_dependency& f : storage->found) f.name.reserve(pattern_dep_length_limit + 64);
    storage_by_level.push_back(std::move(storage));
  }
  return *storage_by_level[level];
}

// Debugging trace lines, indented by the depth.
void trace(unsigned depth, const char* format, auto... arguments) {
  if (!switches.debug) return;
  print_indent(depth);
  printf(format, arguments...);
  fflush(stdout);
}

// What the search looks at: the name to match and its directory part.
struct search_subject {
  std::string_view name;
  std::string_view directory;  // up to and including the last "/", or empty
  std::uint64_t directory_serial = 0;  // see serial_of_directory
};

// A number for the directory part of the subjects, which changes whenever a
// subject's directory differs from the one before; so no number ever stands
// for two texts, and plans compare numbers instead of texts. The empty text
// has the number 0.
struct directory_numbering {
  std::string last_directory;
  std::uint64_t serial = 0;
};

directory_numbering subject_directories;

std::uint64_t serial_of_directory(std::string_view directory) {
  if (directory.empty()) return 0;
  directory_numbering& numbering = subject_directories;
  if (numbering.serial == 0 || directory != numbering.last_directory) {
    numbering.last_directory.assign(directory);
    ++numbering.serial;
  }
  return numbering.serial;
}

search_subject subject_of(std::string_view name, bool archive) {
  search_subject subject;
  subject.name = name;
  if (archive) {
    subject.name.remove_prefix(subject.name.find('('));
    return subject;
  }
  if (is_archive_member_name(subject.name)) return subject;
  const std::size_t slash = subject.name.rfind('/');
  if (slash != std::string_view::npos && slash + 1 < subject.name.size())
    subject.directory = subject.name.substr(0, slash + 1);
  subject.directory_serial = serial_of_directory(subject.directory);
  return subject;
}

// One target pattern of one rule, prepared for matching.
struct target_entry {
  pattern_rule* rule = nullptr;
  unsigned rule_number = 0;  // position of the rule in the list
  unsigned target = 0;
  std::string_view prefix;  // text before the "%"
  std::string_view suffix;  // text after it
  bool has_slash = false;
  bool match_anything = false;      // the target is exactly "%"
  bool may_match_anything = false;  // the rule has a "%" target and is not terminal
  bool terminal = false;
  // The rule has neither dependencies nor commands: it only keeps the
  // match-anything rules away from the names it matches.
  bool keeps_away_only = false;
};

// The targets of the pattern rule list, filed by the folded last character
// of their suffix (a name can only match a target whose suffix ends like
// it), with the targets of empty suffix apart. Rebuilt when the list is not
// the one it was built from.
//
// For each ending the two lists are merged, once, into the order of the
// rule list, and split: the targets of rules that are not match-anything
// rules, which a name with that ending is tried against first, and those of
// the match-anything rules. When a specific target matches, every
// match-anything candidate is dropped again, so those are tried (in the
// merged order) only for a name no specific target matches.
struct ending_lists {
  bool built = false;
  std::vector<target_entry> all;       // in rule and target order
  std::vector<target_entry> specific;  // of rules that are not match-anything rules
  std::vector<target_entry> of_match_anything_rules;  // their targets other than "%"
};

// What the search keeps of one dependency pattern of a rule. A pattern whose
// text before the "%" ends in two or more characters after its last "/", or
// whose text after it has two or more characters and no "/", fixes the first
// or the last pair (see name_pairs) of the last part of every name it gives
// for a stem without "/", and those names share one directory for each
// directory the stems come from. Names are searched in runs per directory,
// so the plan keeps that directory for the subject directory seen last: a
// pair the directory and the file table lack then rules out every such name
// with a few bit tests, before the name is even made.
struct pattern_plan {
  bool usable = false;
  std::optional<std::uint8_t> first;
  std::optional<std::uint8_t> last;
  std::string_view directory_part;  // the text before the "%" up to its last "/"
  std::string subject_directory;    // whose directory `directory` is
  std::uint64_t subject_serial = 0;  // a number that subject_directory had
  bool looked_up = false;           // `directory` is that of subject_directory
  std::optional<directory_handle> directory;
  // The verdict for `directory`, while verdict_stamp() is `stamp` (never 0).
  std::uint64_t stamp = 0;
  name_verdict verdict = name_verdict::unknown;
};

struct target_index {
  unsigned long measurement = 0;  // of the list it was built from
  unsigned long serial = 0;       // counts the builds, so that memos of an older one are not used
  std::vector<std::vector<pattern_plan>> plans;  // by rule number, a plan per dependency
  std::vector<const pattern_rule*> rules;
  std::vector<const std::string*> rule_targets;
  std::vector<target_entry> any_ending;
  std::vector<target_entry> by_ending[256];
  ending_lists merged[256];
};

target_index prepared;

unsigned char ending_key(char c) {
  return static_cast<unsigned char>((c >= 'A' && c <= 'Z') ? c - 'A' + 'a' : c);
}

// The list does not change once measured, so the measurement, the list's
// length, its ends and the targets of both ends identify it (a list made
// anew may reuse the memory of the one before).
bool index_is_current() {
  if (prepared.measurement != pattern_rule_measurements) return false;
  if (prepared.rules.size() != num_pattern_rules) return false;
  if (prepared.rules.empty()) return pattern_rules == nullptr;
  return prepared.rules.front() == pattern_rules && prepared.rules.back() == last_pattern_rule &&
         prepared.rule_targets.front() == pattern_rules->targets.data() &&
         prepared.rule_targets.back() == last_pattern_rule->targets.data();
}

bool has_match_anything_target(const pattern_rule* rule) {
  for (const std::string& target : rule->targets)
    if (target == "%") return true;
  return false;
}

target_entry make_target_entry(pattern_rule* rule, unsigned number, unsigned i,
                               bool may_match_anything) {
  const std::string_view target = rule->targets[i];
  target_entry entry;
  entry.rule = rule;
  entry.rule_number = number;
  entry.target = i;
  entry.prefix = target.substr(0, rule->target_suffixes[i] - 1);
  entry.suffix = target.substr(rule->target_suffixes[i]);
  entry.has_slash = target.find('/') != std::string_view::npos;
  entry.match_anything = target == "%";
  entry.may_match_anything = may_match_anything;
  entry.terminal = rule->terminal;
  entry.keeps_away_only = rule->deps == nullptr && rule->commands == nullptr;
  return entry;
}

pattern_plan make_plan(const dep_link* dep) {
  pattern_plan plan;
  if (dep->second_expansion) return plan;
  const std::string_view pattern = dep_link_name(dep);
  const std::size_t percent = pattern.find('%');
  if (percent == std::string_view::npos) return plan;
  const std::string_view before = pattern.substr(0, percent);
  const std::string_view after = pattern.substr(percent + 1);
  if (after.find('/') != std::string_view::npos || after.ends_with(')')) return plan;
  const std::size_t slash = before.rfind('/');
  const std::size_t file_start = slash == std::string_view::npos ? 0 : slash + 1;
  plan.directory_part = before.substr(0, file_start);
  plan.first = first_pair(before.substr(file_start));
  plan.last = last_pair(after);
  plan.usable = plan.first || plan.last;
  return plan;
}

std::vector<pattern_plan> make_plans(const pattern_rule* rule) {
  std::vector<pattern_plan> plans;
  for (const dep_link* d = rule->deps; d != nullptr; d = d->next) plans.push_back(make_plan(d));
  return plans;
}

void build_target_index() {
  prepared.measurement = pattern_rule_measurements;
  ++prepared.serial;
  prepared.plans.clear();
  prepared.rules.clear();
  prepared.rule_targets.clear();
  prepared.any_ending.clear();
  for (auto& list : prepared.by_ending) list.clear();
  for (auto& lists : prepared.merged) lists = ending_lists{};
  unsigned number = 0;
  for (pattern_rule* rule = pattern_rules; rule != nullptr; rule = rule->next, ++number) {
    prepared.rules.push_back(rule);
    prepared.plans.push_back(make_plans(rule));
    prepared.rule_targets.push_back(rule->targets.data());
    const bool may_match_anything = !rule->terminal && has_match_anything_target(rule);
    for (unsigned i = 0; i < rule->targets.size(); ++i) {
      const target_entry entry = make_target_entry(rule, number, i, may_match_anything);
      if (entry.suffix.empty())
        prepared.any_ending.push_back(entry);
      else
        prepared.by_ending[ending_key(entry.suffix.back())].push_back(entry);
    }
  }
}

// Whether the text at `at` starts with `expected`, which is short (a
// target's prefix or suffix): compared in place rather than by a call.
bool same_short_text(const char* at, std::string_view expected) {
  for (std::size_t i = 0; i < expected.size(); ++i)
    if (at[i] != expected[i]) return false;
  return true;
}

// Whether a match of the target comes after the subject's directory: the
// target has no "/" and the subject a directory part.
bool strips_directory(const target_entry& entry, const search_subject& subject) {
  return !subject.directory.empty() && !entry.has_slash;
}

// Matches one target pattern; fills the candidate's stem on success.
bool match_target(const target_entry& entry, const search_subject& subject, candidate& match) {
  const std::string_view name = subject.name;
  const std::size_t target_length = entry.prefix.size() + 1 + entry.suffix.size();
  if (target_length > name.size()) return false;
  std::size_t base = 0;
  std::size_t stem_length = name.size() - target_length + 1;
  match.directory_stripped = strips_directory(entry, subject);
  if (match.directory_stripped) {
    if (stem_length < subject.directory.size()) return false;
    base = subject.directory.size();
    stem_length -= base;
  }
  if (!same_short_text(name.data() + base, entry.prefix)) return false;
  const std::size_t stem_end = base + entry.prefix.size() + stem_length;
  if (!entry.suffix.empty()) {
    if (name[stem_end] != entry.suffix[0]) return false;
    const std::string_view rest = entry.suffix.substr(1);
    if (traits.file_names_ignore_case ? !equal_ignoring_case(name.substr(stem_end + 1), rest)
                                      : !same_short_text(name.data() + stem_end + 1, rest))
      return false;
  }
  match.stem_start = base + entry.prefix.size();
  match.stem_length = stem_length;
  return true;
}

// Tries one target (the lists hold none of a rule with dependencies but no
// commands); a match adds a candidate unless the rule has neither
// dependencies nor commands (such rules only keep match-anything rules away
// from names with a known suffix).
void consider_target(const target_entry& entry, const search_subject& subject, unsigned level,
                     bool& specific_match, std::vector<candidate>& candidates) {
  if (entry.rule->being_tried) return;
  if (level > 0 && entry.match_anything && !entry.terminal) return;
  candidate match;
  if (!match_target(entry, subject, match)) return;
  if (!entry.match_anything) specific_match = true;
  if (entry.keeps_away_only) return;
  match.rule = entry.rule;
  match.rule_number = entry.rule_number;
  match.target = entry.target;
  match.may_match_anything = entry.may_match_anything;
  match.terminal = entry.terminal;
  candidates.push_back(match);
}

// Rules now being tried are passed over with a trace line each; only their
// number matters, as every such line reads the same.
void trace_rules_being_tried(unsigned depth) {
  if (!switches.debug) return;
  for (const pattern_rule* rule = pattern_rules; rule != nullptr; rule = rule->next)
    if (rule->being_tried && (rule->deps == nullptr || rule->commands != nullptr))
      trace(depth, "Avoiding implicit rule recursion.%s%s\n", "", "");
}

// The merged lists of an ending, made on first use. Rules with
// dependencies but no commands are never tried, so they are left out.
const ending_lists& lists_for(unsigned char ending) {
  ending_lists& lists = prepared.merged[ending];
  if (lists.built) return lists;
  lists.built = true;
  const std::vector<target_entry>& any = prepared.any_ending;
  const std::vector<target_entry>& tail = prepared.by_ending[ending];
  std::size_t a = 0;
  std::size_t e = 0;
  while (a < any.size() || e < tail.size()) {
    const bool take_any =
        e == tail.size() ||
        (a < any.size() && (any[a].rule_number < tail[e].rule_number ||
                            (any[a].rule_number == tail[e].rule_number && any[a].target < tail[e].target)));
    const target_entry& entry = take_any ? any[a++] : tail[e++];
    if (entry.rule->deps != nullptr && entry.rule->commands == nullptr) continue;
    lists.all.push_back(entry);
    if (!entry.may_match_anything)
      lists.specific.push_back(entry);
    else if (!entry.match_anything)
      lists.of_match_anything_rules.push_back(entry);
  }
  return lists;
}

// Collects the candidates in rule order, then drops the non-terminal
// match-anything rules when a more specific target matched.
void match_targets(const ending_lists& lists, const search_subject& subject, unsigned level,
                   std::vector<candidate>& candidates) {
  bool specific_match = false;
  for (const target_entry& entry : lists.specific)
    consider_target(entry, subject, level, specific_match, candidates);
  for (const target_entry& entry : lists.of_match_anything_rules)
    consider_target(entry, subject, level, specific_match, candidates);
  if (specific_match) {
    std::erase_if(candidates, [](const candidate& c) { return c.may_match_anything; });
    return;
  }
  // No specific target matched, so every "%" target of a match-anything
  // rule counts too (above level 0 they are passed over), in rule order.
  if (level > 0 || lists.all.size() == lists.specific.size()) return;
  candidates.clear();
  for (const target_entry& entry : lists.all)
    consider_target(entry, subject, level, specific_match, candidates);
}

bool any_rule_being_tried(const ending_lists& lists) {
  for (const target_entry& entry : lists.all)
    if (entry.rule->being_tried) return true;
  return false;
}

// Which targets of the lists match, and with what stem, follows from the
// name's length, its directory's length, the outcome of each prefix and
// suffix test, the letter case setting and which rules are being tried. The
// outcome of a prefix test is decided by the name's characters up to the
// first that differs from the prefix where the test starts (all of them
// when it matches), that of a suffix test likewise by its last characters.
// A name that agrees with the last one searched at this level with its
// ending in all of these, while no rule of the lists is being tried, gets
// that name's candidates again.
candidate_memo& memo_for(search_storage& storage, unsigned char ending) {
  if (storage.memos == nullptr) storage.memos = std::make_unique<candidate_memo[]>(256);
  return storage.memos[ending];
}

// How far into the name the characters go that decide whether the prefix
// stands where match_target looks for it (prefixes compare exactly).
std::size_t prefix_deciding_end(const target_entry& entry, const search_subject& subject) {
  const std::string_view name = subject.name;
  const std::size_t base = strips_directory(entry, subject) ? subject.directory.size() : 0;
  const std::size_t room = name.size() - std::min(name.size(), base);
  const std::size_t length = std::min(entry.prefix.size(), room);
  for (std::size_t k = 0; k < length; ++k)
    if (name[base + k] != entry.prefix[k]) return base + k + 1;
  return base + length;
}

std::string_view memo_head(const ending_lists& lists, const search_subject& subject) {
  std::size_t end = 0;
  for (const target_entry& entry : lists.all)
    end = std::max(end, prefix_deciding_end(entry, subject));
  return subject.name.substr(0, end);
}

// How many of the name's last characters decide whether it ends in the
// suffix, compared as match_target compares them.
std::size_t deciding_length(std::string_view name, std::string_view suffix) {
  const std::size_t length = std::min(name.size(), suffix.size());
  for (std::size_t k = 1; k <= length; ++k) {
    const std::string_view at = name.substr(name.size() - k, 1);
    const std::string_view expected = suffix.substr(suffix.size() - k, 1);
    const bool fold = k < suffix.size() && traits.file_names_ignore_case;
    if (fold ? !equal_ignoring_case(at, expected) : at != expected) return k;
  }
  return length;
}

std::string_view memo_tail(const ending_lists& lists, const search_subject& subject) {
  std::size_t length = 0;
  for (const target_entry& entry : lists.all)
    length = std::max(length, deciding_length(subject.name, entry.suffix));
  return subject.name.substr(subject.name.size() - length);
}

bool memo_holds(const candidate_memo& memo, const search_subject& subject) {
  return memo.index_serial == prepared.serial &&
         memo.ignore_case == traits.file_names_ignore_case &&
         memo.name_size == subject.name.size() &&
         memo.directory_size == subject.directory.size() &&
         subject.name.ends_with(memo.tail) && subject.name.starts_with(memo.head);
}

void keep_memo(candidate_memo& memo, const ending_lists& lists, const search_subject& subject,
               const std::vector<candidate>& candidates) {
  memo.index_serial = prepared.serial;
  memo.ignore_case = traits.file_names_ignore_case;
  memo.name_size = subject.name.size();
  memo.directory_size = subject.directory.size();
  memo.head.assign(memo_head(lists, subject));
  memo.tail.assign(memo_tail(lists, subject));
  memo.candidates = candidates;
}

// The candidates for the subject in the level's storage: those of the last
// name of its shape when they hold, else matched anew (and kept).
void collect_candidates(const search_subject& subject, unsigned depth, unsigned level,
                        search_storage& storage) {
  std::vector<candidate>& candidates = storage.candidates;
  candidates.clear();
  trace_rules_being_tried(depth);
  if (subject.name.empty()) return;
  const unsigned char ending = ending_key(subject.name.back());
  const ending_lists& lists = lists_for(ending);
  if (lists.all.empty()) return;
  if (any_rule_being_tried(lists)) {
    match_targets(lists, subject, level, candidates);
    return;
  }
  candidate_memo& memo = memo_for(storage, ending);
  if (memo_holds(memo, subject)) {
    candidates = memo.candidates;
    return;
  }
  match_targets(lists, subject, level, candidates);
  keep_memo(memo, lists, subject, candidates);
}

// The name of a dependency: for a pattern the directory part (stripped
// matches), the text around its first "%" and the stem; else the pattern.
// The pieces are copied into place in one go: this runs for every name the
// search tries.
void dependency_name(std::string_view pattern, const candidate& match,
                     const search_subject& subject, found_dependency& out) {
  const void* percent = std::memchr(pattern.data(), '%', pattern.size());
  out.from_pattern = percent != nullptr;
  out.intermediate = nullptr;
  if (!out.from_pattern) {
    out.name.assign(pattern);
    return;
  }
  const std::size_t before = static_cast<const char*>(percent) - pattern.data();
  const std::string_view directory = match.directory_stripped ? subject.directory : std::string_view();
  out.name.resize(directory.size() + pattern.size() - 1 + match.stem_length);
  char* at = out.name.data();
  const auto put = [&at](const char* text, std::size_t length) {
    if (length == 0) return;  // an empty view may hold no pointer at all
    std::memcpy(at, text, length);
    at += length;
  };
  put(directory.data(), directory.size());
  put(pattern.data(), before);
  put(subject.name.data() + match.stem_start, match.stem_length);
  put(pattern.data() + before + 1, pattern.size() - before - 1);
}

// A scratch record handed back empty, for the level to use again.
void recycle_scratch(search_storage& storage, file_record* scratch) {
  free_dep_chain(scratch->deps);
  free_dep_chain(sibling_targets(scratch));
  scratch->deps = nullptr;
  set_sibling_targets(scratch, nullptr);
  scratch->commands = nullptr;
  scratch->stem.reset();
  if (storage.scratch == nullptr)
    storage.scratch.reset(scratch);
  else
    delete scratch;
}

void release_found(search_storage& storage) {
  for (std::size_t i = 0; i < storage.found_count; ++i) {
    file_record* scratch = storage.found[i].intermediate;
    if (scratch == nullptr) continue;
    recycle_scratch(storage, scratch);
    storage.found[i].intermediate = nullptr;
  }
  storage.found_count = 0;
}

bool match_pattern_rules(file_record* file, std::string_view name, bool archive, unsigned depth,
                         unsigned level);

// The second pass's way of finding a dependency: a rule that makes it. The
// record searched with (which is searched for the dependency's name without
// taking it) stays with the dependency when a rule is found.
bool find_intermediate(found_dependency& dep, const name_probe& probe, search_storage& storage,
                       unsigned depth, unsigned level) {
  trace(depth, "Looking for a rule with %s file `%s'.\n", "intermediate", dep.name.c_str());
  if (storage.scratch == nullptr) storage.scratch = std::make_unique<file_record>();
  if (match_pattern_rules(storage.scratch.get(), dep.name, false, depth + 1, level + 1)) {
    dep.intermediate = storage.scratch.release();
    return true;
  }
  probe.mark_impossible();
  return false;
}

// Whether the search paths find the name (the trace names the path found).
bool found_on_search_path(const found_dependency& dep, search_storage& storage, unsigned depth) {
  if (!search_paths_defined()) return false;
  storage.search_path_name.assign(dep.name);
  if (!search_path_find(storage.search_path_name, nullptr)) return false;
  trace(depth, "Found dependency `%s' as VPATH `%s'\n", dep.name.c_str(),
        storage.search_path_name.c_str());
  return true;
}

enum class dependency_result { found, failed, impossible };

// A name that is neither a known nor an existing file may still be found
// along the search paths, or (second pass) be made by a rule. The probe is
// the name's, or nullptr when none was needed so far.
dependency_result try_elsewhere(found_dependency& dep, const name_probe* probe,
                                search_storage& storage, bool second_pass, unsigned depth,
                                unsigned level) {
  if (found_on_search_path(dep, storage, depth)) return dependency_result::found;
  if (!second_pass) return dependency_result::failed;
  if (probe != nullptr)
    return find_intermediate(dep, *probe, storage, depth, level) ? dependency_result::found
                                                                 : dependency_result::failed;
  const file_name_key key = key_for_probe(dep.name);
  return find_intermediate(dep, name_probe(key), storage, depth, level) ? dependency_result::found
                                                                         : dependency_result::failed;
}

// The name is split and hashed once for the questions asked of the
// directory cache and the file table.
// may_exist: whether the name can be that of an existing file (a pattern
// whose fixed directory was missing cannot name one unless the match put the
// target's directory in front of it). A name the file table knows is found
// either way: a file the makefiles mention may be in a directory that a
// command makes only later.
dependency_result try_dependency_name(found_dependency& dep, bool may_exist,
                                      search_storage& storage, bool second_pass, unsigned depth,
                                      unsigned level) {
  const char* kind = dep.from_pattern ? "implicit" : "rule";
  const file_name_key key = key_for_probe(dep.name);
  const name_probe probe(key);
  if (probe.impossible()) {
    trace(depth, "Rejecting impossible %s dependency `%s'.\n", kind, dep.name.c_str());
    return dependency_result::impossible;
  }
  trace(depth, "Trying %s dependency `%s'.\n", kind, dep.name.c_str());
  if (find_file_record(key) != nullptr || (may_exist && probe.exists()))
    return dependency_result::found;
  return try_elsewhere(dep, &probe, storage, second_pass, depth, level);
}

// The directory of the names a plan gives for stems from `base` (the
// subject's directory part, or ""), as a file_name_key splits them.
std::string directory_of_names(std::string_view base, std::string_view directory_part) {
  std::string directory(base);
  directory.append(directory_part);
  if (directory.size() > 1 && directory.back() == '/') directory.pop_back();
  return directory;
}

// What the plan says of the name the match gives (see pattern_plan).
name_verdict plan_verdict(pattern_plan& plan, const candidate& match, const search_subject& subject) {
  if (!plan.usable) return name_verdict::unknown;
  // A stem holding "/" (possible unless the match stripped the directory,
  // which the stem then comes after) moves the names to other directories.
  if (!match.directory_stripped &&
      subject.name.substr(match.stem_start, match.stem_length).find('/') != std::string_view::npos)
    return name_verdict::unknown;
  const std::string_view base = match.directory_stripped ? subject.directory : std::string_view();
  const std::uint64_t serial = base.empty() ? 0 : subject.directory_serial;
  if (!plan.looked_up || (plan.subject_serial != serial && plan.subject_directory != base)) {
    plan.subject_directory.assign(base);
    plan.directory = directory_handle_for(directory_of_names(base, plan.directory_part));
    plan.looked_up = true;
    plan.stamp = 0;
  }
  plan.subject_serial = serial;
  if (!plan.directory) return name_verdict::unknown;
  const std::uint64_t stamp = verdict_stamp();
  if (plan.stamp != stamp) {
    plan.verdict = pairs_verdict(*plan.directory, plan.first, plan.last);
    plan.stamp = stamp;
  }
  return plan.verdict;
}

// A dependency whose name the plan rules out (but for a mark of impossible
// names, which is then looked up) fails as it would after the questions
// about it, unless the search paths or (second pass) a rule find it. The
// name is made only when one of those, the mark or the trace needs it.
dependency_result try_ruled_out(std::string_view pattern, const pattern_plan& plan,
                                bool check_mark, const candidate& match,
                                const search_subject& subject, found_dependency& dep,
                                search_storage& storage, bool second_pass, unsigned depth,
                                unsigned level) {
  dep.from_pattern = true;
  dep.intermediate = nullptr;
  if (!check_mark && !switches.debug && !second_pass && !search_paths_defined())
    return dependency_result::failed;
  dependency_name(pattern, match, subject, dep);
  if (check_mark) {
    // The stem holds no "/" here, so the last part starts after the
    // directory the plan names.
    const std::size_t base = match.directory_stripped ? subject.directory.size() : 0;
    const std::string_view file =
        std::string_view(dep.name).substr(base + plan.directory_part.size());
    if (marked_impossible(*plan.directory, file)) {
      trace(depth, "Rejecting impossible %s dependency `%s'.\n", "implicit", dep.name.c_str());
      return dependency_result::impossible;
    }
  }
  trace(depth, "Trying %s dependency `%s'.\n", "implicit", dep.name.c_str());
  return try_elsewhere(dep, nullptr, storage, second_pass, depth, level);
}

dependency_result try_dependency(const dep_link* pattern, pattern_plan& plan,
                                 const candidate& match, const search_subject& subject,
                                 found_dependency& dep, search_storage& storage, bool second_pass,
                                 unsigned depth, unsigned level) {
  dep.order_only = pattern->order_only;
  dep.wait_before = pattern->wait_before;
  const name_verdict verdict = plan_verdict(plan, match, subject);
  if (verdict != name_verdict::unknown)
    return try_ruled_out(dep_link_name(pattern), plan,
                         verdict == name_verdict::absent_unless_impossible, match, subject, dep,
                         storage, second_pass, depth, level);
  dependency_name(dep_link_name(pattern), match, subject, dep);
  return try_dependency_name(dep, !pattern->changed || match.directory_stripped, storage,
                             second_pass, depth, level);
}

found_dependency& next_found(search_storage& storage) {
  if (storage.found_count == storage.found.size()) storage.found.emplace_back();
  found_dependency& dep = storage.found[storage.found_count++];
  dep.intermediate = nullptr;
  return dep;
}

// A prerequisite text kept for the second expansion, expanded for the
// candidate once its stem is known: each name it gives is tried in turn.
dependency_result try_kept_text(const dep_link* kept, const candidate& match,
                                const search_subject& subject, search_storage& storage,
                                bool second_pass, unsigned depth, unsigned level) {
  std::string_view stem = subject.name.substr(match.stem_start, match.stem_length);
  std::string_view directory = match.directory_stripped ? subject.directory : std::string_view();
  dep_link* given = expand_kept_text(kept->name, subject.name, stem, true, directory);
  dependency_result result = dependency_result::found;
  for (const dep_link* g = given; g != nullptr && result == dependency_result::found; g = g->next) {
    found_dependency& dep = next_found(storage);
    dep.name.assign(g->name.view());
    dep.from_pattern = true;
    dep.order_only = g->order_only;
    dep.wait_before = g->wait_before;
    result = try_dependency_name(dep, true, storage, second_pass, depth, level);
  }
  free_dep_chain(given);
  return result;
}

// Whether the first pass may pass over the candidate at once: without a
// trace or search paths, a first dependency whose name the plan rules out
// fails the candidate with nothing asked, traced or kept. When only a mark
// of impossible names could hold the name, the mark is not looked up: a
// marked name would have dropped the candidate from the second pass, which
// finds the same mark at the same dependency and fails it there, as quietly
// (marks are never taken back, and the verdict only grows weaker).
bool ruled_out_at_once(const candidate& match, const search_subject& subject) {
  const dep_link* first = match.rule->deps;
  if (first == nullptr || first->second_expansion) return false;
  pattern_plan& plan = prepared.plans[match.rule_number].front();
  return plan_verdict(plan, match, subject) != name_verdict::unknown;
}

// Tries every dependency of the candidate; the found ones stay in storage.
// quiet: no trace and no search paths.
bool try_candidate(candidate& match, const search_subject& subject, search_storage& storage,
                   bool second_pass, bool quiet, unsigned depth, unsigned level) {
  storage.found_count = 0;
  if (quiet && !second_pass && ruled_out_at_once(match, subject)) return false;
  pattern_rule* rule = match.rule;
  rule->being_tried = true;
  trace(depth, "Trying pattern rule with stem `%.*s'.\n", static_cast<int>(match.stem_length),
        subject.name.data() + match.stem_start);
  bool all_found = true;
  pattern_plan* plan = prepared.plans[match.rule_number].data();
  for (const dep_link* d = rule->deps; d != nullptr; d = d->next, ++plan) {
    const dependency_result result =
        d->second_expansion
            ? try_kept_text(d, match, subject, storage, second_pass, depth, level)
            : try_dependency(d, *plan, match, subject, next_found(storage), storage, second_pass,
                             depth, level);
    if (result == dependency_result::found) continue;
    if (result == dependency_result::impossible) match.dropped = true;
    all_found = false;
    break;
  }
  rule->being_tried = false;
  if (!all_found) release_found(storage);
  return all_found;
}

// The two passes; the chosen candidate, or nullptr.
candidate* choose_candidate(const search_subject& subject, search_storage& storage, unsigned depth,
                            unsigned level) {
  const bool quiet = !switches.debug && !search_paths_defined();
  for (int pass = 0; pass < 2; ++pass) {
    const bool second_pass = pass == 1;
    for (candidate& match : storage.candidates) {
      if (match.dropped || (second_pass && match.terminal)) continue;
      if (try_candidate(match, subject, storage, second_pass, quiet, depth, level)) return &match;
    }
  }
  return nullptr;
}

file_record* find_or_enter(const std::string& name) {
  file_record* record = find_file_record(name);
  return record != nullptr ? record : enter_file_record(name);
}

// Gives the file what the nested search gave the scratch record.
void take_scratch_results(file_record* file, file_record* scratch) {
  file->deps = scratch->deps;
  file->commands = scratch->commands;
  file->stem = std::move(scratch->stem);
  dep_link* siblings = sibling_targets(file);
  for (dep_link* s = sibling_targets(scratch); s != nullptr;) {
    dep_link* next = s->next;
    s->next = siblings;
    siblings = s;
    s = next;
  }
  set_sibling_targets(file, siblings);
  set_sibling_targets(scratch, nullptr);
}

// Points each dependency link at its record; a terminal rule's mark on the
// link keeps the search away from that file.
void resolve_intermediate_links(file_record* file) {
  for (dep_link* link = file->deps; link != nullptr; link = link->next) {
    if (link->file == nullptr) {
      link->file = find_or_enter(link->name);
      link->name.clear();
    }
    if (link->changed) link->file->implicit_searched = true;
  }
}

// Enters an intermediate file with what its own search gave the scratch
// record. The special targets' patterns mark the record as it enters, and
// one that .NOTINTERMEDIATE names stays an ordinary file.
void enter_intermediate(const found_dependency& dep) {
  file_record* scratch = dep.intermediate;
  file_record* file = find_or_enter(dep.name);
  take_scratch_results(file, scratch);
  if (!file->not_intermediate) file->is_intermediate = true;
  file->implicit_searched = true;
  resolve_intermediate_links(file);
  delete scratch;
}

// Puts the found dependencies, in rule order, in front of the file's own.
void record_dependencies(file_record* file, search_storage& storage, bool terminal,
                         unsigned level) {
  for (std::size_t i = storage.found_count; i-- > 0;) {
    found_dependency& dep = storage.found[i];
    const bool intermediate = dep.intermediate != nullptr;
    if (intermediate) {
      enter_intermediate(dep);
      dep.intermediate = nullptr;
    }
    dep_link* link =
        level == 0 ? new_dep_link(std::string(), find_or_enter(dep.name)) : new_dep_link(dep.name);
    link->order_only = dep.order_only;
    link->wait_before = dep.wait_before;
    if (!intermediate && terminal) {
      if (level == 0)
        link->file->implicit_searched = true;
      else
        link->changed = 1;
    }
    link->next = file->deps;
    file->deps = link;
  }
  storage.found_count = 0;
}

// The other targets of a multi-target rule become the file's siblings.
void record_siblings(file_record* file, const candidate& match, std::string_view stem,
                     std::string_view directory) {
  const pattern_rule* rule = match.rule;
  for (unsigned i = 0; i < rule->targets.size(); ++i) {
    if (i == match.target) continue;
    const std::string& target = rule->targets[i];
    const std::size_t after = rule->target_suffixes[i];
    std::string name;
    name.reserve(directory.size() + target.size() + stem.size());
    name.append(directory).append(target, 0, after - 1).append(stem).append(target, after);
    dep_link* link = new_dep_link(std::string(), find_or_enter(name));
    link->next = sibling_targets(file);
    set_sibling_targets(file, link);
  }
}

void record_choice(file_record* file, const candidate& match, const search_subject& subject,
                   search_storage& storage, unsigned level) {
  const std::string_view directory = match.directory_stripped ? subject.directory : "";
  std::string stem(directory);
  stem.append(subject.name.substr(match.stem_start, match.stem_length));
  const std::string bare_stem = stem.substr(directory.size());
  const std::string stripped_directory(directory);
  record_dependencies(file, storage, match.rule->terminal, level);
  file->stem = std::move(stem);
  file->commands = match.rule->commands;
  if (match.rule->targets.size() > 1) record_siblings(file, match, bare_stem, stripped_directory);
}

bool match_pattern_rules(file_record* file, std::string_view name, bool archive, unsigned depth,
                         unsigned level) {
  search_storage& storage = storage_for(level);
  const search_subject subject = subject_of(name, archive);
  collect_candidates(subject, depth, level, storage);
  candidate* chosen = choose_candidate(subject, storage, depth, level);
  if (chosen == nullptr) return false;
  record_choice(file, *chosen, subject, storage, level);
  return true;
}

}  // namespace

bool find_implicit_rule(file_record* file, unsigned depth) {
  // The rule list is fixed once measured; the index follows it if not.
  if (!index_is_current()) build_target_index();
  trace(depth, "Looking for an implicit rule for `%s'.\n", file->name.c_str());
  if (match_pattern_rules(file, file->name, false, depth, 0)) return true;
  if (!is_archive_member_name(file->name)) return false;
  trace(depth, "Looking for archive-member implicit rule for `%s'.\n", file->name.c_str());
  return match_pattern_rules(file, file->name, true, depth, 0);
}
