// The directory cache: directories read lazily into memory, existence
// questions answered by hash lookup, names ruled out by implicit rule search,
// the directory source of the wildcard matcher and the "# Directories" listing.
#pragma once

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
