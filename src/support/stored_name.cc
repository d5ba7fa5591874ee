// The name store: texts kept for the whole run in large blocks, each with
// its length in front of it and a NUL after it.
#include "support/stored_name.h"

#include <memory>
#include <vector>

#include "support/name_index.h"

namespace {

constexpr std::size_t block_size = 64 * 1024;

struct text_blocks {
  std::vector<std::unique_ptr<char[]>> blocks;
  char* free = nullptr;
  std::size_t left = 0;

  char* room(std::size_t size) {
    if (size > left) {
      const std::size_t wanted = size > block_size / 4 ? size : block_size;
      blocks.push_back(std::make_unique_for_overwrite<char[]>(wanted));
      if (wanted != block_size) return blocks.back().get();  // a text of its own
      free = blocks.back().get();
      left = block_size;
    }
    char* at = free;
    free += size;
    left -= size;
    return at;
  }
};

text_blocks& blocks() {
  static text_blocks* store = new text_blocks;  // texts outlive every holder
  return *store;
}

// The empty text, with its length (0) in front of it.
struct empty_name {
  std::uint32_t length = 0;
  char text[1] = {'\0'};
};
const empty_name empty_name_text;

}  // namespace

namespace name_store {

const char* const empty_text = empty_name_text.text;

const char* store(std::string_view text) {
  if (text.empty()) return empty_text;
  const auto length = static_cast<std::uint32_t>(text.size());
  char* at = blocks().room(sizeof length + text.size() + 1);
  std::memcpy(at, &length, sizeof length);
  std::memcpy(at + sizeof length, text.data(), text.size());
  at[sizeof length + text.size()] = '\0';
  return at + sizeof length;
}

std::uint32_t generation = 0;

void free_all() {
  text_blocks& store = blocks();
  store.blocks.clear();
  store.free = nullptr;
  store.left = 0;
  ++generation;
}

}  // namespace name_store

stored_name recent_stored_names::lookup(std::string_view text) {
  if (generation_ != name_store::generation) {
    for (slot& s : slots_) s = slot{};
    generation_ = name_store::generation;
  }
  const std::uint64_t hash = name_index_base::hash_of(text);
  slot& s = slots_[hash % slot_count];
  if (s.hash != hash || s.name != text) s = {hash, stored_name(text)};
  return s.name;
}
