// Speed of the file table and the global variable table at 1,000 and
// 100,000 names: entering and finding file names, setting and finding
// variables; and the cost of one job's child environment. A lookup at
// 100,000 names should cost about what it costs at 1,000, since neither table
// walks a chain that grows with the names; after the table the program prints
// that ratio for each kind of lookup.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "support/stored_name.h"
#include "targets/file.h"
#include "variables/startup.h"
#include "variables/variable.h"

namespace {

// The names back to back in one text, as a makefile's lines hold them, and
// views of each.
struct name_set {
  std::string text;
  std::vector<std::string_view> names;
};

name_set make_names(std::size_t count, const char* stem) {
  name_set set;
  std::vector<std::size_t> ends;
  for (std::size_t i = 0; i < count; ++i) {
    set.text += "src/module" + std::to_string(i % 97) + "/" + stem + std::to_string(i) + ".c";
    ends.push_back(set.text.size());
  }
  std::size_t start = 0;
  for (std::size_t end : ends) {
    set.names.push_back(std::string_view(set.text).substr(start, end - start));
    start = end;
  }
  return set;
}

// The names a lookup benchmark asks for, by its second argument:
//   0  every name in the order it was made, as a makefile names its files again;
//   1  every name in a fixed random order;
//   2  1,000 names made one after another (a directory's files, say), asked
//      in turn, from the middle of the table.
// With 0 and 1 a table of 100,000 names is asked about 100,000 different
// names, whose index slots, entries and texts no longer fit in the
// processor's caches, so those rows also show what the memory hierarchy adds
// at each size. Row 2 asks both sizes about the same 1,000 names and so shows
// the cost of the table itself.
constexpr std::size_t block_names = 1000;

std::vector<std::string_view> lookup_order(const benchmark::State& state, const name_set& set) {
  std::vector<std::string_view> order = set.names;
  if (state.range(1) == 1) std::shuffle(order.begin(), order.end(), std::mt19937(42));
  if (state.range(1) == 2 && order.size() > block_names) {
    auto first = order.begin() + static_cast<std::ptrdiff_t>((order.size() - block_names) / 2);
    order.assign(first, first + block_names);
  }
  return order;
}

void per_name_counter(benchmark::State& state, std::size_t count) {
  state.counters["per_name"] = benchmark::Counter(
      static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
}

void BM_EnterFileNames(benchmark::State& state) {
  auto count = static_cast<std::size_t>(state.range(0));
  name_set names = make_names(count, "file");
  for (auto _ : state) {
    state.PauseTiming();
    reset_file_table();
    name_store::free_all();  // each round enters its names as the first did
    state.ResumeTiming();
    for (std::string_view n : names.names) benchmark::DoNotOptimize(enter_file_record(std::string(n)));
  }
  per_name_counter(state, count);
  reset_file_table();
}
// Records live until the process ends, so entering runs a fixed number of times.
BENCHMARK(BM_EnterFileNames)->Arg(1000)->Iterations(200);
BENCHMARK(BM_EnterFileNames)->Arg(100000)->Iterations(4);

// Times one lookup per iteration, through the names in the order given.
template <typename Find>
void time_lookups(benchmark::State& state, const std::vector<std::string_view>& order, Find find) {
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find(order[next]));
    if (++next == order.size()) next = 0;
  }
}

void BM_FindFileFound(benchmark::State& state) {
  auto count = static_cast<std::size_t>(state.range(0));
  name_set names = make_names(count, "file");
  reset_file_table();
  for (std::string_view n : names.names) enter_file_record(std::string(n));
  time_lookups(state, lookup_order(state, names), [](std::string_view n) { return find_file_record(n); });
  reset_file_table();
}
BENCHMARK(BM_FindFileFound)->ArgsProduct({{1000, 100000}, {0, 1, 2}});

