// The file table: one record per file name the program knows (targets,
// dependencies, goals, makefiles, special targets), dependency links, renames
// and merges, special targets, intermediate-file removal and the -p listing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "support/name_index.h"
#include "support/name_pairs.h"
#include "support/stored_name.h"

struct command_block;
struct scope_link;

// File times in nanoseconds since the epoch (as finely as the file system
// keeps them; an archive member's date is a whole second), compared as
// unsigned numbers. The sentinels are newer, or older, than every real time.
using file_time = std::uint64_t;
constexpr file_time time_unknown = 0;                 // not looked up yet
constexpr file_time time_missing = ~file_time{0};     // does not exist
constexpr file_time time_new = ~file_time{0} - 1;     // infinitely new
constexpr file_time time_very_old = 1;                // -o

enum command_state_value : std::uint8_t {
  cs_idle = 0,
  cs_awaiting_deps = 1,
  cs_running = 2,
  cs_finished = 3,
};

struct file_record;

// One dependency. `name` is the name as written until resolve_dependencies
// turns it into `file` (then the name is empty). In the makefile list,
// `changed` holds the read flags; for a target's dependency it says the
// dependency changed or is newer; in pattern rules it marks a missing fixed
// directory.
struct dep_link {
  dep_link* next = nullptr;
  stored_name name;
  file_record* file = nullptr;
  int changed = 0;
  // Written after a "|": made before the target, its time never counts.
  bool order_only : 1 = false;
  // The name is a prerequisite text kept for the second expansion: it gives
  // its names when the target is considered (or, in a pattern rule, tried).
  bool second_expansion : 1 = false;
  // Such a text of a static pattern rule: each name's "%" becomes the stem.
  bool static_stem : 1 = false;
  // A ".WAIT" was written before it: under -j it and the links after it are
  // started only once those before it are done.
  bool wait_before : 1 = false;
  // Given by .EXTRA_PREREQS: it counts for the target's time, but no
  // automatic variable lists it.
  bool extra : 1 = false;
};

// One file. Created zeroed by enter_file_record and never freed.
struct file_record {
  stored_name name;  // used in commands and messages; filed under it unless flagged
  dep_link* deps = nullptr;
  command_block* commands = nullptr;
  optional_stored_name stem;        // none until a rule or the suffix list gives one
  file_time cached_mtime = time_unknown;
  scope_link* variables = nullptr;
  file_record* needed_by = nullptr;
  std::int8_t update_status = -1;  // -1 none, 0 done, 1 needs remaking (-q), 2 failed
  command_state_value command_state = cs_idle;
  std::uint8_t extra_line_flags = 0;  // line_silent / line_ignore_errors from .SILENT/.IGNORE
  bool is_precious : 1 = false;
  bool implicit_searched : 1 = false;
  bool in_progress : 1 = false;
  bool is_updated : 1 = false;
  // Set when the file was remade in this run: its commands ran (or were
  // echoed under -n), it was touched, or it has none to run and one of its
  // prerequisites was remade. Its time may have changed.
  bool is_remade : 1 = false;
  bool is_target : 1 = false;
  bool command_line_target : 1 = false;
  bool is_phony : 1 = false;
  bool is_intermediate : 1 = false;
  bool is_secondary : 1 = false;
  // Named by .NOTINTERMEDIATE: never intermediate, so is_intermediate is
  // never set with it (the marks and the implicit search both see to it).
  bool not_intermediate : 1 = false;
  bool missing_ok : 1 = false;
  bool vpath_ignored : 1 = false;
  // The words of .EXTRA_PREREQS have been added to its dependencies.
  bool extra_prereqs_added : 1 = false;
  // A rule line named the file as a target and no dependency (a special
  // target written so may mean every file).
  bool written_without_deps : 1 = false;
  // Merged into the record of the name it was renamed to: final_record
  // gives the survivor.
  bool is_merged : 1 = false;
  // Filed under another name than `name` (while a search-path name is
  // pending): filed_name gives it.
  bool filed_under_other_name : 1 = false;
  // In a double-colon chain: double_colon_head and next_double_colon give
  // its links.
  bool in_double_colon_chain : 1 = false;
  // Made by the same commands as other targets: sibling_targets lists them.
  bool has_sibling_targets : 1 = false;
  // Where the record stands in the listing: its bucket (unless left to be
  // worked out from the name), and when it was put at the front of it (0: in
  // no bucket). Within a bucket a later filing stands first.
  std::uint16_t bucket = 0;
  std::uint32_t filing = 0;
  // The record's slot among the file times fetched ahead, plus one; 0: none.
  std::uint32_t prefetch_place = 0;
};

