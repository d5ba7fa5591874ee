// File times fetched ahead of the update walk. The main thread gives every
// record not timed yet a slot, by its filing, with the text of its name,
// which the name store never changes (the records themselves stay the main
// thread's); a few helper threads take the slots in chunks and ask for each
// file's status. A slot holds the time and the generation it was fetched in:
// the walk takes a time of the current generation and asks the file system
// itself for any other.
//
// A command may change any file, so when one starts (or the program changes
// a file itself) the helpers stop and the generation moves on, which makes
// every time fetched so far useless. Once no child is running any more, the
// walk lets the helpers fetch again what it has not taken yet, a few times
// per run at most: a build that runs command after command would otherwise
// have them fetch nearly everything again each time.
//
// Each time is taken once: a record whose time is looked up again (after it
// was remade, say) asks the file system. A time counts only for the very
// text it was fetched for: a record renamed meanwhile asks for itself.
#include "targets/time_prefetch.h"

#include <algorithm>
#include <atomic>
#include <memory>
#include <vector>

#include "platform/platform.h"
#include "targets/archive.h"

namespace {

// Below this many files the helpers would cost more than they save.
constexpr std::size_t least_files_to_fetch = 1024;
constexpr unsigned most_helpers = 4;
constexpr std::size_t names_per_chunk = 64;
// How often the helpers may start again after commands ran.
constexpr unsigned most_resumptions = 4;
// While commands may be running, every this many lookups ask whether any is.
constexpr unsigned lookups_between_checks = 16;

// A slot's state packs the generation of the last helper that took it up,
// whether that helper is done (its time is there), and whether the walk has
// looked the file up (after which nothing changes it).
constexpr std::uint32_t slot_fetched = 1;
constexpr std::uint32_t slot_taken = 2;
constexpr std::uint32_t generation_shift = 2;

struct fetched_time {
  std::atomic<std::uint32_t> state{0};
  const char* name = nullptr;  // the stored text to ask about (never changed); none: no file
  file_time time = time_missing;
};

// The slots are by the record's filing, which follows the order the records
// were made: the helpers take them in that order.
struct prefetch_run {
  std::unique_ptr<fetched_time[]> slots;
  std::uint32_t slot_count = 0;
  std::size_t files = 0;                   // slots with a name
  std::uint32_t generation = 1;            // changed by the main thread alone
  std::atomic<std::size_t> next{0};
  std::atomic<bool> stop{false};
  background_threads helpers;
  bool paused = false;  // a command may have changed files since the last fetch
  unsigned resumptions_left = most_resumptions;
  unsigned lookups_since_check = 0;

  // What each helper runs: chunks of the list until it is done or stopped.
  void fetch(std::uint32_t fetching) {
    while (!stop.load(std::memory_order_relaxed)) {
      const std::size_t first = next.fetch_add(names_per_chunk, std::memory_order_relaxed);
      if (first >= slot_count) return;
      const std::size_t last = std::min<std::size_t>(first + names_per_chunk, slot_count);
      for (std::size_t i = first; i < last; ++i)
        if (slots[i].name != nullptr) fetch_one(slots[i], fetching);
    }
  }

  static void fetch_one(fetched_time& slot, std::uint32_t fetching) {
    const std::uint32_t claimed = fetching << generation_shift;
    std::uint32_t state = slot.state.load(std::memory_order_relaxed);
    if ((state & slot_taken) != 0 || (state >> generation_shift) == fetching ||
        !slot.state.compare_exchange_strong(state, claimed, std::memory_order_relaxed))
      return;
    const file_status status = stat_path(slot.name);
    slot.time = status.exists ? status.mtime : time_missing;
    // Published unless the walk has looked the file up meanwhile.
    state = claimed;
    slot.state.compare_exchange_strong(state, claimed | slot_fetched, std::memory_order_release,
                                       std::memory_order_relaxed);
  }

  void start_helpers() {
    stop.store(false, std::memory_order_relaxed);
    next.store(0, std::memory_order_relaxed);
    const std::uint32_t fetching = generation;
    helpers.start(helper_count(), [this, fetching] { fetch(fetching); });
  }

  void stop_helpers() {
    stop.store(true, std::memory_order_relaxed);
    helpers.join();
  }

  // After commands ran: once none is running, the helpers start again.
  void resume_when_quiet() {
    if (resumptions_left == 0 || ++lookups_since_check < lookups_between_checks) return;
    lookups_since_check = 0;
    if (child_still_running()) return;
    paused = false;
    --resumptions_left;
    start_helpers();
  }

  static unsigned helper_count() {
    const unsigned processors = std::thread::hardware_concurrency();
    return std::clamp(processors / 2, 1u, most_helpers);
  }
};

std::unique_ptr<prefetch_run> current;

// The records worth fetching: filed, not timed yet, not archive members.
template <typename Visit> void for_each_file_to_fetch(Visit visit) {
  for_each_filed_record([&visit](const file_record* f) {
    if (f->cached_mtime == time_unknown && !is_archive_member_name(f->name)) visit(f);
  });
}

void list_files(prefetch_run& run) {
  for_each_file_to_fetch([&run](const file_record* f) {
    ++run.files;
    run.slot_count = std::max(run.slot_count, f->filing + 1);
  });
  if (run.files < least_files_to_fetch) return;
  run.slots = std::make_unique<fetched_time[]>(run.slot_count);
  for_each_file_to_fetch([&run](const file_record* f) { run.slots[f->filing].name = f->name.c_str(); });
}

}  // namespace

void prefetch_file_times() {
  if (current != nullptr || !platform_is_real()) return;
  auto run = std::make_unique<prefetch_run>();
  list_files(*run);
  if (run->files < least_files_to_fetch) return;
  run->start_helpers();
  current = std::move(run);
}

bool take_prefetched_time(const file_record* file, file_time* time) {
  if (current == nullptr || file->filing == 0 || file->filing >= current->slot_count) return false;
  if (current->paused) current->resume_when_quiet();
  fetched_time& slot = current->slots[file->filing];
  const std::uint32_t state = slot.state.fetch_or(slot_taken, std::memory_order_acquire);
  if ((state & slot_taken) != 0 || current->paused) return false;
  if (state != ((current->generation << generation_shift) | slot_fetched)) return false;
  if (slot.name != file->name.c_str()) return false;
  *time = slot.time;
  return true;
}

void files_may_change() {
  if (current == nullptr || current->paused) return;
  current->stop_helpers();
  ++current->generation;
  current->paused = true;
}

void forget_prefetched_times() {
  if (current == nullptr) return;
  current->stop_helpers();
  current.reset();
}

void wait_for_prefetched_times() {
  if (current != nullptr) current->helpers.join();
}
