// A vector that costs one pointer until something is put in it: for
// members that most records never fill (the split lines of a command block
// are made only when its commands run).
#pragma once

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

// Holds a pointer to a heap vector that stays null until the first append or nonzero reserve.
// Reads treat null as empty, and writes go through made(), which creates the vector on demand.
// Elements are read-only once stored, except through the reference emplace_back returns.
template <typename T> class lazy_vector {
 public:
  using value_type = T;
  using iterator = typename std::vector<T>::const_iterator;
  using const_iterator = typename std::vector<T>::const_iterator;

  lazy_vector() = default;
  lazy_vector(const lazy_vector& other)
      : items_(other.items_ ? std::make_unique<std::vector<T>>(*other.items_) : nullptr) {}
  lazy_vector& operator=(const lazy_vector& other) {
    // The copy is built before the old vector is released, so assigning an object to itself keeps
    // its items.
    items_ = other.items_ ? std::make_unique<std::vector<T>>(*other.items_) : nullptr;
    return *this;
  }
  lazy_vector(lazy_vector&&) noexcept = default;
  lazy_vector& operator=(lazy_vector&&) noexcept = default;

  std::size_t size() const { return items_ ? items_->size() : 0; }
  bool empty() const { return size() == 0; }
  // Needs i < size(); nothing is checked, and with no vector there is nothing to index.
  const T& operator[](std::size_t i) const { return (*items_)[i]; }
  const_iterator begin() const { return items_ ? items_->cbegin() : none().cbegin(); }
  const_iterator end() const { return items_ ? items_->cend() : none().cend(); }

  template <typename... Args> T& emplace_back(Args&&... args) {
    return made().emplace_back(std::forward<Args>(args)...);
  }
  void push_back(const T& item) { made().push_back(item); }
  void reserve(std::size_t count) {
    // A count of zero must not allocate, or the saving would be lost.
    if (count > 0) made().reserve(count);
  }
  void shrink_to_fit() {
    if (items_) items_->shrink_to_fit();
  }

  // Compares by size and items, so a null pointer equals a vector that was made but holds nothing.
  friend bool operator==(const lazy_vector& a, const std::vector<T>& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }
  friend bool operator==(const lazy_vector& a, const lazy_vector& b) {
    return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin());
  }

 private:
  std::vector<T>& made() {
    if (!items_) items_ = std::make_unique<std::vector<T>>();
    return *items_;
  }
  // One shared empty vector per T, so begin() and end() of an unfilled object come from the same
  // container and compare equal.
  static const std::vector<T>& none() {
    static const std::vector<T> empty;
    return empty;
  }
  std::unique_ptr<std::vector<T>> items_;
};
