// Reader benchmark: times load_makefile alone over a generated makefile of N
// explicit rules (a target, three dependencies and one command line using
// variables), so that the cost per rule can be compared between sizes.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "driver/driver.h"
#include "reader/read.h"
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

void reset_tables() {
  reset_file_table();
  reset_variables();
  reset_pattern_rules();
  makefile_list = nullptr;
  default_goal_record = nullptr;
}

void BM_ReadMakefile(benchmark::State& state) {
  const int rules = static_cast<int>(state.range(0));
  const std::string path = generated_makefile(rules);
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

}  // namespace

BENCHMARK(BM_ReadMakefile)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
