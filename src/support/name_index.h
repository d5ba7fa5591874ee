// Hashed lookup of names: the hash and equality of file names for hashed
// containers, and the open-addressing index that the file table and the
// global variable table keep beside their listing buckets, so that a lookup
// never walks a chain that grows with the number of names. A large index has
// a small filter in front of its slots, so that a name it does not hold is
// nearly always turned away without touching them. The lookup path is
// inline: it runs for every name the program reads or searches.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "support/text_utils.h"

namespace name_hashing {

constexpr std::uint64_t multiplier = 0x9e3779b97f4a7c15ull;
// Setting bit 5 of every byte makes ASCII upper and lower case alike (and a
// few other pairs, which only costs a comparison), so names equal under either
// setting of the case trait hash alike.
constexpr std::uint64_t case_fold = 0x2020202020202020ull;

inline std::uint64_t load_word(const char* p) {
  std::uint64_t word;
  std::memcpy(&word, p, 8);
  return word | case_fold;
}

// Up to seven bytes in one word, read in at most three pieces.
inline std::uint64_t load_short(const char* p, std::size_t n) {
  std::uint64_t word = 0;
  std::size_t at = 0;
  if (n & 4) {
    std::uint32_t piece;
    std::memcpy(&piece, p, 4);
    word = piece;
    at = 4;
  }
  if (n & 2) {
    std::uint16_t piece;
    std::memcpy(&piece, p + at, 2);
    word |= std::uint64_t{piece} << (8 * at);
    at += 2;
  }
  if (n & 1) word |= std::uint64_t{static_cast<unsigned char>(p[at])} << (8 * at);
  return word | (case_fold >> (8 * (8 - n)));
}

inline std::uint64_t mix(std::uint64_t h, std::uint64_t word) {
  h = (h ^ word) * multiplier;
  return h ^ (h >> 32);
}

}  // namespace name_hashing

// Hash and equality of file names for hashed containers, consistent with
// same_file_name: the hash folds ASCII case, the equality follows the trait.
struct file_name_hash {
  using is_transparent = void;
  // Eight bytes at a time; the last word overlaps the one before it rather
  // than being read byte by byte.
  std::size_t operator()(std::string_view name) const {
    using namespace name_hashing;
    const char* p = name.data();
    std::size_t n = name.size();
    std::uint64_t h = n * multiplier;
    if (n < 8) {
      if (n > 0) h = mix(h, load_short(p, n));
    } else {
      for (std::size_t at = 0; at + 8 <= n; at += 8) h = mix(h, load_word(p + at));
      if (n % 8 != 0) h = mix(h, load_word(p + n - 8));
    }
    h *= multiplier;
    return static_cast<std::size_t>(h ^ (h >> 29));
  }
};
struct file_name_equal {
  using is_transparent = void;
  bool operator()(std::string_view a, std::string_view b) const { return same_file_name(a, b); }
};

// A file name split at its last "/" (as split_at_last_slash splits it) with
// each part hashed once. The directory cache looks the last part up among
// its directory's names by `file_hash`, and the file table files the whole
// name under name_hash(), which is made from the two, so that one pass over
// the text serves both.
struct file_name_key {
  std::string_view name;
  std::string_view directory;  // "" without "/", "/" when the only "/" leads
  std::string_view file;
  std::uint64_t directory_hash = 0;
  std::uint64_t file_hash = 0;
  // The directory cache's record of the directory, when the cache made the
  // key from a directory it knew (see key_for_probe); then the directory's
  // hash was taken from the record rather than computed from the text.
  void* directory_record = nullptr;

  explicit file_name_key(std::string_view whole) : file_name_key(whole, directory_unhashed{}) {
    directory_hash = file_name_hash{}(directory);
  }
  // Split, with only the last part hashed: `directory_hash` is the maker's.
  struct directory_unhashed {};
  file_name_key(std::string_view whole, directory_unhashed) : name(whole) {
    split_at_last_slash(whole, directory, file);
    file_hash = file_name_hash{}(file);
  }
  std::uint64_t name_hash() const {
    std::uint64_t h = (directory_hash * name_hashing::multiplier) ^ file_hash;
    h *= name_hashing::multiplier;
    return h ^ (h >> 29);
  }
};

// An open-addressing index from names to records. It keeps a compact copy of
// each name and four bytes per slot, so that a lookup touches little memory.
// File-name indexes compare through same_file_name, the others exactly.
// Names are filed under the hash the index was made with (which callers that
// hash beforehand must use too); a dense index keeps up to half its slots
// used rather than a quarter, for many small indexes whose slots stay in the
// caches anyway.
// An index may also read each name from its record (the record must then
// keep the name unchanged while it is filed), instead of keeping a copy.
// A mark index files a small number (1 to 3) under each name instead of a
// record, kept in the entry beside the name's place, so that an entry is
// half the size; it keeps the names.
using name_hash_function = std::uint64_t (*)(std::string_view);
using record_name_function = std::string_view (*)(const void* record);

