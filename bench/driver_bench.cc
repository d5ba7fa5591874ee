// Speed of the driver's command-line work and the shared text utilities:
// parsing a command line of 1,000 to 100,000 goals (the cost per goal should
// not grow with their number), joining continuation lines, finding unquoted
// characters and hashing names.
#include <benchmark/benchmark.h>

#include <string>
#include <vector>

#include "driver/switches.h"
#include "support/text_utils.h"
#include "targets/file.h"
#include "variables/variable.h"

namespace {

void per_item_counter(benchmark::State& state, std::size_t count, const char* name) {
  state.counters[name] = benchmark::Counter(
      static_cast<double>(count),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

void BM_ParseGoals(benchmark::State& state) {
  auto count = static_cast<std::size_t>(state.range(0));
  std::vector<std::string> args{"make", "-k", "-j", "4"};
  for (std::size_t i = 0; i < count; ++i) args.push_back("obj/module" + std::to_string(i) + ".o");
  for (auto _ : state) {
    state.PauseTiming();
    reset_file_table();
    reset_variables();
    free_dep_chain(goal_list);
    goal_list = nullptr;
    switches = switch_values{};
    state.ResumeTiming();
    parse_switches(args, false);
    benchmark::DoNotOptimize(goal_list);
  }
  per_item_counter(state, count, "per_goal");
}
BENCHMARK(BM_ParseGoals)->Arg(1000)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

// A makefile line of the given number of continued physical lines.
std::string continued_text(std::size_t lines) {
  std::string text;
  for (std::size_t i = 0; i < lines; ++i) text += "  src/file" + std::to_string(i) + ".c \\\n";
  text += "  last.c";
  return text;
}

void BM_JoinContinuedLines(benchmark::State& state) {
  auto lines = static_cast<std::size_t>(state.range(0));
  std::string original = continued_text(lines);
  std::string line;
  for (auto _ : state) {
    line = original;
    join_continued_lines(line);
    benchmark::DoNotOptimize(line.data());
  }
  per_item_counter(state, lines, "per_line");
}
BENCHMARK(BM_JoinContinuedLines)->Arg(10)->Arg(10000);

// Text without backslashes is left as it is, so one copy serves every
// iteration; range(1) selects one stop character, or ":;" with blanks.
void BM_FindUnquotedChar(benchmark::State& state) {
  auto names = static_cast<std::size_t>(state.range(0));
  bool name_by_name = state.range(1) != 0;
  std::string text;
  for (std::size_t i = 0; i < names; ++i) text += "obj/name" + std::to_string(i) + ".o ";
  text += ": deps";
  for (auto _ : state) {
    std::size_t pos = 0;
    if (name_by_name) {
      while ((pos = find_unquoted_char(text, ":;", true, pos)) != no_position && text[pos] == ' ')
        ++pos;
    } else {
      pos = find_unquoted_char(text, ":", false);
    }
    benchmark::DoNotOptimize(pos);
  }
  per_item_counter(state, names, "per_name");
}
BENCHMARK(BM_FindUnquotedChar)->ArgsProduct({{10, 10000}, {0, 1}});

void BM_NameHash(benchmark::State& state) {
  std::vector<std::string> names;
  for (int i = 0; i < 1000; ++i) names.push_back("src/module" + std::to_string(i % 97) + "/file.c");
  for (auto _ : state)
    for (const std::string& name : names) benchmark::DoNotOptimize(name_hash(name));
  per_item_counter(state, names.size(), "per_name");
}
BENCHMARK(BM_NameHash);

}  // namespace

BENCHMARK_MAIN();
