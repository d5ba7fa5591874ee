// Names that live for the whole run, kept once: a `stored_name` is one
// pointer to text in the name store (its length in front of it, a NUL after
// it), which is never changed or freed, so copies of a stored_name share the
// text and a record's two names cost one text when they agree. Assigning
// another text stores a copy of it. The type reads like a constant string:
// c_str(), size(), comparisons and concatenation with strings, and it turns
// into a std::string_view (or, where one is asked for, a std::string).
#pragma once

#include <cstdint>
#include <cstring>
#include <ostream>
#include <string>
#include <string_view>

namespace name_store {
// A copy of the text in the store, as stored_name keeps it; the text of an
// empty name is shared.
const char* store(std::string_view text);
inline std::uint32_t length_of(const char* text) {
  std::uint32_t length;
  std::memcpy(&length, text - sizeof length, sizeof length);
  return length;
}
extern const char* const empty_text;
// Frees every stored text, for a caller that holds no stored name any more
// (the fuzzing target, between its inputs); counted in `generation`.
void free_all();
extern std::uint32_t generation;
}  // namespace name_store

class stored_name {
 public:
  stored_name() = default;
  stored_name(std::string_view text) : text_(name_store::store(text)) {}
  stored_name(const std::string& text) : stored_name(std::string_view(text)) {}
  stored_name(const char* text) : stored_name(std::string_view(text)) {}

  const char* c_str() const { return text_; }
  const char* data() const { return text_; }
  std::size_t size() const { return name_store::length_of(text_); }
  std::size_t length() const { return size(); }
  bool empty() const { return size() == 0; }
  char operator[](std::size_t i) const { return text_[i]; }
  char front() const { return text_[0]; }
  char back() const { return text_[size() - 1]; }
  const char* begin() const { return text_; }
  const char* end() const { return text_ + size(); }
  std::string_view view() const { return {text_, size()}; }
  operator std::string_view() const { return view(); }
  std::string str() const { return std::string(view()); }
  operator std::string() const { return str(); }

  std::size_t find(char c, std::size_t from = 0) const { return view().find(c, from); }
  std::size_t find(std::string_view s, std::size_t from = 0) const { return view().find(s, from); }
  std::size_t rfind(char c, std::size_t from = std::string_view::npos) const {
    return view().rfind(c, from);
  }
  std::string_view substr(std::size_t from, std::size_t count = std::string_view::npos) const {
    return view().substr(from, count);
  }
  int compare(std::string_view other) const { return view().compare(other); }
  int compare(std::size_t from, std::size_t count, std::string_view other) const {
    return view().compare(from, count, other);
  }
  void clear() { text_ = name_store::empty_text; }

  // The same text object (not merely equal texts).
  bool same_text_as(const stored_name& other) const { return text_ == other.text_; }

  friend bool operator==(const stored_name& a, const stored_name& b) {
    return a.text_ == b.text_ || a.view() == b.view();
  }
  friend bool operator==(const stored_name& a, std::string_view b) { return a.view() == b; }
  friend bool operator==(const stored_name& a, const std::string& b) { return a.view() == b; }
  friend bool operator==(const stored_name& a, const char* b) { return a.view() == b; }
  friend std::string operator+(const stored_name& a, std::string_view b) {
    std::string joined(a.view());
    return joined.append(b);
  }
  friend std::string operator+(const stored_name& a, const char* b) { return a + std::string_view(b); }
  friend std::string operator+(const stored_name& a, const std::string& b) {
    return a + std::string_view(b);
  }
  friend std::string operator+(const stored_name& a, char b) { return a.str() + b; }
  friend std::string operator+(std::string a, const stored_name& b) { return a.append(b.view()); }
  friend std::string operator+(const char* a, const stored_name& b) {
    return std::string(a).append(b.view());
  }
  friend std::ostream& operator<<(std::ostream& out, const stored_name& name) {
    return out << name.view();
  }

 private:
  friend class optional_stored_name;
  struct no_text {};
  explicit stored_name(no_text) : text_(nullptr) {}
  const char* text_ = name_store::empty_text;
};

// A stored name that may be absent (a file's stem before a rule gives one).
// Absence is a name without text, so it costs no more than a stored_name.
class optional_stored_name {
 public:
  optional_stored_name() = default;
  optional_stored_name(std::string_view text) : name_(text) {}
  optional_stored_name(const std::string& text) : name_(text) {}
  optional_stored_name(const char* text) : name_(text) {}
  optional_stored_name(const stored_name& name) : name_(name) {}

  bool has_value() const { return name_.text_ != nullptr; }
  explicit operator bool() const { return has_value(); }
  const stored_name& operator*() const { return name_; }
  const stored_name* operator->() const { return &name_; }
  const stored_name& value() const { return name_; }
  void reset() { name_ = stored_name(stored_name::no_text{}); }
  friend bool operator==(const optional_stored_name& a, std::string_view b) {
    return a.has_value() && a.name_ == b;
  }
  friend bool operator==(const optional_stored_name& a, const char* b) {
    return a.has_value() && a.name_ == b;
  }
  friend bool operator==(const optional_stored_name& a, const std::string& b) {
    return a.has_value() && a.name_ == b;
  }
  friend std::ostream& operator<<(std::ostream& out, const optional_stored_name& name) {
    return name.has_value() ? out << *name : out << "(none)";
  }

 private:
  stored_name name_{stored_name::no_text{}};
};

// The stored texts met lately, by a hash of the text, so that a text many
// callers repeat (a common header among the dependencies, the same command
// in many rules) is stored once. Each slot keeps its text's hash beside it,
// so that a text that is not there (most names of a large makefile are met
// once) is told apart without reading the slot's text, long out of the cache.
class recent_stored_names {
 public:
  stored_name lookup(std::string_view text);

 private:
  struct slot {
    std::uint64_t hash = 0;
    stored_name name;
  };
  static constexpr std::size_t slot_count = 1024;
  slot slots_[slot_count];
  std::uint32_t generation_ = 0;  // of the store the slots' texts are in
};
