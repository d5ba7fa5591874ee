// Existence questions through the directory cache against a directory of
// 10,000 files: runs of 1,000 and 100,000 lookups, names found and missing,
// plus the wildcard expansion of the whole directory.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "targets/dir_cache.h"

namespace {

constexpr int directory_files = 10000;

std::string bench_root;

void remove_bench_root() { [[maybe_unused]] int r = std::system(("rm -rf " + bench_root).c_str()); }

// A temporary directory "files" of 10,000 empty files, made once; the
// process works inside its parent so that names look like "files/f123.c".
const std::string& bench_directory() {
  static const std::string directory = [] {
    char pattern[] = "/tmp/dircache_bench.XXXXXX";
    if (mkdtemp(pattern) == nullptr) std::abort();
    bench_root = pattern;
    if (chdir(bench_root.c_str()) != 0 || mkdir("files", 0755) != 0) std::abort();
    for (int i = 0; i < directory_files; ++i) {
      const std::string name = "files/f" + std::to_string(i) + ".c";
      const int fd = open(name.c_str(), O_CREAT | O_WRONLY, 0644);
      if (fd < 0) std::abort();
      close(fd);
    }
    std::atexit(remove_bench_root);
    return bench_root;
  }();
  return directory;
}

// The names asked about: lookups spread over the directory, existing or not.
std::vector<std::string> question_names(std::size_t count, bool found) {
  std::vector<std::string> names;
  names.reserve(count);
  for (std::size_t i = 0; i < count; ++i)
    names.push_back("files/" + std::string(found ? "f" : "g") +
                    std::to_string((i * 7919) % directory_files) + ".c");
  return names;
}

// range(0): lookups per iteration; range(1): 1 for names that exist.
void BM_FileExists(benchmark::State& state) {
  bench_directory();
  reset_directory_cache();
  const bool found = state.range(1) != 0;
  const std::vector<std::string> names = question_names(state.range(0), found);
  file_exists(names.front());  // the first question reads the directory
  file_exists("files/none");
  for (auto _ : state)
    for (const std::string& name : names) benchmark::DoNotOptimize(file_exists(name));
  // Seconds per lookup, shown in nanoseconds by the report.
  state.counters["per_lookup"] = benchmark::Counter(
      static_cast<double>(state.range(0)),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_FileExists)->ArgsProduct({{1000, 100000}, {1, 0}});

// The first question of a fresh cache: reads the directory until the name.
void BM_FirstQuestion(benchmark::State& state) {
  bench_directory();
  for (auto _ : state) {
    reset_directory_cache();
    benchmark::DoNotOptimize(file_exists("files/none"));
  }
}
BENCHMARK(BM_FirstQuestion);

void BM_WildcardWholeDirectory(benchmark::State& state) {
  bench_directory();
  reset_directory_cache();
  for (auto _ : state) benchmark::DoNotOptimize(expand_wildcard("files/*.c"));
}
BENCHMARK(BM_WildcardWholeDirectory);

}  // namespace

BENCHMARK_MAIN();
