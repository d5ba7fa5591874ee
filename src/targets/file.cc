// The file table: one record per file name, dependency links, double-colon
// chains, renames and merges, the special targets, the removal of
// intermediate files and the "# Files" listing.
//
// The listing shows the records in 1007 buckets picked by a hash of the
// name, the newest filed at the front of its bucket. No chains link them:
// each record holds its bucket and when it was filed, and the few passes
// that need the listing order sort by the two. A hashed index answers
// lookups.
#include "targets/file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <algorithm>
#include <array>
#include <ctime>
#include <memory>
#include <unordered_map>
#include <vector>

#include "platform/platform.h"
#include "support/block_pool.h"
#include "support/diagnostics.h"
#include "support/settings.h"
#include "support/signal_safe_line.h"
#include "support/text_utils.h"
#include "targets/command_block.h"
#include "targets/marking_targets.h"
#include "variables/startup.h"
#include "variables/variable.h"

file_record* dot_default_file = nullptr;

namespace {

// Names are filed under the hash of their two parts (see file_name_key), so
// that a caller who has split and hashed a name already asks with it.
std::uint64_t table_hash(std::string_view name) { return file_name_key(name).name_hash(); }

// The names records are filed under where they differ from `name`: only
// while a search-path name is pending, so the records keep a flag.
std::unordered_map<const file_record*, stored_name> other_filed_names;

std::string_view name_of_filed_record(const void* record) {
  return filed_name(static_cast<const file_record*>(record));
}

// Filed name -> the record in the buckets. The index reads each name from
// its record, whose filed name changes only while the record is out of the
// index.
name_index<file_record> file_index(true, &table_hash, true, &name_of_filed_record);

void set_filed_name(file_record* file, stored_name name) {
  if (name.view() == file->name.view()) {
    if (file->filed_under_other_name) other_filed_names.erase(file);
    file->filed_under_other_name = false;
    return;
  }
  other_filed_names.insert_or_assign(file, name);
  file->filed_under_other_name = true;
}

// The pairs of the names filed, by directory: the last parts of the names
// of a directory are summed up in the group its hash picks.
constexpr std::size_t pair_groups = 1024;
name_pairs filed_pairs[pair_groups];

name_pairs& pairs_of_directory(std::uint64_t directory_hash) {
  return filed_pairs[directory_hash % pair_groups];
}

// The names filed that start with ".", each as one bit of a small set
// picked by a hash of its text with letters folded (so that it holds
// whichever way names compare): the suffix-rule conversion asks for every
// pair of suffixes joined, and looks up only the pairs that may be filed.
class dot_name_summary {
 public:
  void add(std::string_view name) {
    const std::uint64_t h = file_name_hash{}(name);
    bits_[(h >> 6) % word_count] |= std::uint64_t{1} << (h & 63);
  }
  bool may_hold(std::string_view name) const {
    const std::uint64_t h = file_name_hash{}(name);
    return (bits_[(h >> 6) % word_count] >> (h & 63)) & 1;
  }
  void clear() { *this = dot_name_summary(); }

