// Reader benchmark: times load_makefile alone over generated makefiles of N
// rules, so that the cost per rule can be compared between sizes: N explicit
// rules (a target, three dependencies and one command line using variables),
// and N rules without commands that all add a dependency to one target; and
// over N nested levels: ifndef conditionals, and function calls in one line.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "platform/big_stack.h"
#include "reader/read.h"
#include "reader/special_variables.h"
#include "support/stored_name.h"
#include "targets/file.h"
#include "targets/rule.h"
#include "variables/variable.h"

namespace {

std::string generated_makefile(int rules) {
  std::string path = "/tmp/reader_bench_" + std::to_string(rules) + ".mk";
  std::FILE* out = std::fopen(path.c_str(), "w");
  std::fputs("CC = cc\nCFLAGS = -O2\nOUT = -o\n", out);
  for (int i = 0; i < rules; ++i)
    std::fprintf(out, "target%d.o: source%d.c header%d.h common%d.h\n\t$(CC) $(CFLAGS) -c $< $(OUT) $@\n",
                 i, i, i, i % 100);
  std::fclose(out);
  return path;
}

std::string one_target_makefile(int rules) {
  std::string path = "/tmp/reader_bench_one_" + std::to_string(rules) + ".mk";
  std::FILE* out = std::fopen(path.c_str(), "w");
  for (int i = 0; i < rules; ++i) std::fprintf(out, "all: part%d.o\n", i);
  std::fclose(out);
  return path;
}

// N nested ifndef levels around one assignment, then N nested calls of
// strip in one assigned line.
std::string nested_makefile(int levels) {
  std::string path = "/tmp/reader_bench_nested_" + std::to_string(levels) + ".mk";
  std::FILE* out = std::fopen(path.c_str(), "w");
  for (int i = 0; i < levels; ++i) std::fputs("ifndef UNDEFINED\n", out);
  std::fputs("R := deep\n", out);
  for (int i = 0; i < levels; ++i) std::fputs("endif\n", out);
  std::fputs("S := ", out);
  for (int i = 0; i < levels; ++i) std::fputs("$(strip ", out);
  std::fputs("y", out);
  for (int i = 0; i < levels; ++i) std::fputc(')', out);
  std::fputs("\n", out);
  std::fclose(out);
  return path;
}

// Back to the state before reading, the texts of names included: a real run
// reads once, so each round stores its names into fresh room as a run does,
// not after the rounds before it.
void reset_tables() {
  reset_file_table();
  reset_variables();
  reset_pattern_rules();
  makefile_list = nullptr;
  reset_special_variables();
  name_store::free_all();
}

void time_reading(benchmark::State& state, const std::string& path) {
  const int rules = static_cast<int>(state.range(0));
  for (auto _ : state) {
    state.PauseTiming();
    reset_tables();
    state.ResumeTiming();
    benchmark::DoNotOptimize(load_makefile(path, 0));
  }
  state.counters["ns_per_rule"] = benchmark::Counter(
      static_cast<double>(rules), benchmark::Counter::kIsIterationInvariantRate |
                                      benchmark::Counter::kInvert);
  state.SetItemsProcessed(state.iterations() * rules);
  reset_tables();
  std::remove(path.c_str());
}

void BM_ReadMakefile(benchmark::State& state) {
  time_reading(state, generated_makefile(static_cast<int>(state.range(0))));
}

void BM_ReadRulesOfOneTarget(benchmark::State& state) {
  time_reading(state, one_target_makefile(static_cast<int>(state.range(0))));
}

void BM_ReadNestedLevels(benchmark::State& state) {
  time_reading(state, nested_makefile(static_cast<int>(state.range(0))));
}

}  // namespace

BENCHMARK(BM_ReadMakefile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadRulesOfOneTarget)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ReadNestedLevels)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// The nested levels need the program's own large stack.
int run_benchmarks(int argc, char** argv, char**) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}

int main(int argc, char** argv, char** envp) {
  return call_on_big_stack(program_stack_bytes, run_benchmarks, argc, argv, envp);
}
