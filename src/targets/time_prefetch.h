// File times fetched ahead of the update walk by a few helper threads, so
// that the walk seldom waits for the file system. The helpers only ask for
// file status; every decision, its order and every message stay with the
// walk on the main thread, which takes a fetched time where target_mtime
// would otherwise ask for the file's status itself.
#pragma once

#include <string>
#include <string_view>

#include "targets/file.h"

// Starts fetching the times of the files the table knows and has not timed
// yet (for a large table, on the real platform only).
void prefetch_file_times();
// Whether a time was fetched for the file under its present name since the
// last command started; if so, *time is it, and later calls ask again.
bool take_prefetched_time(const file_record* file, file_time* time);
// Called whenever a command starts or the program changes a file itself,
// since either may change any file: the times fetched so far are dropped,
// and fetching goes on only once no child is running any more.
void files_may_change();
// A directory's listing read ahead for the directory cache: whether the
// name exists, whether it could be opened, and its names, each followed by
// a NUL, in the order the system gives them.
struct prefetched_listing {
  bool exists = false;
  bool opened = false;
  std::string names;
};
// Whether the helpers read the directory (named as the directory cache
// names it) since the last command started; if so, *listing is what they
// found, and later calls ask again. The helpers read the directories of
// the files that no rule names as targets, where the implicit search looks
// when there are pattern rules, in the order they fetch times.
bool take_prefetched_listing(std::string_view directory, prefetched_listing* listing);
// Stops the helpers and frees what they fetched, when the walk is over.
void forget_prefetched_times();
// Waits until the helpers have fetched all they will (unit tests).
void wait_for_prefetched_times();