 private:
  static constexpr std::size_t word_count = 64;
  std::uint64_t bits_[word_count] = {};
};
dot_name_summary dot_names;

// Files the record under its filed name (hash: the key's name_hash).
void index_record(file_record* file, const file_name_key& key) {
  pairs_of_directory(key.directory_hash).add(key.file);
  if (!key.name.empty() && key.name[0] == '.') dot_names.add(key.name);
  file_index.insert(filed_name(file), key.name_hash(), file);
}

void index_record(file_record* file) { index_record(file, file_name_key(filed_name(file))); }

// Every record made, in the order made, in blocks that never move. Passes
// over all records read them from here, one after the other, rather than
// along the bucket chains. Records made before reset_file_table stay
// allocated (holders may keep them) but are no longer visited.
block_pool<file_record, 1024> records;

// The record each merged record was merged into; merges are rare, so the
// records keep only a flag.
std::unordered_map<const file_record*, file_record*> survivors;

// The links of the records in double-colon chains, which are rare.
std::unordered_map<const file_record*, double_colon_links> chain_links;

// The sibling targets of the records that have them. A record's entry goes
// when its chain is freed, which for a retired record is after the table
// was reset.
std::unordered_map<const file_record*, dep_link*> siblings_of;

double_colon_links& chain_links_for(file_record* file) {
  file->in_double_colon_chain = true;
  return chain_links[file];
}

// The chains and the variable scope a record owns.
void free_owned(file_record* file) {
  free_dep_chain(file->deps);
  free_dep_chain(sibling_targets(file));
  set_sibling_targets(file, nullptr);
  delete file->variables;
}
std::uint32_t filings = 0;  // records put at the front of a bucket so far

unsigned bucket_of(std::string_view name) { return name_hash(name) % file_table_buckets; }

// The bucket of a record filed with it left to be worked out: the records
// made for dependency names need theirs only for the listing, which few
// runs print, so their names are not hashed for it as they are filed.
constexpr std::uint16_t bucket_not_worked_out = 0xffff;

unsigned bucket_of_record(const file_record* f) {
  return f->bucket != bucket_not_worked_out ? f->bucket : bucket_of(filed_name(f));
}

void link_at_front(file_record* file, unsigned bucket) {
  file->bucket = static_cast<std::uint16_t>(bucket);
  file->filing = ++filings;
}

void unlink_from_bucket(file_record* file) { file->filing = 0; }

// Dependency resolution visits the records in the order they were made,
// which reads them one after the other, but records must enter the buckets
// in the order a walk of the listing would have entered them: the records
// made for new names are filed only at the end, sorted by the first link (in
// listing order) that names each. Until then a record's filing holds
// `awaiting_filing` and its place in that list.
constexpr std::uint32_t awaiting_filing = 0x80000000u;

bool is_filed(const file_record* f) { return f->filing != 0 && (f->filing & awaiting_filing) == 0; }

// Where a filed record stands in the listing (bucket by bucket, each bucket
// from its front), as a number that sorts that way.
std::uint64_t listing_key(const file_record* f) {
  return (std::uint64_t{bucket_of_record(f)} << 32) | (0xffffffffu - f->filing);
}

// The records in the buckets for which keep() holds, in the order of the
// listing: what a walk along the chains would meet, found without walking
// them.
template <typename Keep> std::vector<file_record*> filed_records_in_listing_order(Keep keep) {
  struct keyed {
    std::uint64_t key;
    file_record* file;
  };
  std::vector<keyed> found;
  records.for_each([&](file_record* f) {
    if (is_filed(f) && keep(f)) found.push_back({listing_key(f), f});
  });
  std::sort(found.begin(), found.end(), [](const keyed& a, const keyed& b) { return a.key < b.key; });
  std::vector<file_record*> in_order;
  in_order.reserve(found.size());
  for (const keyed& k : found) in_order.push_back(k.file);
  return in_order;
}

file_record* lookup(std::string_view name) { return file_index.find(name, table_hash(name)); }

void forget_name(file_record* file) {
  file_index.erase(filed_name(file), table_hash(filed_name(file)), file);
}

bool starts_with_dot_slash(std::string_view name) {
  return name.size() > 2 && name[0] == '.' && name[1] == '/';
}

std::string_view strip_dot_slashes(std::string_view name) {
  while (starts_with_dot_slash(name)) {
    name.remove_prefix(2);
    while (!name.empty() && name[0] == '/') name.remove_prefix(1);
  }
  return name.empty() ? std::string_view("./") : name;
}

// "./x", ".//x" and "././x" are "x"; "./" and ".//" are "./". Most names
// have no such prefix and leave at the first test.
std::string_view normalise_name(std::string_view name) {
  return name.empty() || starts_with_dot_slash(name) ? strip_dot_slashes(name) : name;
}

[[noreturn]] void empty_name_error() { report_fatal("internal error: empty file name"); }

}  // namespace

const stored_name& dep_link_name(const dep_link* link) {
  return link->name.empty() && link->file != nullptr ? link->file->name : link->name;
}

