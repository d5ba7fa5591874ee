// File times fetched ahead of the update walk. The main thread gives every
// record not timed yet a slot, in the order the records were made, with the
// text of its name, which the name store never changes (the records
// themselves stay the main thread's), and notes the slot in the record; a
// few helper threads take the slots in chunks and ask for each file's
// status. A slot holds the time and the generation it was fetched in:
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
// The directories the implicit search will read are listed the same way, the
// first time the helpers' order reaches a file of each: a listing holds the
// names read, and the walk's directory cache takes it instead of reading the
// directory itself. Listings are read once per run, before any command.
//
// Each time is taken once: a record whose time is looked up again (after it
// was remade, say) asks the file system. A time counts only for the very
// text it was fetched for: a record renamed meanwhile asks for itself.
//
// The order the records were made in is near the walk's (the filing of the
// records made for dependencies follows the listing, whose buckets scatter
// them), so that the walk reads the slots nearly one after the other. A
// target's dependencies were still often first named long after it (the
// objects of a link, then each object's rule with its source), so where the
// walk finds a time that no helper has taken up yet, the helpers take every
// other chunk from there on: both the start of the list and the walk's part
// of it are fetched ahead.
#include "targets/time_prefetch.h"

#include <algorithm>
#include <atomic>
#include <deque>
#include <memory>
#include <unordered_map>

#include "platform/platform.h"
#include "support/text_utils.h"
#include "targets/archive.h"
#include "targets/rule.h"

namespace {

// Below this many files the helpers would cost more than they save.
constexpr std::size_t least_files_to_fetch = 1024;
constexpr unsigned most_helpers = 4;
constexpr std::size_t names_per_chunk = 64;
// How often the helpers may start again after commands ran.
constexpr unsigned most_resumptions = 4;
// While commands may be running, every this many lookups ask whether any is.
constexpr unsigned lookups_between_checks = 16;
// A walk that finds a time not taken up further than this behind the place
// the helpers fetch ahead of it from moves that place back to itself.
constexpr std::size_t lead_window = 16 * names_per_chunk;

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

// A listing's state: waiting, being read by a helper, read, taken by the
// walk (who reads the directory itself unless it was read).
enum listing_state : std::uint32_t { listing_waiting, listing_reading, listing_read, listing_taken };

struct fetched_listing {
  std::atomic<std::uint32_t> state{listing_waiting};
  std::size_t place = 0;  // the slot of the first file listed in the directory
  std::string directory;
  prefetched_listing found;

  void read() {
    std::uint32_t expected = listing_waiting;
    if (!state.compare_exchange_strong(expected, listing_reading, std::memory_order_relaxed))
      return;
    found.exists = stat_path(directory.c_str()).exists;
    found.opened = found.exists && list_directory(directory.c_str(), found.names);
    expected = listing_reading;
    state.compare_exchange_strong(expected, listing_read, std::memory_order_release,
                                  std::memory_order_relaxed);
  }
};

// A record's slot is its prefetch_place less one.
struct prefetch_run {
  std::unique_ptr<fetched_time[]> slots;
  std::size_t files = 0;
  std::uint32_t generation = 1;            // changed by the main thread alone
  std::atomic<std::size_t> next{0};
  // The slot after the last one whose time the walk found not taken up yet
  // (see above); from `files` on, nowhere.
  std::atomic<std::size_t> lead{0};
  std::atomic<bool> stop{false};
  // By place; none count once a command may have changed files.
  std::deque<fetched_listing> listings;
  std::unordered_map<std::string_view, fetched_listing*> listing_of;
  bool listings_count = true;
  background_threads helpers;
  bool paused = false;  // a command may have changed files since the last fetch
  unsigned resumptions_left = most_resumptions;
  unsigned lookups_since_check = 0;

  // What each helper runs: chunks of the list until it is done or stopped.
  // Every slot has been taken up once `next` has passed them all.
  void fetch(std::uint32_t fetching) {
    const std::size_t count = files;
    status_cursor cursor;
    bool from_lead = false;
    while (!stop.load(std::memory_order_relaxed)) {
      from_lead = !from_lead;
      std::size_t first = count;
      if (from_lead) first = lead.fetch_add(names_per_chunk, std::memory_order_relaxed);
      if (first >= count) first = next.fetch_add(names_per_chunk, std::memory_order_relaxed);
      if (first >= count) return;
      const std::size_t last = std::min(first + names_per_chunk, count);
      if (listings_count) read_listings(first, last);
      for (std::size_t i = first; i < last; ++i) fetch_one(slots[i], fetching, cursor);
    }
  }

