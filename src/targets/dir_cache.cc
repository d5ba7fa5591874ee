// The directory cache: each directory name asked about is read lazily, only
// as far as the questions so far needed, into a table of its file names;
// names that implicit rule search ruled out are recorded as impossible. The
// cache is also the directory source of wildcard expansion, so wildcards see
// the same names as existence tests.
#include "targets/dir_cache.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "platform/platform.h"
#include "support/glob.h"
#include "support/name_index.h"
#include "support/name_pairs.h"
#include "support/text_utils.h"
#include "targets/archive.h"
#include "targets/file.h"
#include "targets/time_prefetch.h"

// What the cache knows of one file name of a directory. `impossible` is the
// flag of the record added last for the name: a later record hides the
// earlier ones.
struct directory_file {
  bool impossible = false;
};

namespace {

constexpr unsigned directory_buckets = 199;
constexpr unsigned max_open_directories = 10;

// The two records every name of every directory shares (never changed).
directory_file present_file{false};
directory_file impossible_file{true};

// The names of one directory: the index answers questions about a name with
// the record of its flag, which it keeps as a mark.
class file_map {
 public:
  const directory_file* find(std::string_view name, std::uint64_t hash) const {
    return file_of_mark(by_name_.find_value(name, hash));
  }
  // Records the name (anew, when it is known) with the flag.
  void mark(std::string_view name, std::uint64_t hash, bool impossible) {
    (impossible ? impossible_pairs_ : present_pairs_).add(name);
    by_name_.assign_value(name, hash, impossible ? impossible_mark : present_mark);
  }
  template <typename Visit> void for_each(Visit visit) const {
    by_name_.for_each_value([&](std::string_view name, unsigned mark) { visit(name, file_of_mark(mark)); });
  }
  // Of every name recorded present (impossible), whatever its flag now.
  const name_pairs& present_pairs() const { return present_pairs_; }
  const name_pairs& impossible_pairs() const { return impossible_pairs_; }

 private:
  static constexpr unsigned present_mark = 1;
  static constexpr unsigned impossible_mark = 2;
  static const directory_file* file_of_mark(unsigned mark) {
    return mark == 0 ? nullptr : mark == impossible_mark ? &impossible_file : &present_file;
  }
  mark_index by_name_{true, &name_index_base::hash_of, true};
  name_pairs present_pairs_;
  name_pairs impossible_pairs_;
};

}  // namespace

// What the cache knows of one directory identity. Its names come from the
// system, or from a listing the time helpers read ahead, which is read the
// same way: as far as the questions need.
struct directory_contents {
  unsigned device = 0;
  unsigned inode = 0;
  std::unique_ptr<file_map> files;     // none: could not be opened
  bool reading = false;                // names remain unread
  directory_stream* stream = nullptr;  // open while reading, unless a listing serves
  std::string listing;                 // the names read ahead, each followed by a NUL
  std::size_t listing_next = 0;
  unsigned file_records = 0;           // names read from the directory
  unsigned impossible_records = 0;     // names marked impossible
};

// One directory name. `hash_next` keeps the bucket order of the listing.
struct directory_entry {
  directory_entry* hash_next = nullptr;
  std::string name;
  directory_contents* contents = nullptr;  // none: status query failed
};

