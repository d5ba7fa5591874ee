// File times fetched ahead of the update walk. The main thread lists the
// names of the records not timed yet, with copies of their texts (the
// records themselves stay the main thread's); a few helper threads take the
// list in chunks and ask for each file's status. A slot per record filing
// says whether its time is there yet: the walk takes a time that is there
// and asks the file system itself for one that is not.
//
// A fetched time holds only until a command starts or the program changes a
// file (forget_prefetched_times), and each is taken once: a record whose
// time is looked up again (after it was remade, say) asks the file system.
// A record's name changes only in its own time lookup or later (a search
// path rename) or is an archive member's (never fetched), so a slot always
// holds the time of the name the record has when its time is first taken;
// the name's length is checked as well.
#include "targets/time_prefetch.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <string>
#include <vector>

#include "platform/platform.h"
#include "targets/archive.h"

namespace {

// Below this many files the helpers would cost more than they save.
constexpr std::size_t least_files_to_fetch = 1024;
constexpr unsigned most_helpers = 4;
constexpr std::size_t names_per_chunk = 64;

enum slot_state : std::uint8_t { slot_empty, slot_fetching, slot_ready, slot_taken };

struct fetched_time {
  std::atomic<std::uint8_t> state{slot_empty};
  std::uint32_t name_length = 0;
  file_time time = time_missing;
};

struct prefetch_run {
  std::unique_ptr<fetched_time[]> slots;  // by the record's filing
  std::uint32_t slot_count = 0;
  std::vector<std::uint32_t> filings;     // the records to fetch, in the order made
  std::vector<std::uint32_t> name_starts; // where each one's name starts in `names`
  std::string names;                      // the names, each ended by a NUL
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  background_threads helpers;

  // What each helper runs: chunks of the list until it is done or stopped.
  void fetch() {
    while (!stop.load(std::memory_order_relaxed)) {
      const std::size_t first = next.fetch_add(names_per_chunk, std::memory_order_relaxed);
      if (first >= filings.size()) return;
      const std::size_t last = std::min(first + names_per_chunk, filings.size());
      for (std::size_t i = first; i < last; ++i) fetch_one(i);
    }
  }

  void fetch_one(std::size_t i) {
    fetched_time& slot = slots[filings[i]];
    std::uint8_t expected = slot_empty;
    if (!slot.state.compare_exchange_strong(expected, slot_fetching, std::memory_order_relaxed))
      return;
    const file_status status = stat_path(names.data() + name_starts[i]);
    slot.time = status.exists ? status.mtime : time_missing;
    slot.state.store(slot_ready, std::memory_order_release);
  }
};

std::unique_ptr<prefetch_run> current;

// The records worth fetching: filed, not timed yet, not archive members.
void list_files(prefetch_run& run) {
  for_each_filed_record([&run](const file_record* f) {
    if (f->cached_mtime != time_unknown || is_archive_member_name(f->name)) return;
    run.filings.push_back(f->filing);
    run.name_starts.push_back(static_cast<std::uint32_t>(run.names.size()));
    run.names.append(f->name).push_back('\0');
    run.slot_count = std::max(run.slot_count, f->filing + 1);
  });
}

unsigned helper_count() {
  const unsigned processors = std::thread::hardware_concurrency();
  return std::clamp(processors / 2, 1u, most_helpers);
}

}  // namespace

void prefetch_file_times() {
  if (current != nullptr || !platform_is_real()) return;
  auto run = std::make_unique<prefetch_run>();
  list_files(*run);
  if (run->filings.size() < least_files_to_fetch) return;
  run->slots = std::make_unique<fetched_time[]>(run->slot_count);
  for (std::size_t i = 0; i < run->filings.size(); ++i) {
    const std::size_t end = i + 1 < run->filings.size() ? run->name_starts[i + 1] : run->names.size();
    run->slots[run->filings[i]].name_length = static_cast<std::uint32_t>(end - run->name_starts[i] - 1);
  }
  prefetch_run* shared = run.get();
  run->helpers.start(helper_count(), [shared] { shared->fetch(); });
  current = std::move(run);
}

bool take_prefetched_time(const file_record* file, file_time* time) {
  if (current == nullptr || file->filing == 0 || file->filing >= current->slot_count) return false;
  fetched_time& slot = current->slots[file->filing];
  std::uint8_t state = slot.state.load(std::memory_order_acquire);
  if (state == slot_empty) {
    // Not fetched yet: the caller asks itself, and the helpers pass it over.
    slot.state.compare_exchange_strong(state, slot_taken, std::memory_order_relaxed);
    return false;
  }
  if (state != slot_ready) return false;
  slot.state.store(slot_taken, std::memory_order_relaxed);
  if (slot.name_length != file->name.size()) return false;
  *time = slot.time;
  return true;
}

void forget_prefetched_times() {
  if (current == nullptr) return;
  current->stop.store(true, std::memory_order_relaxed);
  current->helpers.join();
  current.reset();
}

void wait_for_prefetched_times() {
  if (current != nullptr) current->helpers.join();
}
