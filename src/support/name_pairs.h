// Name pairs: a set of file names summed up by the first two and the last
// two characters of each name, so that most names that are not in the set
// can be told apart from it without a lookup. The implicit rule search asks
// about a couple of dozen names that do not exist for every file it searches
// ("x.c,v", "s.x.c", "RCS/x.c,v", ...); their pairs seldom occur among real
// names. A name whose first or last pair is missing from the summary of a
// set is not in that set. Letters are folded to lower case, so that the
// summary also holds for sets whose names compare without regard to case.
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace name_pair_detail {

inline unsigned folded(char c) {
  const unsigned u = static_cast<unsigned char>(c);
  return u | (static_cast<unsigned>(u - 'A' < 26u) << 5);
}

// A pair of characters as one of 256 bits.
inline std::uint8_t pair_bit(char a, char b) {
  const std::uint32_t pair = (folded(a) << 8) | folded(b);
  return static_cast<std::uint8_t>((pair * 0x9E3779B1u) >> 24);
}

}  // namespace name_pair_detail

// The pair a name starts (ends) with; none for a name of fewer than two
// characters. Such names are left out of the summaries, which therefore
// cannot rule them out.
inline std::optional<std::uint8_t> first_pair(std::string_view name) {
  if (name.size() < 2) return std::nullopt;
  return name_pair_detail::pair_bit(name[0], name[1]);
}
inline std::optional<std::uint8_t> last_pair(std::string_view name) {
  if (name.size() < 2) return std::nullopt;
  return name_pair_detail::pair_bit(name[name.size() - 2], name.back());
}

class name_pairs {
 public:
  void add(std::string_view name) {
    if (name.size() < 2) return;
    set(first_, *first_pair(name));
    set(last_, *last_pair(name));
  }
  // False when no name with that first (last) pair was added.
  bool has_first(std::uint8_t pair) const { return has(first_, pair); }
  bool has_last(std::uint8_t pair) const { return has(last_, pair); }
  void clear() {
    *this = name_pairs();
    ++change_count;
  }
  // How many times any summary gained a pair or was cleared: an answer drawn
  // from summaries holds while this count stays the same. The summaries are
  // the main thread's.
  static std::uint64_t changes() { return change_count; }

 private:
  static void set(std::uint64_t (&bits)[4], std::uint8_t bit) {
    std::uint64_t& word = bits[bit >> 6];
    const std::uint64_t mask = std::uint64_t{1} << (bit & 63);
    if ((word & mask) != 0) return;
    word |= mask;
    ++change_count;
  }
  static inline std::uint64_t change_count = 0;
  static bool has(const std::uint64_t (&bits)[4], std::uint8_t bit) {
    return (bits[bit >> 6] >> (bit & 63)) & 1;
  }
  std::uint64_t first_[4] = {};
  std::uint64_t last_[4] = {};
};