namespace {

// Links come from large blocks without a per-link allocation header; freed
// links wait on a list (through `next`) for the next one made. Under the
// address sanitizer each link is allocated on its own, so that a link used
// after it was freed is still caught.
#if defined(__SANITIZE_ADDRESS__)
constexpr bool pool_links = false;
#else
constexpr bool pool_links = true;
#endif

class link_pool {
 public:
  dep_link* make(const dep_link& value) {
    if (!pool_links) return new dep_link(value);
    dep_link* link = free_;
    if (link != nullptr)
      free_ = link->next;
    else
      link = blocks_.make();
    *link = value;
    return link;
  }
  void release(dep_link* link) {
    if (!pool_links) {
      delete link;
      return;
    }
    *link = dep_link{};
    link->next = free_;
    free_ = link;
  }

 private:
  block_pool<dep_link, 4096> blocks_;
  dep_link* free_ = nullptr;
};

link_pool& links() {
  static link_pool* pool = new link_pool;  // links may outlive every static
  return *pool;
}

}  // namespace

dep_link* new_dep_link(stored_name name, file_record* file) {
  return links().make(dep_link{nullptr, name, file, 0});
}

void free_dep_link(dep_link* link) { links().release(link); }

void free_dep_chain(dep_link* chain) {
  while (chain != nullptr) {
    dep_link* next = chain->next;
    free_dep_link(chain);
    chain = next;
  }
}

dep_link* copy_dep_links(const dep_link* chain) {
  dep_link* first = nullptr;
  dep_link** tail = &first;
  for (; chain != nullptr; chain = chain->next) {
    *tail = links().make(dep_link{nullptr, chain->name, chain->file, chain->changed,
                                  chain->order_only, chain->second_expansion, chain->static_stem,
                                  chain->wait_before, chain->extra});
    tail = &(*tail)->next;
  }
  return first;
}

dep_link* sibling_targets_of(const file_record* file) { return siblings_of.find(file)->second; }

void set_sibling_targets(file_record* file, dep_link* chain) {
  file->has_sibling_targets = chain != nullptr;
  if (chain != nullptr)
    siblings_of.insert_or_assign(file, chain);
  else
    siblings_of.erase(file);
}

const double_colon_links& double_colon_links_of(const file_record* file) {
  return chain_links.find(file)->second;
}

void set_double_colon_head(file_record* file, file_record* head) { chain_links_for(file).head = head; }

void set_next_double_colon(file_record* file, file_record* next) {
  if (next != nullptr || file->in_double_colon_chain) chain_links_for(file).next = next;
}

const stored_name& filed_name(const file_record* file) {
  return file->filed_under_other_name ? other_filed_names.find(file)->second : file->name;
}

void set_shown_name(file_record* file, stored_name name) {
  const stored_name filed = filed_name(file);
  file->name = name;
  set_filed_name(file, filed);
}

void show_filed_name(file_record* file) {
  if (!file->filed_under_other_name) return;
  file->name = filed_name(file);
  set_filed_name(file, file->name);
}

file_record* final_record(file_record* file) {
  while (file->is_merged) file = survivors.find(file)->second;
  return file;
}

file_record* find_file_record(std::string_view name) {
  if (name.empty()) empty_name_error();
  return lookup(normalise_name(name));
}

const name_pairs& file_table_pairs(std::uint64_t directory_hash) {
  return pairs_of_directory(directory_hash);
}

file_record* find_joined_file_record(std::string_view first, std::string_view second) {
  char room[64];
  const std::size_t length = first.size() + second.size();
  if (length > sizeof room) return find_file_record(std::string(first) + std::string(second));
  first.copy(room, first.size());
  second.copy(room + first.size(), second.size());
  const std::string_view joined(room, length);
  // A name starting with "./" is filed without it, and others than those
  // starting with "." are not summed up: those are looked up.
  const bool summed_up = length > 1 && joined[0] == '.' && joined[1] != '/';
  if (summed_up && !dot_names.may_hold(joined)) return nullptr;
  return find_file_record(joined);
}

file_record* find_file_record(const file_name_key& key) {
  if (key.name.empty() || starts_with_dot_slash(key.name)) return find_file_record(key.name);
  return file_index.find(key.name, key.name_hash());
}

bool file_table_knows_names_under(std::string_view directory) {
  const std::size_t length = directory.size() - (directory.ends_with('/') ? 1 : 0);
  bool known = false;
  records.for_each([&](const file_record* f) {
    const std::string_view name = filed_name(f);
    known = known || (f->filing != 0 && name.size() > length + 1 && name[length] == '/' &&
                      same_file_name(name.substr(0, length), directory.substr(0, length)));
  });
  return known;
}

