// The file table: one record per file name the program knows (targets,
// dependencies, goals, makefiles, special targets), dependency links, renames
// and merges, special targets, intermediate-file removal and the -p listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

struct command_block;
struct scope_link;

// File times in seconds, compared as unsigned numbers.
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
  std::string name;
  file_record* file = nullptr;
  int changed = 0;
};

// One file. Created zeroed by enter_file_record and never freed.
struct file_record {
  file_record* hash_next = nullptr;
  std::string name;       // used in commands and messages
  std::string hash_name;  // filed under; differs while a search-path name is pending
  dep_link* deps = nullptr;
  command_block* commands = nullptr;
  int extra_line_flags = 0;          // line_silent / line_ignore_errors from .SILENT/.IGNORE
  std::optional<std::string> stem;   // none until a rule or the suffix list gives one
  dep_link* sibling_targets = nullptr;
  file_time cached_mtime = time_unknown;
  file_record* next_double_colon = nullptr;
  file_record* merged_into = nullptr;
  scope_link* variables = nullptr;
  file_record* needed_by = nullptr;
  file_record* double_colon_head = nullptr;
  std::int16_t update_status = -1;   // -1 none, 0 done, 1 needs remaking (-q), 2 failed
  command_state_value command_state = cs_idle;
  bool is_precious = false;
  bool implicit_searched = false;
  bool in_progress = false;
  bool is_updated = false;
  bool is_target = false;
  bool command_line_target = false;
  bool is_phony = false;
  bool is_intermediate = false;
  bool is_secondary = false;
  bool missing_ok = false;
  bool vpath_ignored = false;
  // Back link of the bucket chain, so that a rename unlinks in constant time.
  file_record* hash_prev = nullptr;
};

// Name shown for a link: its name when present, else its file's name.
const std::string& dep_link_name(const dep_link* link);
// A new link (owned by whoever links it into a chain; freed with free_dep_link).
dep_link* new_dep_link(std::string name, file_record* file = nullptr);
void free_dep_link(dep_link* link);
void free_dep_chain(dep_link* chain);
// A copy of a chain: links and names copied, file records shared.
dep_link* copy_dep_links(const dep_link* chain);

// Hash and equality of file names for hashed containers, consistent with
// same_file_name: the hash folds ASCII case, the equality follows the trait.
struct file_name_hash {
  using is_transparent = void;
  std::size_t operator()(std::string_view name) const;
};
struct file_name_equal {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const;
};

// An open-addressing index from names to records, kept beside the listing
// buckets of the large tables so that a lookup never walks a chain that grows
// with the number of names. It keeps a compact copy of each name and four
// bytes per slot, so that a lookup touches little memory. File-name indexes
// compare through same_file_name, the others exactly.
class name_index_base {
 public:
  explicit name_index_base(bool file_names) : file_names_(file_names) {}
  // The index's hash of a name, for callers that find and then insert.
  static std::uint64_t hash_of(std::string_view name) { return file_name_hash{}(name); }
  // The record filed under the name, or nullptr.
  void* find_record(std::string_view name) const { return find_record(name, hash_of(name)); }
  void* find_record(std::string_view name, std::uint64_t hash) const;
  // Files a record under a name that is not in the index yet.
  void insert_record(std::string_view name, void* record) { insert_record(name, hash_of(name), record); }
  void insert_record(std::string_view name, std::uint64_t hash, void* record);
  // Removes the name if it is filed for this record.
  void erase_record(std::string_view name, const void* record);
  void clear();
  std::size_t size() const { return used_; }

 private:
  struct entry {
    std::uint64_t hash = 0;
    std::uint32_t offset = 0;  // of the name in names_
    std::uint32_t length = 0;
    void* record = nullptr;    // nullptr: erased
  };
  // At most three quarters of the slots are used (erased entries count until
  // the next growth), which keeps probe runs short.
  static constexpr std::size_t max_load_numerator = 3;
  static constexpr std::size_t max_load_denominator = 4;
  std::uint32_t slot_for(std::uint64_t hash, std::uint32_t entry_number) const;
  std::size_t find_slot(std::string_view name, std::uint64_t hash) const;
  bool same_name(const entry& e, std::string_view name) const;
  std::size_t home_of(std::uint64_t hash) const { return hash & (slots_.size() - 1); }
  bool entries_full() const;
  void grow();
  void place(std::uint64_t hash, std::uint32_t entry_number);

  bool file_names_;
  std::vector<std::uint32_t> slots_;  // size a power of two; 0: empty
  std::uint32_t entry_mask_ = 0;      // slots_.size() - 1: the entry-number bits of a slot
  std::vector<entry> entries_;        // in the order of insertion, erased ones included
  std::string names_;                 // the names, back to back
  std::size_t used_ = 0;              // live entries
};

template <typename Record> class name_index : public name_index_base {
 public:
  explicit name_index(bool file_names) : name_index_base(file_names) {}
  Record* find(std::string_view name) const { return static_cast<Record*>(find_record(name)); }
  Record* find(std::string_view name, std::uint64_t hash) const {
    return static_cast<Record*>(find_record(name, hash));
  }
  void insert(std::string_view name, Record* record) { insert_record(name, record); }
  void insert(std::string_view name, std::uint64_t hash, Record* record) {
    insert_record(name, hash, record);
  }
  void erase(std::string_view name, const Record* record) { erase_record(name, record); }
};

// Follows merged_into to the surviving record.
file_record* final_record(file_record* file);

// The record filed under the name ("./" prefixes normalised), or nullptr.
file_record* find_file_record(std::string_view name);
// Finds or creates the record for an already normalised name. For a
// double-colon target every call makes a new chain entry.
file_record* enter_file_record(std::string name);
// Files the record under a new name without changing `name`.
void rehash_file_record(file_record* file, std::string new_name);
// rehash_file_record, then `name` = `hash_name` along the double-colon chain.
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

// Visits every record in the buckets in listing order (chain heads only).
template <typename Visitor> void for_each_file_record(Visitor visit);
// Empties the table (unit tests).
void reset_file_table();

// Implementation detail of for_each_file_record.
file_record* file_table_bucket_head(unsigned bucket);
constexpr unsigned file_table_buckets = 1007;
template <typename Visitor> void for_each_file_record(Visitor visit) {
  for (unsigned b = 0; b < file_table_buckets; ++b)
    for (file_record* f = file_table_bucket_head(b); f != nullptr; f = f->hash_next) visit(f);
}