// The name the record is filed under: `name`, unless a search-path name is
// pending.
const stored_name& filed_name(const file_record* file);
// Gives the record a new `name`, filed under the name it was filed under.
void set_shown_name(file_record* file, stored_name name);
// The record is known by the name it is filed under from now on.
void show_filed_name(file_record* file);

// The links of a record in a double-colon chain: the chain's head (itself
// for the head) and the entry after it. Few records are in a chain, so the
// records keep a flag and a side table holds the links.
struct double_colon_links {
  file_record* head = nullptr;
  file_record* next = nullptr;
};
// The links of a record flagged in_double_colon_chain.
const double_colon_links& double_colon_links_of(const file_record* file);
inline file_record* double_colon_head(const file_record* file) {
  return file->in_double_colon_chain ? double_colon_links_of(file).head : nullptr;
}
inline file_record* next_double_colon(const file_record* file) {
  return file->in_double_colon_chain ? double_colon_links_of(file).next : nullptr;
}
void set_double_colon_head(file_record* file, file_record* head);
void set_next_double_colon(file_record* file, file_record* next);

// The other targets the record's commands make too (a group, or the targets
// of a pattern rule with several), kept in a side table: few records have
// them. Setting a chain does not free the one it replaces.
dep_link* sibling_targets_of(const file_record* file);
inline dep_link* sibling_targets(const file_record* file) {
  return file->has_sibling_targets ? sibling_targets_of(file) : nullptr;
}
void set_sibling_targets(file_record* file, dep_link* chain);

// Name shown for a link: its name when present, else its file's name.
const stored_name& dep_link_name(const dep_link* link);
// A new link (owned by whoever links it into a chain; freed with free_dep_link).
dep_link* new_dep_link(stored_name name, file_record* file = nullptr);
void free_dep_link(dep_link* link);
void free_dep_chain(dep_link* chain);
// A copy of a chain: links and names copied, file records shared.
dep_link* copy_dep_links(const dep_link* chain);

// The record of ".DEFAULT", entered before any makefile is read.
extern file_record* dot_default_file;

// The record that survives the merges of this one (the record itself if none).
file_record* final_record(file_record* file);

// The record filed under the name ("./" prefixes normalised), or nullptr.
file_record* find_file_record(std::string_view name);
// The same for a name already split and hashed.
file_record* find_file_record(const file_name_key& key);
// find_file_record of the two texts joined; most names that no record has
// (the pairs of suffixes) are turned away without joining or a lookup.
file_record* find_joined_file_record(std::string_view first, std::string_view second);
// The pairs (see name_pairs) of the last parts of the names filed in the
// directory whose hash a file_name_key gives, and of a few other directories.
const name_pairs& file_table_pairs(std::uint64_t directory_hash);
// Whether a record is filed under a name in the directory or below it (a
// walk of the whole table: for rare questions only).
bool file_table_knows_names_under(std::string_view directory);
// Finds or creates the record for an already normalised name. For a
// double-colon target every call makes a new chain entry.
file_record* enter_file_record(stored_name name);
// Files the record under a new name without changing `name`.
void rehash_file_record(file_record* file, std::string new_name);
// rehash_file_record, then show_filed_name along the double-colon chain.
void rename_file_record(file_record* file, std::string new_name);
// Resolves every dependency name and applies the special targets.
void resolve_dependencies();
// Sets command_state of the file and of every sibling target.
void mark_command_state(file_record* file, command_state_value state);
// Deletes the intermediate files made during the run.
void remove_intermediate_files(bool interrupted);
// The "# Files" section of the data base.
void print_file_table();
void print_file_record(const file_record* file);
// " name" for each normal dependency, then " |" and the order-only ones,
// with " .WAIT" where one was written; those of .EXTRA_PREREQS are left out.
void print_dependency_list(const dep_link* deps);

// Visits every record in the buckets in listing order (chain heads only).
void for_each_file_record(const std::function<void(file_record*)>& visit);
// Visits the same records in the order they were made, which a pass over
// all of them reads much faster than it follows the bucket chains.
void for_each_filed_record(const std::function<void(file_record*)>& visit);
// Empties the table (unit tests).
void reset_file_table();
// Frees the records that reset_file_table left allocated, for a caller that
// holds none of them any more (the fuzzing target, between its inputs).
void free_retired_file_records();

// The record at the front of a bucket in the listing, or nullptr (a walk of
// the whole table: for rare questions only).
constexpr unsigned file_table_buckets = 1007;
file_record* file_table_bucket_head(unsigned bucket);