namespace {

file_record* make_record(stored_name name) {
  file_record* file = records.make();
  file->name = name;
  return file;
}

}  // namespace

file_record* enter_file_record(stored_name name) {
  if (name.empty()) empty_name_error();
  const file_name_key key(name);
  file_record* existing = file_index.find(name, key.name_hash());
  if (existing != nullptr && double_colon_head(existing) == nullptr) return existing;
  file_record* file = make_record(name);
  if (existing != nullptr) {
    file_record* last = existing;
    while (next_double_colon(last) != nullptr) last = next_double_colon(last);
    set_next_double_colon(last, file);
    set_double_colon_head(file, existing);
    mark_entered_record(file);
    return file;
  }
  link_at_front(file, bucket_of(file->name));
  index_record(file, key);
  mark_entered_record(file);
  return file;
}

// --- Renames and merges -------------------------------------------------------

namespace {

// Reports at the position of the moved record's commands (plainly when they
// come from no makefile).
void report_merge_line(const command_block* at, const char* text) {
  if (at->position.name != nullptr)
    report_error_at(at->position.name, at->position.line, "%s", text);
  else
    report_error("%s", text);
}

// The three-line report: the surviving record keeps its own commands, and the
// lines say so, naming the survivor with the place of its commands.
void report_conflicting_commands(const file_record* moved, const file_record* survivor,
                                 const std::string& new_name) {
  std::string line;
  const command_block* kept = survivor->commands;
  if (kept->position.name != nullptr) {
    line = "Commands were specified for file `" + survivor->name + "' at " +
           kept->position.name + ":" + std::to_string(kept->position.line) + ",";
  } else {
    line = "Commands for file `" + survivor->name + "' were found by implicit rule search,";
  }
  report_merge_line(moved->commands, line.c_str());
  line = "but `" + moved->name + "' is now considered the same file as `" + new_name + "'.";
  report_merge_line(moved->commands, line.c_str());
  line = "Commands for `" + moved->name + "' will be ignored in favor of those for `" +
         survivor->name + "'.";
  report_merge_line(moved->commands, line.c_str());
}

void merge_commands(file_record* moved, file_record* survivor, const std::string& new_name) {
  if (moved->commands == nullptr) return;
  if (survivor->commands == nullptr)
    survivor->commands = moved->commands;
  else if (survivor->commands != moved->commands)
    report_conflicting_commands(moved, survivor, new_name);
}

void merge_dependencies(file_record* moved, file_record* survivor) {
  dep_link** tail = &survivor->deps;
  while (*tail != nullptr) tail = &(*tail)->next;
  *tail = moved->deps;
  moved->deps = nullptr;
}

// The survivor becomes the head of the moved record's double-colon chain, so
// that the further entries stay reachable from the table.
void adopt_double_colon_chain(file_record* moved, file_record* survivor) {
  set_double_colon_head(survivor, survivor);
  set_next_double_colon(survivor, next_double_colon(moved));
  for (file_record* e = next_double_colon(survivor); e != nullptr; e = next_double_colon(e))
    set_double_colon_head(e, survivor);
  set_next_double_colon(moved, nullptr);
}

void merge_colon_kinds(file_record* moved, file_record* survivor, const std::string& new_name) {
  bool moved_double = double_colon_head(moved) != nullptr;
  bool survivor_double = double_colon_head(survivor) != nullptr;
  if (survivor_double && !moved_double && moved->is_target)
    report_fatal("can't rename single-colon `%s' to double-colon `%s'", moved->name.c_str(),
                 new_name.c_str());
  if (!survivor_double && moved_double) {
    if (survivor->is_target)
      report_fatal("can't rename double-colon `%s' to single-colon `%s'", moved->name.c_str(),
                   new_name.c_str());
    adopt_double_colon_chain(moved, survivor);
  }
}

void merge_flags(const file_record* moved, file_record* survivor) {
  if (moved->cached_mtime > survivor->cached_mtime) survivor->cached_mtime = moved->cached_mtime;
  survivor->is_precious |= moved->is_precious;
  survivor->implicit_searched |= moved->implicit_searched;
  survivor->in_progress |= moved->in_progress;
  survivor->is_updated |= moved->is_updated;
  survivor->is_target |= moved->is_target;
  survivor->command_line_target |= moved->command_line_target;
  survivor->is_phony |= moved->is_phony;
  survivor->vpath_ignored |= moved->vpath_ignored;
}

void merge_file_records(file_record* moved, file_record* survivor, const std::string& new_name) {
  merge_commands(moved, survivor, new_name);
  merge_dependencies(moved, survivor);
  merge_scope_chains(survivor, moved->variables);
  merge_colon_kinds(moved, survivor, new_name);
  merge_flags(moved, survivor);
  moved->is_merged = true;
  survivors[moved] = survivor;
}

void set_chain_filed_names(file_record* file, const std::string& new_name) {
  set_filed_name(file, new_name);
  for (file_record* e = double_colon_head(file); e != nullptr; e = next_double_colon(e))
    set_filed_name(e, filed_name(file));
}

}  // namespace