  static void fetch_one(fetched_time& slot, std::uint32_t fetching, status_cursor& cursor) {
    const std::uint32_t claimed = fetching << generation_shift;
    std::uint32_t state = slot.state.load(std::memory_order_relaxed);
    if ((state & slot_taken) != 0 || (state >> generation_shift) == fetching ||
        !slot.state.compare_exchange_strong(state, claimed, std::memory_order_relaxed))
      return;
    const file_status status = cursor.stat(slot.name);
    slot.time = status.exists ? status.mtime : time_missing;
    // Published unless the walk has looked the file up meanwhile.
    state = claimed;
    slot.state.compare_exchange_strong(state, claimed | slot_fetched, std::memory_order_release,
                                       std::memory_order_relaxed);
  }

  // Reads the listings whose first file stands in [first, last).
  void read_listings(std::size_t first, std::size_t last) {
    auto it = std::lower_bound(listings.begin(), listings.end(), first,
                               [](const fetched_listing& l, std::size_t place) { return l.place < place; });
    for (; it != listings.end() && it->place < last; ++it) it->read();
  }

  // The walk found the time of the slot not taken up yet.
  void lead_past(std::size_t place) {
    const std::size_t at = lead.load(std::memory_order_relaxed);
    if (at <= place || at > place + lead_window) lead.store(place + 1, std::memory_order_relaxed);
  }

  void start_helpers() {
    stop.store(false, std::memory_order_relaxed);
    next.store(0, std::memory_order_relaxed);
    lead.store(files, std::memory_order_relaxed);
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
  for_each_filed_record([&visit](file_record* f) {
    if (f->cached_mtime == time_unknown && !is_archive_member_name(f->name)) visit(f);
  });
}

// Gives the directory of a file that is no target a listing, unless it has
// one; `last` is the directory of the file asked about before.
void list_directory_of(prefetch_run& run, std::string_view name, std::size_t place,
                       std::string_view& last) {
  std::string_view directory;
  std::string_view file;
  split_at_last_slash(name, directory, file);
  if (directory.empty()) directory = ".";  // as the directory cache names it
  if (directory == last) return;
  last = directory;
  if (run.listing_of.contains(directory)) return;
  fetched_listing& listing = run.listings.emplace_back();
  listing.place = place;
  listing.directory.assign(directory);
  run.listing_of.emplace(listing.directory, &listing);
}

void list_files(prefetch_run& run) {
  for_each_file_to_fetch([&run](const file_record*) { ++run.files; });
  if (run.files < least_files_to_fetch) return;
  run.slots = std::make_unique<fetched_time[]>(run.files);
  const bool searching = pattern_rules != nullptr;
  std::string_view last_directory;
  std::uint32_t place = 0;
  for_each_file_to_fetch([&](file_record* f) {
    run.slots[place].name = f->name.c_str();
    if (searching && !f->is_target) list_directory_of(run, f->name, place, last_directory);
    f->prefetch_place = ++place;
  });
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
  // A place from an earlier run, or a name changed since, finds no slot of its own.
  if (current == nullptr || file->prefetch_place == 0 || file->prefetch_place > current->files)
    return false;
  const std::size_t place = file->prefetch_place - 1;
  fetched_time& slot = current->slots[place];
  if (slot.name != file->name.c_str()) return false;
  if (current->paused) current->resume_when_quiet();
  const std::uint32_t state = slot.state.fetch_or(slot_taken, std::memory_order_acquire);
  if ((state & slot_taken) != 0 || current->paused) return false;
  if (state != ((current->generation << generation_shift) | slot_fetched)) {
    if ((state >> generation_shift) != current->generation) current->lead_past(place);
    return false;
  }
  *time = slot.time;
  return true;
}

bool take_prefetched_listing(std::string_view directory, prefetched_listing* listing) {
  if (current == nullptr || !current->listings_count) return false;
  const auto found = current->listing_of.find(directory);
  if (found == current->listing_of.end()) return false;
  fetched_listing& l = *found->second;
  if (l.state.exchange(listing_taken, std::memory_order_acquire) != listing_read) return false;
  *listing = std::move(l.found);
  return true;
}

void files_may_change() {
  if (current == nullptr || current->paused) return;
  current->stop_helpers();
  current->listings_count = false;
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