namespace {

// The whole cache; one instance for the run, replaced by reset.
struct directory_cache {
  directory_entry* buckets[directory_buckets] = {};
  name_index<directory_entry> entries{true};
  std::unordered_map<unsigned, directory_contents*> contents_by_identity;
  std::vector<std::unique_ptr<directory_entry>> owned_entries;
  std::vector<std::unique_ptr<directory_contents>> owned_contents;
  std::uint16_t identity_counter = 0;
  unsigned open_directory_count = 0;
  // The entries asked about last, the latest first: questions come in runs
  // about a few directories (a source's own, and those of the version
  // control forms of its name).
  struct recent_entry {
    std::uint64_t hash = 0;
    directory_entry* entry = nullptr;
  };
  recent_entry recent[4];
};

directory_cache* cache = new directory_cache;
unsigned cache_generation = 0;  // how many times the cache was emptied
// Changes of a directory's state that pairs verdicts read, beside its pairs:
// read to its end, first impossible mark, the cache emptied.
std::uint64_t directory_changes = 1;  // from 1, so that no stamp is 0

directory_contents* new_contents(unsigned device, unsigned inode) {
  cache->owned_contents.push_back(std::make_unique<directory_contents>());
  directory_contents* contents = cache->owned_contents.back().get();
  contents->device = device;
  contents->inode = inode;
  return contents;
}

void close_stream(directory_contents* contents) {
  if (contents->stream != nullptr) platform().close_directory(contents->stream);
  contents->stream = nullptr;
  std::string().swap(contents->listing);
  contents->reading = false;
  --cache->open_directory_count;
  ++directory_changes;
}

// The next name of the directory; false at its end.
bool next_name(directory_contents* contents, std::string& name) {
  if (contents->stream != nullptr) return platform().read_directory(contents->stream, name);
  if (contents->listing_next >= contents->listing.size()) return false;
  const char* text = contents->listing.data() + contents->listing_next;
  name.assign(text);
  contents->listing_next += name.size() + 1;
  return true;
}

// Files one name read from the directory.
bool record_read_name(directory_contents* contents, std::string_view name, std::string_view wanted) {
  ++contents->file_records;
  const bool hit = !wanted.empty() && same_file_name(name, wanted);
  contents->files->mark(name, name_index_base::hash_of(name), false);
  return hit;
}

// Reads on until the name wanted turns up (true) or the directory ends;
// an empty name reads the rest of it.
bool read_until(directory_contents* contents, std::string_view wanted) {
  if (!contents->reading) return false;
  std::string name;
  while (next_name(contents, name))
    if (record_read_name(contents, name, wanted)) return true;
  close_stream(contents);
  return false;
}

// The record the cache holds for a name of the directory, without reading
// further; none when the directory cannot be read or holds no such record.
const directory_file* known_file(const directory_contents* contents, std::string_view file,
                                 std::uint64_t hash) {
  if (contents == nullptr || !contents->files) return nullptr;
  return contents->files->find(file, hash);
}

// Whether the directory holds the name (not impossible); an empty name asks
// whether it can be read. `known` is what known_file answered for it.
bool directory_contains(directory_contents* contents, std::string_view file,
                        const directory_file* known) {
  if (contents == nullptr || !contents->files) return false;
  if (file.empty()) return true;
  if (known != nullptr) return !known->impossible;
  return read_until(contents, file);
}

// Reads the whole directory into the cache.
void read_all(directory_contents* contents) {
  if (contents != nullptr && contents->files) read_until(contents, {});
}

// A fresh identity: the 16-bit counter gives the device, then the inode.
// The names come from the listing when the helpers read one.
directory_contents* contents_for_new_name(const std::string& name, prefetched_listing* listing) {
  const unsigned device = ++cache->identity_counter;
  const unsigned inode = ++cache->identity_counter;
  const unsigned key = (device << 16) | inode;
  const auto found = cache->contents_by_identity.find(key);
  if (found != cache->contents_by_identity.end()) return found->second;
  directory_contents* contents = new_contents(device, inode);
  cache->contents_by_identity.emplace(key, contents);
  if (listing != nullptr) {
    if (!listing->opened) return contents;
    contents->listing = std::move(listing->names);
  } else {
    contents->stream = platform().open_directory(name);
    if (contents->stream == nullptr) return contents;
  }
  contents->reading = true;
  contents->files = std::make_unique<file_map>();
  if (++cache->open_directory_count >= max_open_directories) read_all(contents);
  return contents;
}

directory_entry* remember_entry(directory_entry* entry, std::uint64_t hash) {
  auto& recent = cache->recent;
  std::move_backward(std::begin(recent), std::end(recent) - 1, std::end(recent));
  recent[0] = {hash, entry};
  return entry;
}

directory_entry* find_directory(std::string_view name, std::uint64_t hash) {
  for (auto& r : cache->recent)
    if (r.entry != nullptr && r.hash == hash && r.entry->name == name) {
      std::swap(r, cache->recent[0]);
      return cache->recent[0].entry;
    }
  if (directory_entry* found = cache->entries.find(name, hash)) return remember_entry(found, hash);
  cache->owned_entries.push_back(std::make_unique<directory_entry>());
  directory_entry* entry = cache->owned_entries.back().get();
  entry->name.assign(name);
  directory_entry*& head = cache->buckets[name_hash(name) % directory_buckets];
  entry->hash_next = head;
  head = entry;
  cache->entries.insert(entry->name, hash, entry);
  prefetched_listing listing;
  const bool ahead = take_prefetched_listing(entry->name, &listing);
  if (ahead ? listing.exists : platform().stat_file(entry->name).exists)
    entry->contents = contents_for_new_name(entry->name, ahead ? &listing : nullptr);
  return remember_entry(entry, hash);
}

directory_entry* find_directory(std::string_view name) {
  return find_directory(name, name_index_base::hash_of(name));
}

// The directory of a split name as the cache files it, from the name's
// directory part and its hash: "." for a name without "/".
directory_entry* directory_of(std::string_view directory, std::uint64_t hash) {
  static const std::uint64_t dot_hash = name_index_base::hash_of(".");
  if (directory.empty()) return find_directory(".", dot_hash);
  return find_directory(directory, hash);
}

directory_entry* directory_of(const file_name_key& key) {
  return directory_of(key.directory, key.directory_hash);
}

// The wildcard matcher's cursor over one fully read directory: the names
// that are not impossible, copied when it opens.
struct cache_cursor {
  std::vector<std::string> names;
  std::size_t next = 0;
};

void* hook_open(const std::string& directory) {
  directory_contents* contents = find_directory(directory)->contents;
  if (contents == nullptr || !contents->files) return nullptr;
  read_all(contents);
  auto* cursor = new cache_cursor;
  contents->files->for_each([cursor](std::string_view name, const directory_file* file) {
    if (!file->impossible) cursor->names.emplace_back(name);
  });
  return cursor;
}

bool hook_read(void* cursor, std::string& name) {
  auto* c = static_cast<cache_cursor*>(cursor);
  if (c->next == c->names.size()) return false;
  name = std::move(c->names[c->next++]);
  return true;
}

void hook_close(void* cursor) { delete static_cast<cache_cursor*>(cursor); }

bool hook_is_directory(const std::string& name) { return platform().stat_file(name).is_directory; }

void print_count(unsigned count, const char* none) {
  if (count == 0)
    fputs(none, stdout);
  else
    printf("%u", count);
}

void print_directory_entry(const directory_entry* entry) {
  const directory_contents* contents = entry->contents;
  if (contents == nullptr) {
    printf("# %s: could not be stat'd.\n", entry->name.c_str());
  } else if (!contents->files) {
    printf("# %s (device %ld, inode %ld): could not be opened.\n", entry->name.c_str(),
           static_cast<long>(contents->device), static_cast<long>(contents->inode));
  } else {
    printf("# %s (device %d, inode %d): ", entry->name.c_str(), static_cast<int>(contents->device),
           static_cast<int>(contents->inode));
    print_count(contents->file_records, "No");
    fputs(" files, ", stdout);
    print_count(contents->impossible_records, "no");
    fputs(" impossibilities", stdout);
    fputs(contents->reading ? " so far.\n" : ".\n", stdout);
  }
}

}  // namespace

