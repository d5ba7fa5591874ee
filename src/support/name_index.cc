// The parts of the name index off the lookup path: filing, growth and
// removal.
#include "support/name_index.h"

#include <algorithm>

namespace {
constexpr std::size_t initial_index_slots = 64;
}  // namespace

template <typename Entry> void basic_name_index<Entry>::place(std::uint64_t hash, std::uint32_t entry_number) {
  std::size_t mask = slots_.size() - 1;
  std::size_t i = hash & mask;
  while (slots_[i] != 0) i = (i + 1) & mask;
  slots_[i] = slot_for(hash, entry_number);
}

template <typename Entry> bool basic_name_index<Entry>::entries_full() const {
  return (entries_.size() + 1) * max_load_denominator() > slots_.size();
}

// Makes as many slots as the live entries need (at least as many as
// before). With nothing erased the entries and names stay where they are and
// only the slots are filled again; else the live entries and names are
// copied into fresh, compact areas, in their order of insertion.
template <typename Entry> void basic_name_index<Entry>::grow() {
  std::size_t size = std::max(initial_index_slots, slots_.size());
  while ((used_ + 1) * max_load_denominator() > size) size *= 2;
  slots_.assign(size, 0);
  entry_mask_ = static_cast<std::uint32_t>(size - 1);
  filter_.clear();
  if (size >= filter_min_slots) filter_.assign(size / slots_per_filter_word, 0);
  if (used_ == entries_.size()) {
    entries_.reserve(size / max_load_denominator());
    for (std::size_t i = 0; i < entries_.size(); ++i) {
      const std::uint64_t hash = hash_of_entry(entries_[i]);
      place(hash, static_cast<std::uint32_t>(i + 1));
      filter_add(hash);
    }
    return;
  }
  std::vector<Entry> old_entries = std::move(entries_);
  std::string old_names = std::move(names_);
  entries_.clear();
  entries_.reserve(size / max_load_denominator());
  names_.clear();
  names_.reserve(old_names.size());
  for (const Entry& e : old_entries) {
    if (e.value() == value_type{}) continue;
    std::uint64_t hash = e.name_key();
    std::uint64_t key = e.name_key();
    if (name_of_record_ == nullptr) {
      const std::string_view name =
          std::string_view(old_names).substr(static_cast<std::uint32_t>(e.name_key()), kept_length(e));
      hash = hash_(name);
      key = kept_name_key(names_.size(), name.size());
      names_.append(name);
    }
    entries_.push_back(Entry::make(key, e.value()));
    place(hash, static_cast<std::uint32_t>(entries_.size()));
    filter_add(hash);
  }
}

template <typename Entry>
void basic_name_index<Entry>::add_entry(std::string_view name, std::uint64_t hash, value_type value,
                                        std::size_t slot) {
  if (name_of_record_ != nullptr) {
    entries_.push_back(Entry::make(hash, value));
  } else {
    entries_.push_back(Entry::make(kept_name_key(names_.size(), name.size()), value));
    names_.append(name);
  }
  slots_[slot] = slot_for(hash, static_cast<std::uint32_t>(entries_.size()));
  filter_add(hash);
  ++used_;
}

template <typename Entry>
void basic_name_index<Entry>::insert_value(std::string_view name, std::uint64_t hash, value_type value) {
  if (entries_full()) grow();
  std::size_t slot = home_of(hash);
  while (slots_[slot] != 0) slot = (slot + 1) & entry_mask_;
  add_entry(name, hash, value, slot);
}

template <typename Entry>
void basic_name_index<Entry>::assign_value(std::string_view name, std::uint64_t hash, value_type value) {
  if (used_ != 0 && filter_admits(hash)) {
    const std::size_t slot = find_slot(name, hash);
    if (slots_[slot] != 0) {
      entries_[(slots_[slot] & entry_mask_) - 1].set_value(value);
      return;
    }
    if (!entries_full()) {
      add_entry(name, hash, value, slot);
      return;
    }
  }
  insert_value(name, hash, value);
}

// Backward-shift deletion keeps every probe sequence unbroken without
// tombstones: later slots of the run move up unless their home lies after
// the hole. The entry and its name stay behind until the next growth.
template <typename Entry>
void basic_name_index<Entry>::erase_value(std::string_view name, std::uint64_t hash, value_type value) {
  if (used_ == 0) return;
  std::size_t mask = slots_.size() - 1;
  std::size_t hole = find_slot(name, hash);
  if (slots_[hole] == 0) return;
  Entry& gone = entries_[(slots_[hole] & entry_mask_) - 1];
  if (gone.value() != value) return;
  gone.set_value(value_type{});
  slots_[hole] = 0;
  --used_;
  for (std::size_t j = (hole + 1) & mask; slots_[j] != 0; j = (j + 1) & mask) {
    std::size_t home = home_of(hash_of_entry(entries_[(slots_[j] & entry_mask_) - 1]));
    bool stays = hole <= j ? (hole < home && home <= j) : (hole < home || home <= j);
    if (stays) continue;
    slots_[hole] = slots_[j];
    slots_[j] = 0;
    hole = j;
  }
}

template <typename Entry> void basic_name_index<Entry>::clear() {
  slots_.clear();
  filter_.clear();
  entries_.clear();
  names_.clear();
  entry_mask_ = 0;
  used_ = 0;
}

template class basic_name_index<record_entry>;
template class basic_name_index<mark_entry>;