// An entry of an index that keeps the names holds where its name is in the
// index's copy (offset | length << 32); one that reads the names from the
// records holds the hash in the same room instead, so that growth reads no
// record.
struct record_entry {
  using value_type = void*;  // nullptr: erased
  std::uint64_t key = 0;
  void* record = nullptr;
  static record_entry make(std::uint64_t key, void* record) { return {key, record}; }
  std::uint64_t name_key() const { return key; }
  void* value() const { return record; }
  void set_value(void* value) { record = value; }
};

// An entry of a mark index: the name's place, its mark in the top two bits.
struct mark_entry {
  using value_type = unsigned;  // 0: erased
  static constexpr unsigned mark_shift = 62;
  static constexpr std::uint64_t name_bits = (std::uint64_t{1} << mark_shift) - 1;
  std::uint64_t bits = 0;
  static mark_entry make(std::uint64_t key, unsigned mark) {
    return {key | std::uint64_t{mark} << mark_shift};
  }
  std::uint64_t name_key() const { return bits & name_bits; }
  unsigned value() const { return static_cast<unsigned>(bits >> mark_shift); }
  void set_value(unsigned mark) { *this = make(name_key(), mark); }
};

class name_index_base {
 public:
  // The index's hash of a name, for callers that find and then insert.
  static std::uint64_t hash_of(std::string_view name) { return file_name_hash{}(name); }
};

