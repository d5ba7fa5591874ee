// Speed of the expansion engine and of the functions: a 1 MB text full of
// references; patsubst, filter, sort, foreach, subst and call over long word
// lists; eval of many one-line rules while a makefile is read. The per_word
// counter (seconds per word or rule) must stay flat from 10,000 to 100,000:
// quadratic appends or re-scans would show up as growth.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <string>

#include "reader/read.h"
#include "reader/rule_line.h"
#include "targets/file.h"
#include "variables/expand.h"
#include "variables/functions.h"
#include "variables/variable.h"

namespace {

// "w0.c w1.h w2.c ..." with every third word a header.
std::string make_word_list(std::size_t words) {
  std::string list;
  for (std::size_t i = 0; i < words; ++i) {
    if (i != 0) list.push_back(' ');
    list += "dir/w" + std::to_string(i) + (i % 3 == 2 ? ".h" : ".c");
  }
  return list;
}

void define_list(std::size_t words) {
  reset_variables();
  set_variable("list", make_word_list(words), origin_file, false);
}

void run_expansion(benchmark::State& state, const char* text, std::size_t words) {
  std::size_t size = 0;
  for (auto _ : state) {
    std::string_view result = expand_text(text);
    size = result.size();
    benchmark::DoNotOptimize(result.data());
  }
  state.counters["result_bytes"] = static_cast<double>(size);
  state.counters["per_word"] =
      benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
}

void word_function_benchmark(benchmark::State& state, const char* text) {
  std::size_t words = static_cast<std::size_t>(state.range(0));
  define_list(words);
  run_expansion(state, text, words);
  reset_variables();
}

void BM_patsubst(benchmark::State& state) {
  word_function_benchmark(state, "$(patsubst dir/%.c,obj/%.o,$(list))");
}
void BM_filter(benchmark::State& state) {
  word_function_benchmark(state, "$(filter %.c dir/w7.h dir/w11.h,$(list))");
}
// As many exact patterns as words: looked up, not compared one by one.
void BM_filter_out_long_patterns(benchmark::State& state) {
  word_function_benchmark(state, "$(filter-out $(list),$(list) extra)");
}
void BM_sort(benchmark::State& state) { word_function_benchmark(state, "$(sort $(list))"); }
void BM_foreach(benchmark::State& state) {
  word_function_benchmark(state, "$(foreach w,$(list),<$(w)>)");
}
void BM_subst(benchmark::State& state) { word_function_benchmark(state, "$(subst .c,.o,$(list))"); }
void BM_substitution_reference(benchmark::State& state) {
  word_function_benchmark(state, "$(list:.c=.o)");
}

// A small template called once per word.
void BM_call(benchmark::State& state) {
  std::size_t words = static_cast<std::size_t>(state.range(0));
  define_list(words);
  set_variable("object_of", "obj/$(notdir $(basename $(1))).o", origin_file, true);
  run_expansion(state, "$(foreach w,$(list),$(call object_of,$(w)))", words);
  reset_variables();
}

// Reads a one-line makefile whose line evals one-line rules, one per word of
// $(list), each time into empty tables; $(rules) holds the rules' text.
void eval_benchmark(benchmark::State& state, const char* makefile_line) {
  std::size_t words = static_cast<std::size_t>(state.range(0));
  std::string path = "/tmp/expand_bench_eval_" + std::to_string(words) + ".mk";
  std::FILE* out = std::fopen(path.c_str(), "w");
  std::fprintf(out, "%s\n", makefile_line);
  std::fclose(out);
  std::string rules;
  for (std::size_t i = 0; i < words; ++i)
    rules += "rule" + std::to_string(i) + ": dep" + std::to_string(i) + "\n";
  install_function_hooks({nullptr, read_makefile_text});
  for (auto _ : state) {
    state.PauseTiming();
    reset_file_table();
    makefile_list = nullptr;
    define_list(words);
    set_variable("rules", rules, origin_file, false);
    state.ResumeTiming();
    benchmark::DoNotOptimize(load_makefile(path, rf_no_default_goal));
  }
  state.counters["per_word"] =
      benchmark::Counter(static_cast<double>(words), benchmark::Counter::kIsIterationInvariantRate |
                                                         benchmark::Counter::kInvert);
  reset_file_table();
  makefile_list = nullptr;
  reset_variables();
  std::remove(path.c_str());
}

// The template idiom: one eval per rule.
void BM_eval_each_rule(benchmark::State& state) {
  eval_benchmark(state, "$(foreach w,$(list),$(eval $(w).o: $(w)))");
}
// One eval of the text of all the rules.
void BM_eval_all_rules(benchmark::State& state) { eval_benchmark(state, "$(eval $(rules))"); }

// About 1 MB of text in which every few bytes hold a reference: plain
// references to simple and recursive variables, a computed name and a
// substitution reference.
void BM_expand_megabyte(benchmark::State& state) {
  reset_variables();
  set_variable("simple", "value", origin_file, false);
  set_variable("recursive", "<$(simple)>", origin_file, true);
  set_variable("n", "simple", origin_file, false);
  set_variable("objs", "a.c b.c", origin_file, false);
  const std::string chunk = "text $(simple) ${recursive} $($(n)) $(objs:.c=.o) $$ $x\n";
  std::string text;
  while (text.size() < (1u << 20)) text += chunk;
  std::size_t references = 6 * (text.size() / chunk.size());
  for (auto _ : state) {
    std::string_view result = expand_text(text);
    benchmark::DoNotOptimize(result.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
  state.counters["per_reference"] = benchmark::Counter(
      static_cast<double>(references),
      benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  reset_variables();
}

BENCHMARK(BM_expand_megabyte)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_patsubst)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_filter)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_filter_out_long_patterns)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_sort)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_foreach)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_subst)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_substitution_reference)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_call)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_eval_each_rule)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_eval_all_rules)->Arg(10000)->Arg(100000)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