void rehash_file_record(file_record* file, std::string new_name) {
  // The record really moved is the survivor of earlier merges; its own name,
  // not the stale one of `file`, says which bucket it is in. A further entry
  // of a double-colon chain moves with its head, the one in the table.
  file_record* moved = final_record(file);
  if (double_colon_head(moved) != nullptr && double_colon_head(moved) != moved)
    moved = final_record(double_colon_head(moved));
  unsigned old_bucket = bucket_of(filed_name(moved));
  unsigned new_bucket = bucket_of(new_name);
  file_record* other = lookup(new_name);
  if (other == moved) other = nullptr;
  bool stays = old_bucket == new_bucket && other == nullptr;
  forget_name(moved);
  if (!stays) unlink_from_bucket(moved);
  set_chain_filed_names(moved, new_name);
  if (other != nullptr) {
    merge_file_records(moved, other, new_name);
    return;
  }
  if (!stays) link_at_front(moved, new_bucket);
  index_record(moved);
}

void rename_file_record(file_record* file, std::string new_name) {
  rehash_file_record(file, std::move(new_name));
  for (file_record* e = final_record(file); e != nullptr; e = next_double_colon(e))
    show_filed_name(e);
}

// --- Dependencies and special targets -------------------------------------------

namespace {

// Where a link stands in the walk: its record's listing key, the entry of
// the double-colon chain and the link's place in that entry's list.
struct link_position {
  std::uint64_t record;
  std::uint32_t entry;
  std::uint32_t link;
  auto operator<=>(const link_position&) const = default;
};

struct record_to_file {
  link_position first_named;
  file_record* file;
};

// Links that name a file alike mostly share one stored text (the reader
// keeps a text it met lately once: a header that every object names), so
// the record found for a text is remembered by the text's address, and a
// repeated name costs neither a hash nor a probe of the index. Records keep
// their names while dependencies are resolved, so a remembered one stays
// right.
class records_by_text {
 public:
  file_record*& slot(const stored_name& name) {
    const auto address = reinterpret_cast<std::uintptr_t>(name.c_str());
    entry& e = entries_[(address >> 3) % entries_.size()];
    if (e.text != name.c_str()) e = {name.c_str(), nullptr};
    return e.file;
  }

