// Speed of the file table and the global variable table at 1,000 and
// 100,000 names: entering and finding file names, setting and finding
// variables; and the cost of one job's child environment. A lookup at 100,000 names should cost about what it costs at
// 1,000, since neither table walks a chain that grows with the names.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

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

// The order of the lookups: second argument 0 asks in the order the names
// were made, as a makefile names its files again; 1 in a fixed random order,
// which shows what the memory caches add at each size.
std::vector<std::string_view> lookup_order(const benchmark::State& state, const name_set& set) {
  std::vector<std::string_view> order = set.names;
  if (state.range(1) != 0) std::shuffle(order.begin(), order.end(), std::mt19937(42));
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
    state.ResumeTiming();
    for (std::string_view n : names.names) benchmark::DoNotOptimize(enter_file_record(std::string(n)));
  }
  per_name_counter(state, count);
  reset_file_table();
}
// Records live until the process ends, so entering runs a fixed number of times.
BENCHMARK(BM_EnterFileNames)->Arg(1000)->Iterations(200);
BENCHMARK(BM_EnterFileNames)->Arg(100000)->Iterations(4);

void BM_FindFileFound(benchmark::State& state) {
  auto count = static_cast<std::size_t>(state.range(0));
  name_set names = make_names(count, "file");
  reset_file_table();
  for (std::string_view n : names.names) enter_file_record(std::string(n));
  std::vector<std::string_view> order = lookup_order(state, names);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_file_record(order[next]));
    if (++next == order.size()) next = 0;
  }
  reset_file_table();
}
BENCHMARK(BM_FindFileFound)->ArgsProduct({{1000, 100000}, {0, 1}});

void BM_FindFileMissing(benchmark::State& state) {
  auto count = static_cast<std::size_t>(state.range(0));
  name_set names = make_names(count, "file");
  name_set absent = make_names(count, "absent");
  reset_file_table();
  for (std::string_view n : names.names) enter_file_record(std::string(n));
  std::vector<std::string_view> order = lookup_order(state, absent);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_file_record(order[next]));
    if (++next == order.size()) next = 0;
  }
  reset_file_table();
}
BENCHMARK(BM_FindFileMissing)->ArgsProduct({{1000, 100000}, {0, 1}});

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
  std::vector<std::string_view> order = lookup_order(state, names);
  std::size_t next = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(find_variable(order[next]));
    if (++next == order.size()) next = 0;
  }
  reset_variables();
}
BENCHMARK(BM_FindVariableFound)->ArgsProduct({{1000, 100000}, {0, 1}});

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

}  // namespace

BENCHMARK_MAIN();
