// The directory cache: directories read lazily into memory, existence
// questions answered by hash lookup, names ruled out by implicit rule search,
// the directory source of the wildcard matcher and the "# Directories" listing.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "support/name_index.h"

struct directory_contents;
struct directory_entry;
struct directory_file;

// 1 when the directory holds the file and it is not impossible; an empty file
// name asks whether the directory can be read.
bool dir_file_exists(std::string_view directory, std::string_view file);
// Existence of a file name, archive members included.
bool file_exists(std::string_view name);
void mark_file_impossible(std::string_view name);
bool file_is_impossible(std::string_view name);

// The key of a name for a probe. A directory asked about lately (names are
// asked about in runs within a few directories) is recognised by its text,
// and its record and hash come from the cache instead of a fresh lookup.
file_name_key key_for_probe(std::string_view name);

// A directory the implicit search asks about many names of in a row, held
// between its questions (valid until the cache is emptied).
struct directory_handle {
  void* entry = nullptr;
  std::uint64_t hash = 0;  // of the directory part, as a file_name_key hashes it
  unsigned generation = 0;
};
// The handle of a name's directory part ("" for a name without "/"), the
// directory entered as a probe of a name in it would enter it; none for "."
// and "./" parts, which the file table files apart.
std::optional<directory_handle> directory_handle_for(std::string_view directory);
// What the pairs (see name_pairs) say of the names in the directory whose
// last part has the first pair, or of those whose last part has the last
// pair (either may be missing): absent when no such name can be impossible,
// a file record's name or an existing file, absent unless impossible when
// only the marks of impossible names keep that open, and unknown otherwise.
// Only a directory read to its end, or that cannot be read, gets a verdict
// other than unknown, so that no answer leaves reading undone.
enum class name_verdict { unknown, absent, absent_unless_impossible };
name_verdict pairs_verdict(const directory_handle& directory, std::optional<std::uint8_t> first,
                           std::optional<std::uint8_t> last);
// Changes whenever an answer of pairs_verdict may change: a summary gains a
// pair, a directory is read to its end or gets its first impossible mark,
// the cache is emptied. An answer holds while the stamp stays the same.
std::uint64_t verdict_stamp();
// Whether the last part of a name in the directory was marked impossible.
bool marked_impossible(const directory_handle& directory, std::string_view file);

// The questions the implicit rule search asks about one name in turn, with
// its directory found once: whether the name was ruled out, and (if the
// file table does not know it) whether it exists. The key must outlive the
// probe; the cache may not lose the directory in between.
class name_probe {
 public:
  explicit name_probe(const file_name_key& key);
  bool impossible() const;
  // file_exists for the name; the directory is read further when needed.
  bool exists() const;
  // mark_file_impossible for the name.
  void mark_impossible() const;

 private:
  const file_name_key& key_;
  directory_entry* entry_;
  directory_contents* contents_;
  const directory_file* known_;
};
// The cache's own copy of a directory name, valid for the whole run.
const char* cached_directory_name(std::string_view directory);
void print_directory_database();
// Expands one wildcard pattern through the cache (a pattern that matches
// nothing yields itself).
std::vector<std::string> expand_wildcard(std::string_view pattern);
// Empties the cache (unit tests).
void reset_directory_cache();