 private:
  struct entry {
    const char* text = nullptr;
    file_record* file = nullptr;
  };
  std::array<entry, 1024> entries_{};
};

// The record of a link's name, made (and left for file_new_records to file
// in the buckets) when the name is new; the name is split and hashed once.
file_record* record_for_link(const dep_link* d, link_position at,
                             std::vector<record_to_file>& new_records) {
  const std::string_view normal = normalise_name(d->name);
  const file_name_key key(normal);
  file_record* found = file_index.find(normal, key.name_hash());
  if (found != nullptr) return found;
  // The record takes the link's text over when no "./" is to be dropped.
  found = make_record(normal.size() == d->name.size() ? d->name : stored_name(normal));
  index_record(found, key);
  found->filing = awaiting_filing | static_cast<std::uint32_t>(new_records.size());
  new_records.push_back({at, found});
  return found;
}

void resolve_links(file_record* file, link_position at, std::vector<record_to_file>& new_records,
                   records_by_text& known) {
  for (dep_link* d = file->deps; d != nullptr; d = d->next, ++at.link) {
    if (d->name.empty() || d->second_expansion) continue;
    file_record*& remembered = known.slot(d->name);
    if (remembered == nullptr) remembered = record_for_link(d, at, new_records);
    file_record* found = remembered;
    if ((found->filing & awaiting_filing) != 0) {
      record_to_file& waiting = new_records[found->filing & ~awaiting_filing];
      if (at < waiting.first_named) waiting.first_named = at;
    }
    d->file = found;
    d->name.clear();
  }
}

void file_new_records(std::vector<record_to_file>& new_records) {
  std::sort(new_records.begin(), new_records.end(),
            [](const record_to_file& a, const record_to_file& b) { return a.first_named < b.first_named; });
  // The records are scattered in that order: each is asked for a few
  // filings ahead, so that its fetch overlaps the work on those before it.
  constexpr std::size_t ahead = 8;
  for (std::size_t i = 0; i < new_records.size(); ++i) {
    if (i + ahead < new_records.size()) __builtin_prefetch(new_records[i + ahead].file, 1);
    link_at_front(new_records[i].file, bucket_not_worked_out);
  }
}

// Calls mark for every entry of the double-colon chain of each dependency of
// each entry of the special target's chain (or of the record alone).
template <typename Mark>
void mark_named_files(file_record* special, bool whole_chain, Mark mark) {
  for (file_record* s = special; s != nullptr; s = whole_chain ? next_double_colon(s) : nullptr)
    for (dep_link* d = s->deps; d != nullptr; d = d->next)
      for (file_record* f = d->file; f != nullptr; f = next_double_colon(f)) mark(f);
}

// .IGNORE and .SILENT: a switch for everything, or a line flag for the named files.
void apply_line_flag_target(const char* name, int& whole_run_switch, int flag) {
  file_record* special = find_file_record(name);
  if (special == nullptr || !special->is_target) return;
  if (special->deps == nullptr) {
    whole_run_switch = 1;
    return;
  }
  mark_named_files(special, false, [flag](file_record* f) { f->extra_line_flags |= flag; });
}

bool is_target_named(const char* name) {
  const file_record* special = find_file_record(name);
  return special != nullptr && special->is_target;
}

void apply_special_targets() {
  apply_marking_targets();
  if (file_record* f = find_file_record(".PHONY"))
    mark_named_files(f, true, [](file_record* x) {
      x->is_phony = true;
      x->cached_mtime = time_missing;
    });
  if (is_target_named(".EXPORT_ALL_VARIABLES")) export_everything = true;
  apply_line_flag_target(".IGNORE", switches.ignore_errors, line_ignore_errors);
  apply_line_flag_target(".SILENT", switches.silent, line_silent);
  if (is_target_named(".POSIX")) posix_mode = true;
  if (is_target_named(".ONESHELL")) commands_in_one_shell = true;
  const file_record* not_parallel = find_file_record(".NOTPARALLEL");
  if (not_parallel != nullptr && not_parallel->is_target && not_parallel->deps == nullptr)
    jobs_one_at_a_time = true;
}

}  // namespace

void resolve_dependencies() {
  // The records made for new names have no dependencies of their own.
  std::vector<record_to_file> new_records;
  auto known = std::make_unique<records_by_text>();
  records.for_each([&new_records, &known](file_record* head) {
    if (head->filing == 0 || (head->filing & awaiting_filing) != 0) return;
    if (head->deps == nullptr && next_double_colon(head) == nullptr) return;
    link_position at{listing_key(head), 0, 0};
    for (file_record* e = head; e != nullptr; e = next_double_colon(e), ++at.entry)
      resolve_links(e, at, new_records, *known);
  });
  file_new_records(new_records);
  apply_special_targets();
}

void mark_command_state(file_record* file, command_state_value state) {
  file->command_state = state;
  for (dep_link* d = sibling_targets(file); d != nullptr; d = d->next)
    if (d->file != nullptr) d->file->command_state = state;
}

// --- Intermediate files ------------------------------------------------------