template <typename Entry> class basic_name_index : public name_index_base {
 public:
  using value_type = typename Entry::value_type;
  explicit basic_name_index(bool file_names, name_hash_function hash = &hash_of, bool dense = false,
                            record_name_function name_of_record = nullptr)
      : file_names_(file_names), dense_(dense), hash_(hash), name_of_record_(name_of_record) {}
  // The value filed under the name, or none (value_type{}).
  value_type find_value(std::string_view name) const { return find_value(name, hash_(name)); }
  value_type find_value(std::string_view name, std::uint64_t hash) const {
    if (used_ == 0 || !filter_admits(hash)) return value_type{};
    std::uint32_t s = slots_[find_slot(name, hash)];
    return s == 0 ? value_type{} : entries_[(s & entry_mask_) - 1].value();
  }
  // Files a value under a name that is not in the index yet.
  void insert_value(std::string_view name, value_type value) { insert_value(name, hash_(name), value); }
  void insert_value(std::string_view name, std::uint64_t hash, value_type value);
  // Files the value under the name, in place of the one filed there if any,
  // with a single probe while no growth is due.
  void assign_value(std::string_view name, std::uint64_t hash, value_type value);
  // Removes the name if this value is filed under it.
  void erase_value(std::string_view name, value_type value) { erase_value(name, hash_(name), value); }
  void erase_value(std::string_view name, std::uint64_t hash, value_type value);
  void clear();
  std::size_t size() const { return used_; }
  // Calls visit(name, value) for every name filed, in the order of filing.
  template <typename Visit> void for_each_value(Visit visit) const {
    for (const Entry& e : entries_)
      if (e.value() != value_type{}) visit(name_of(e), e.value());
  }

 private:
  static std::uint64_t kept_name_key(std::size_t offset, std::size_t length) {
    return static_cast<std::uint32_t>(offset) | std::uint64_t{length} << 32;
  }
  static std::size_t kept_length(const Entry& e) { return static_cast<std::size_t>(e.name_key() >> 32); }
  std::uint64_t hash_of_entry(const Entry& e) const {
    return name_of_record_ != nullptr ? e.name_key() : hash_(name_of(e));
  }
  // At most a quarter of the slots are used (erased entries count until the
  // next growth). Nearly every name then sits in its home slot, so a lookup
  // seldom waits on a branch that depends on a slot it had to fetch from far
  // away, and lookups into a large index overlap.
  std::size_t max_load_denominator() const { return dense_ ? 2 : 4; }
  std::string_view name_of(const Entry& e) const {
    if constexpr (std::is_same_v<value_type, void*>) {
      if (name_of_record_ != nullptr) return name_of_record_(e.value());
    }
    return {names_.data() + static_cast<std::uint32_t>(e.name_key()), kept_length(e)};
  }
  // The filter: two bits per slot, for indexes of at least filter_min_slots
  // slots (a small index stays in the caches anyway). Each name sets two bits
  // of one 64-bit word; a name whose two bits are not both set was never
  // filed. With a quarter of the slots used, about one failed lookup in
  // twenty still reaches the slots. Erasing leaves the bits (growth rebuilds
  // them).
  static constexpr std::size_t filter_min_slots = std::size_t{1} << 14;
  static constexpr std::size_t slots_per_filter_word = 32;
  struct filter_position {
    std::size_t word;
    std::uint64_t bits;
  };
  filter_position filter_position_of(std::uint64_t hash) const {
    // Mixed again, so that the bits do not follow the home slot and the tag.
    std::uint64_t g = (hash ^ (hash >> 31)) * 0xbf58476d1ce4e5b9ull;
    std::uint64_t bits = (std::uint64_t{1} << (g >> 58)) | (std::uint64_t{1} << ((g >> 52) & 63));
    return {static_cast<std::size_t>(g) & (filter_.size() - 1), bits};
  }
  bool filter_admits(std::uint64_t hash) const {
    if (filter_.empty()) return true;
    filter_position at = filter_position_of(hash);
    return (filter_[at.word] & at.bits) == at.bits;
  }
  void filter_add(std::uint64_t hash) {
    if (filter_.empty()) return;
    filter_position at = filter_position_of(hash);
    filter_[at.word] |= at.bits;
  }

  // A slot packs, in 32 bits, 1 + the number of its entry in its low bits
  // (as many as the slot count needs: there are always fewer entries than
  // slots) and the high bits of its name's hash above them, so that four
  // bytes per slot say whether the entry is worth reading.
  std::uint32_t slot_for(std::uint64_t hash, std::uint32_t entry_number) const {
    return (static_cast<std::uint32_t>(hash >> 32) & ~entry_mask_) | entry_number;
  }
  // Linear probing: the first slot that is empty or holds the name.
  std::size_t find_slot(std::string_view name, std::uint64_t hash) const {
    std::uint32_t tag = slot_for(hash, 0);
    for (std::size_t i = home_of(hash);; i = (i + 1) & entry_mask_) {
      std::uint32_t s = slots_[i];
      if (s == 0) return i;
      if ((s & ~entry_mask_) == tag) {
        // A name read from its record is compared whole; a kept one's length
        // is at hand.
        const Entry& e = entries_[(s & entry_mask_) - 1];
        if ((name_of_record_ != nullptr || kept_length(e) == name.size()) && same_name(e, name))
          return i;
      }
    }
  }
  bool same_name(const Entry& e, std::string_view name) const {
    return file_names_ ? same_file_name(name_of(e), name) : same_text(name_of(e), name);
  }
  std::size_t home_of(std::uint64_t hash) const { return hash & entry_mask_; }
  bool entries_full() const;
  void grow();
  void place(std::uint64_t hash, std::uint32_t entry_number);
  // Adds the entry and files it in the empty slot given.
  void add_entry(std::string_view name, std::uint64_t hash, value_type value, std::size_t slot);

  bool file_names_;
  bool dense_;
  name_hash_function hash_;
  record_name_function name_of_record_;
  std::vector<std::uint32_t> slots_;  // size a power of two; 0: empty
  std::vector<std::uint64_t> filter_; // empty below filter_min_slots
  std::uint32_t entry_mask_ = 0;      // slots_.size() - 1: the entry-number bits of a slot
  std::vector<Entry> entries_;        // in the order of insertion, erased ones included
  std::string names_;                 // the names, back to back
  std::size_t used_ = 0;              // live entries
};

extern template class basic_name_index<record_entry>;
extern template class basic_name_index<mark_entry>;

template <typename Record> class name_index : public basic_name_index<record_entry> {
 public:
  explicit name_index(bool file_names, name_hash_function hash = &hash_of, bool dense = false,
                      record_name_function name_of_record = nullptr)
      : basic_name_index(file_names, hash, dense, name_of_record) {}
  Record* find(std::string_view name) const { return static_cast<Record*>(find_value(name)); }
  Record* find(std::string_view name, std::uint64_t hash) const {
    return static_cast<Record*>(find_value(name, hash));
  }
  void insert(std::string_view name, Record* record) { insert_value(name, record); }
  void insert(std::string_view name, std::uint64_t hash, Record* record) {
    insert_value(name, hash, record);
  }
  void assign(std::string_view name, std::uint64_t hash, Record* record) {
    assign_value(name, hash, record);
  }
  void erase(std::string_view name, const Record* record) { erase_value(name, const_cast<Record*>(record)); }
  void erase(std::string_view name, std::uint64_t hash, const Record* record) {
    erase_value(name, hash, const_cast<Record*>(record));
  }
  template <typename Visit> void for_each(Visit visit) const {
    for_each_value([&](std::string_view name, void* record) { visit(name, static_cast<Record*>(record)); });
  }
};

// A mark index: each name filed has a mark from 1 to 3; find gives 0 for a
// name not filed.
using mark_index = basic_name_index<mark_entry>;