bool dir_file_exists(std::string_view directory, std::string_view file) {
  directory_contents* contents = find_directory(directory)->contents;
  return directory_contains(contents, file, known_file(contents, file, name_index_base::hash_of(file)));
}

namespace {

const std::uint64_t empty_hash = name_index_base::hash_of("");

// The recent entry of a name's directory part ("" for ".") found by its
// text, or nullptr; its hash is then the part's hash.
const directory_cache::recent_entry* recent_directory(std::string_view directory) {
  if (directory.empty()) directory = ".";
  auto& recent = cache->recent;
  for (auto& r : recent) {
    if (r.entry == nullptr) break;  // the entries fill the table from its front
    const std::string& known = r.entry->name;
    if (known.size() != directory.size() ||
        std::memcmp(known.data(), directory.data(), known.size()) != 0)
      continue;
    if (&r == &recent[0]) return &r;
    std::swap(r, recent[0]);
    return &recent[0];
  }
  return nullptr;
}

// The hash a file_name_key gives the directory part whose recent entry this is.
std::uint64_t part_hash(std::string_view directory, const directory_cache::recent_entry& r) {
  return directory.empty() ? empty_hash : r.hash;
}

}  // namespace

file_name_key key_for_probe(std::string_view name) {
  file_name_key key(name, file_name_key::directory_unhashed{});
  if (const auto* r = recent_directory(key.directory)) {
    key.directory_hash = part_hash(key.directory, *r);
    key.directory_record = r->entry;
  } else {
    key.directory_hash = name_index_base::hash_of(key.directory);
  }
  return key;
}

std::optional<directory_handle> directory_handle_for(std::string_view directory) {
  if (directory.starts_with("./") || directory == ".") return std::nullopt;
  if (const auto* r = recent_directory(directory))
    return directory_handle{r->entry, part_hash(directory, *r), cache_generation};
  const std::uint64_t hash = name_index_base::hash_of(directory);
  return directory_handle{directory_of(directory, hash), hash, cache_generation};
}