namespace {

bool qualifies_for_removal(const file_record* f) {
  return f->is_intermediate && !f->is_secondary && f->update_status != -1 &&
         (!f->is_precious || f->missing_ok);
}

void report_deleting_on_signal(const file_record* f) {
  signal_safe_line line;
  line.add_prefix();
  line.add("*** Deleting intermediate file `");
  line.add(f->name);
  line.add("'");
  line.write_line();
}

// Deletes one file; false when it was not there to delete.
bool delete_intermediate(const file_record* f, int& error) {
  error = 0;
  if (switches.just_print) return true;
  if (platform().unlink_file(f->name) == 0) return true;
  error = errno;
  return error != ENOENT;
}

void delete_on_signal(const file_record* f) {
  int error = 0;
  if (!delete_intermediate(f, error) || f->missing_ok) return;
  report_deleting_on_signal(f);
  if (error != 0) write_unlink_failure(f->name, error);
}

// Inside the signal handler nothing may be allocated, so the files are
// taken in listing order a batch at a time: each pass over the records
// keeps, in a fixed heap, those with the lowest listing keys after the last
// batch's.
void remove_on_signal() {
  struct keyed {
    std::uint64_t key;
    const file_record* file;
    bool operator<(const keyed& other) const { return key < other.key; }
  };
  constexpr std::size_t batch_size = 256;
  static keyed batch[batch_size];
  std::uint64_t after = 0;
  bool first_batch = true;
  for (;;) {
    std::size_t count = 0;
    records.for_each([&](const file_record* f) {
      if (!is_filed(f) || !qualifies_for_removal(f)) return;
      const keyed k{listing_key(f), f};
      if (!first_batch && k.key <= after) return;
      if (count < batch_size) {
        batch[count++] = k;
        std::push_heap(batch, batch + count);
      } else if (k < batch[0]) {
        std::pop_heap(batch, batch + count);
        batch[count - 1] = k;
        std::push_heap(batch, batch + count);
      }
    });
    std::sort_heap(batch, batch + count);
    for (std::size_t i = 0; i < count; ++i) delete_on_signal(batch[i].file);
    if (count < batch_size) return;
    after = batch[count - 1].key;
    first_batch = false;
  }
}

void remove_at_exit() {
  std::string removed;
  for (const file_record* f : filed_records_in_listing_order(qualifies_for_removal)) {
    int error = 0;
    if (!delete_intermediate(f, error) || f->missing_ok) continue;
    if (!switches.silent) {
      removed += removed.empty() ? "rm " : " ";
      removed += f->name;
    }
    if (error != 0) {
      errno = error;
      report_system_error("unlink: ", f->name.c_str());
    }
  }
  if (!removed.empty()) report_message(false, "%s", removed.c_str());
}

}  // namespace

void remove_intermediate_files(bool interrupted) {
  if (switches.question || switches.touch) return;
  if (interrupted && switches.just_print) return;
  if (interrupted)
    remove_on_signal();
  else
    remove_at_exit();
}

// --- The listing ------------------------------------------------------------------