void BM_FindFileMissing(benchmark::State& state) {
  auto count = static_cast<std::size_t>(state.range(0));
  name_set names = make_names(count, "file");
  name_set absent = make_names(count, "absent");
  reset_file_table();
  for (std::string_view n : names.names) enter_file_record(std::string(n));
  time_lookups(state, lookup_order(state, absent), [](std::string_view n) { return find_file_record(n); });
  reset_file_table();
}
BENCHMARK(BM_FindFileMissing)->ArgsProduct({{1000, 100000}, {0, 1, 2}});

void BM_SetVariables(benchmark::State& state) {
  auto count = static_cast<std::size_t>(state.range(0));
  name_set names = make_names(count, "VAR");
  for (auto _ : state) {
    state.PauseTiming();
    reset_variables();
    state.ResumeTiming();
    for (std::string_view n : names.names)
      benchmark::DoNotOptimize(set_variable(n, "value", origin_file, true));
  }
  per_name_counter(state, count);
  reset_variables();
}
BENCHMARK(BM_SetVariables)->Arg(1000)->Arg(100000);

void BM_FindVariableFound(benchmark::State& state) {
  auto count = static_cast<std::size_t>(state.range(0));
  name_set names = make_names(count, "VAR");
  reset_variables();
  for (std::string_view n : names.names) set_variable(n, "value", origin_file, true);
  time_lookups(state, lookup_order(state, names), find_variable);
  reset_variables();
}
BENCHMARK(BM_FindVariableFound)->ArgsProduct({{1000, 100000}, {0, 1, 2}});

// The environment of one job: a usual environment of imported variables,
// the built-in variables that stay behind, and a target with a few variables
// of its own in front of the global table.
void BM_BuildChildEnvironment(benchmark::State& state) {
  reset_variables();
  reset_file_table();
  for (int i = 0; i < 60; ++i)
    set_variable("ENV_VARIABLE_" + std::to_string(i), "/usr/local/bin:/usr/bin:/bin",
                 origin_environment, true)->export_state = export_yes;
  for (int i = 0; i < 80; ++i) set_variable("BUILTIN" + std::to_string(i), "$(CC) -c", origin_default, true);
  set_variable("CFLAGS", "-O2 -g", origin_command_line, true);
  file_record* target = enter_file_record("main.o");
  init_file_scopes(target);
  for (const char* name : {"@", "<", "^", "+", "?", "*"})
    set_variable_for_file(name, "main.o", origin_automatic, true, target);
  set_variable_for_file("CFLAGS", "-O0", origin_command_line, true, target);
  for (auto _ : state) benchmark::DoNotOptimize(build_child_environment(target));
  reset_file_table();
  reset_variables();
}
BENCHMARK(BM_BuildChildEnvironment);

// The console table, then for every lookup benchmark run at both sizes the
// median time at 100,000 names over the median at 1,000.
class ratio_reporter : public benchmark::ConsoleReporter {
 public:
  // Colours only on a terminal.
  ratio_reporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_Defaults : OO_Tabular) {}

  void ReportRuns(const std::vector<Run>& runs) override {
    ConsoleReporter::ReportRuns(runs);
    for (const Run& run : runs)
      if (run.run_type == Run::RT_Iteration && !run.error_occurred)
        times_[run.benchmark_name()].push_back(run.GetAdjustedRealTime());
  }

  void print_ratios() {
    const std::string small = "/1000/";
    const std::string large = "/100000/";
    std::printf("\nTime per lookup at 100,000 names over that at 1,000 names:\n");
    for (const auto& [name, times] : times_) {
      std::size_t at = name.find(small);
      if (at == std::string::npos) continue;
      auto other = times_.find(name.substr(0, at) + large + name.substr(at + small.size()));
      if (other == times_.end()) continue;
      std::string family = name.substr(0, at) + "/*/" + name.substr(at + small.size());
      std::printf("  %-36s %5.2f\n", family.c_str(), median(other->second) / median(times));
    }
  }

 private:
  static double median(std::vector<double> times) {
    std::sort(times.begin(), times.end());
    return times[times.size() / 2];
  }
  std::map<std::string, std::vector<double>> times_;
};

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  ratio_reporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_ratios();
  benchmark::Shutdown();
  return 0;
}