namespace {

// Whether the set has no name with the first pair, or none with the last.
bool pairs_rule_out(const name_pairs& names, std::optional<std::uint8_t> first,
                    std::optional<std::uint8_t> last) {
  return (first && !names.has_first(*first)) || (last && !names.has_last(*last));
}

}  // namespace

name_verdict pairs_verdict(const directory_handle& directory, std::optional<std::uint8_t> first,
                           std::optional<std::uint8_t> last) {
  if (directory.generation != cache_generation) return name_verdict::unknown;
  if (!pairs_rule_out(file_table_pairs(directory.hash), first, last)) return name_verdict::unknown;
  const directory_contents* contents = static_cast<const directory_entry*>(directory.entry)->contents;
  if (contents == nullptr || !contents->files) return name_verdict::absent;
  if (contents->reading || !pairs_rule_out(contents->files->present_pairs(), first, last))
    return name_verdict::unknown;
  return pairs_rule_out(contents->files->impossible_pairs(), first, last)
             ? name_verdict::absent
             : name_verdict::absent_unless_impossible;
}

std::uint64_t verdict_stamp() { return name_pairs::changes() + directory_changes; }

bool marked_impossible(const directory_handle& directory, std::string_view file) {
  const directory_contents* contents = static_cast<const directory_entry*>(directory.entry)->contents;
  const directory_file* known = known_file(contents, file, name_index_base::hash_of(file));
  return known != nullptr && known->impossible;
}

name_probe::name_probe(const file_name_key& key)
    : key_(key),
      entry_(key.directory_record != nullptr ? static_cast<directory_entry*>(key.directory_record)
                                             : directory_of(key)),
      contents_(entry_->contents),
      known_(known_file(contents_, key.file, key.file_hash)) {}

bool name_probe::impossible() const { return known_ != nullptr && known_->impossible; }

bool name_probe::exists() const {
  if (is_archive_member_name(key_.name)) return archive_member_mtime(key_.name) != time_missing;
  return directory_contains(contents_, key_.file, known_);
}

bool file_exists(std::string_view name) {
  if (is_archive_member_name(name)) return archive_member_mtime(name) != time_missing;
  const file_name_key key(name);
  return name_probe(key).exists();
}

namespace {

void mark_impossible_in(directory_entry* entry, const file_name_key& key) {
  // A directory that does not exist gets contents of its own, identity 0,
  // outside the identity table and with nothing to read.
  if (entry->contents == nullptr) entry->contents = new_contents(0, 0);
  directory_contents* contents = entry->contents;
  if (!contents->files) {
    contents->files = std::make_unique<file_map>();
    ++directory_changes;
  }
  ++contents->impossible_records;
  contents->files->mark(key.file, key.file_hash, true);
}

}  // namespace

void name_probe::mark_impossible() const { mark_impossible_in(entry_, key_); }

void mark_file_impossible(std::string_view name) {
  const file_name_key key(name);
  mark_impossible_in(directory_of(key), key);
}

bool file_is_impossible(std::string_view name) { return name_probe(file_name_key(name)).impossible(); }

const char* cached_directory_name(std::string_view directory) {
  return find_directory(directory)->name.c_str();
}

void print_directory_database() {
  fputs("\n# Directories\n\n", stdout);
  unsigned directories = 0;
  unsigned files = 0;
  unsigned impossibilities = 0;
  for (const directory_entry* head : cache->buckets) {
    for (const directory_entry* entry = head; entry != nullptr; entry = entry->hash_next) {
      ++directories;
      print_directory_entry(entry);
      if (entry->contents != nullptr && entry->contents->files) {
        files += entry->contents->file_records;
        impossibilities += entry->contents->impossible_records;
      }
    }
  }
  fputs("\n# ", stdout);
  print_count(files, "No");
  fputs(" files, ", stdout);
  print_count(impossibilities, "no");
  printf(" impossibilities in %u directories.\n", directories);
}

std::vector<std::string> expand_wildcard(std::string_view pattern) {
  glob_hooks hooks;
  hooks.open = hook_open;
  hooks.read = hook_read;
  hooks.close = hook_close;
  hooks.is_directory = hook_is_directory;
  return glob_pattern(pattern, hooks);
}

void reset_directory_cache() {
  for (const auto& contents : cache->owned_contents)
    if (contents->stream != nullptr) platform().close_directory(contents->stream);
  delete cache;
  cache = new directory_cache;
  ++cache_generation;
  ++directory_changes;
}