namespace {

void print_time_line(file_time t) {
  if (t == time_unknown) {
    std::fputs("#  Modification time never checked.\n", stdout);
  } else if (t == time_missing) {
    std::fputs("#  File does not exist.\n", stdout);
  } else {
    // Real times in whole seconds; the sentinels (-o, -W) as they are.
    file_time shown = t <= time_very_old || t >= time_new ? t : t / nanoseconds_per_second;
    auto seconds = static_cast<std::time_t>(shown);
    const char* text = std::ctime(&seconds);  // none for years it cannot show
    std::printf("#  Last modified %.24s (%ld)\n", text != nullptr ? text : "", static_cast<long>(shown));
  }
}

void print_status_line(const file_record* file) {
  switch (file->command_state) {
    case cs_awaiting_deps:
      std::fputs("#  Dependencies commands running (THIS IS A BUG).\n", stdout);
      return;
    case cs_running:
      std::fputs("#  Commands currently running (THIS IS A BUG).\n", stdout);
      return;
    case cs_idle:
    case cs_finished:
      break;
  }
  switch (file->update_status) {
    case 0: std::fputs("#  Successfully updated.\n", stdout); break;
    case 1: std::fputs("#  Needs to be updated (-q is set).\n", stdout); break;
    case 2: std::fputs("#  Failed to be updated.\n", stdout); break;
    default: break;
  }
}

void print_flag_lines(const file_record* file) {
  if (file->is_precious) std::fputs("#  Precious file (dependency of .PRECIOUS).\n", stdout);
  if (file->is_phony) std::fputs("#  Phony target (dependency of .PHONY).\n", stdout);
  if (file->command_line_target) std::fputs("#  Command-line target.\n", stdout);
  if (file->missing_ok) std::fputs("#  A default or MAKEFILES makefile.\n", stdout);
  std::printf("#  Implicit rule search has%s been done.\n", file->implicit_searched ? "" : " not");
  if (file->stem) std::printf("#  Implicit/static pattern stem: `%s'\n", file->stem->c_str());
  if (file->is_intermediate) std::fputs("#  File is an intermediate dependency.\n", stdout);
  if (sibling_targets(file) != nullptr) {
    std::fputs("#  Also makes:", stdout);
    for (const dep_link* d = sibling_targets(file); d != nullptr; d = d->next)
      std::printf(" %s", dep_link_name(d).c_str());
    std::fputc('\n', stdout);
  }
}

// The links of one part of the list (normal or order-only), each ".WAIT"
// where it was written; whether the list has links of the other part.
bool print_dependency_part(const dep_link* deps, bool order_only) {
  bool others = false;
  for (const dep_link* d = deps; d != nullptr; d = d->next) {
    if (d->extra) continue;
    if (d->order_only != order_only) {
      others = true;
      continue;
    }
    std::printf("%s %s", d->wait_before ? " .WAIT" : "", dep_link_name(d).c_str());
  }
  return others;
}

}  // namespace

void print_dependency_list(const dep_link* deps) {
  if (!print_dependency_part(deps, false)) return;
  std::fputs(" |", stdout);
  print_dependency_part(deps, true);
}

void print_file_record(const file_record* file) {
  std::fputc('\n', stdout);
  if (!file->is_target) std::fputs("# Not a target:\n", stdout);
  std::printf("%s:%s", file->name.c_str(), double_colon_head(file) != nullptr ? ":" : "");
  print_dependency_list(file->deps);
  std::fputc('\n', stdout);
  print_flag_lines(file);
  print_time_line(file->cached_mtime);
  std::printf("#  File has%s been updated.\n", file->is_updated ? "" : " not");
  print_status_line(file);
  if (file->variables != nullptr) print_target_variables(file);
  if (file->commands != nullptr) print_command_block(file->commands);
}

void print_file_table() {
  std::fputs("\n# Files\n", stdout);
  unsigned count = 0;
  unsigned longest = 0;
  unsigned in_bucket = 0;
  unsigned bucket = 0;
  for (const file_record* f : filed_records_in_listing_order([](const file_record*) { return true; })) {
    if (bucket_of_record(f) != bucket) in_bucket = 0;
    bucket = bucket_of_record(f);
    for (const file_record* e = f; e != nullptr; e = next_double_colon(e)) print_file_record(e);
    ++count;
    longest = std::max(longest, ++in_bucket);
  }
  if (count == 0) {
    std::fputs("\n# No files.\n", stdout);
    return;
  }
  std::printf("\n# %u files in %u hash buckets.\n", count, file_table_buckets);
  std::printf("# average %.1f files per bucket, max %u files in one bucket.\n",
              static_cast<double>(count) / file_table_buckets, longest);
}

void for_each_filed_record(const std::function<void(file_record*)>& visit) {
  records.for_each([&visit](file_record* f) {
    if (f->filing != 0) visit(f);
  });
}

void reset_file_table() {
  records.retire_all();
  survivors.clear();
  chain_links.clear();
  other_filed_names.clear();
  file_index.clear();
  for (name_pairs& pairs : filed_pairs) pairs.clear();
  dot_names.clear();
  reset_marking_targets();
}

void free_retired_file_records() { records.free_retired(free_owned); }

void for_each_file_record(const std::function<void(file_record*)>& visit) {
  for (file_record* f : filed_records_in_listing_order([](const file_record*) { return true; })) visit(f);
}

file_record* file_table_bucket_head(unsigned bucket) {
  file_record* head = nullptr;
  records.for_each([&](file_record* f) {
    if (is_filed(f) && bucket_of_record(f) == bucket && (head == nullptr || f->filing > head->filing))
      head = f;
  });
  return head;
}
