// Records made one by one and kept for the run, in large blocks that never
// move: no allocation header per record, and the records can be visited in
// the order they were made. A block's memory is touched only as its records
// are made, so the unused end of the last block costs no resident memory.
#pragma once

#include <cstddef>
#include <memory>
#include <new>
#include <vector>

template <typename Record, std::size_t block_size> class block_pool {
 public:
  block_pool() = default;
  block_pool(const block_pool&) = delete;
  block_pool& operator=(const block_pool&) = delete;

  // A new record, value-initialised.
  Record* make() {
    if (used_ == blocks_.size() * block_size) blocks_.emplace_back(new raw_block);
    void* place = blocks_[used_ / block_size]->bytes + (used_ % block_size) * sizeof(Record);
    ++used_;
    return new (place) Record();
  }
  // Visits the records made since the last retire_all, in the order made.
  template <typename Visit> void for_each(Visit visit) const {
    for (std::size_t i = first_live_; i < used_; ++i) visit(at(i));
  }
  // Later records start a fresh block, and visits pass over the earlier
  // ones, which stay allocated (holders may keep them). The rest of the
  // current block is filled, so that every place before the first live
  // record holds a record.
  void retire_all() {
    while (used_ < blocks_.size() * block_size) new (at(used_++)) Record();
    first_live_ = used_;
  }
  // Ends the records retired so far, each passed to release first (for what
  // it owns), and gives their blocks back: for a caller that holds none of
  // them any more (the fuzzing target, between its inputs).
  template <typename Release> void free_retired(Release release) {
    for (std::size_t b = 0; b < first_live_ / block_size; ++b) {
      if (!blocks_[b]) continue;
      for (std::size_t i = b * block_size; i < (b + 1) * block_size; ++i) {
        release(at(i));
        at(i)->~Record();
      }
      blocks_[b].reset();
    }
  }

 private:
  struct raw_block {
    alignas(Record) unsigned char bytes[block_size * sizeof(Record)];
  };
  Record* at(std::size_t i) const {
    return std::launder(reinterpret_cast<Record*>(blocks_[i / block_size]->bytes + (i % block_size) * sizeof(Record)));
  }
  std::vector<std::unique_ptr<raw_block>> blocks_;
  std::size_t used_ = 0;
  std::size_t first_live_ = 0;
};
