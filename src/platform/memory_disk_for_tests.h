// Unit-test support for the update engine, file times and command scripts:
// a platform whose files exist only as a table of names and times, with a
// clock that says what the test sets and deletions that remove table rows.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/platform.h"

class memory_disk : public platform_layer {
 public:
  std::map<std::string, std::uint64_t> times;  // regular files and their times
  std::uint64_t clock = 1'000'000;
  std::vector<std::string> unlinked;  // names deleted, in order

  file_status stat_file(const std::string& name) override {
    file_status status;
    auto found = times.find(name);
    if (found == times.end()) return status;
    status.exists = status.is_regular = true;
    status.mtime = found->second;
    return status;
  }
  std::uint64_t current_time() override { return clock; }
  int unlink_file(const std::string& name) override {
    unlinked.push_back(name);
    times.erase(name);
    return 0;
  }
};
