// Cost of turning a command line into a process: splitting a line that runs
// directly and one that goes to the shell, and starting and reaping a
// program directly versus through /bin/sh -c. The direct start is the cost
// the job runner adds per command; the shell start shows what it saves.
#include <benchmark/benchmark.h>

#include <string>

#include "execution/command_line.h"
#include "platform/platform.h"
#include "variables/variable.h"

namespace {

const std::string default_shell = "/bin/sh";
const std::string plain_ifs = " \t\n";

void split_line(benchmark::State& state, const std::string& line) {
  for (auto _ : state) {
    std::optional<argument_vector> argv =
        split_command_line(line, nullptr, &default_shell, &plain_ifs);
    benchmark::DoNotOptimize(argv);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * line.size()));
}

void BM_SplitDirect(benchmark::State& state) {
  split_line(state, "cc -c -O2 -Wall -DNAME=value -Iinclude -o build/obj/module.o src/module.c");
}
BENCHMARK(BM_SplitDirect);

void BM_SplitShell(benchmark::State& state) {
  split_line(state, "cc -c -O2 -Wall -Iinclude src/module.c 2>&1 | tee build/log/module.txt");
}
BENCHMARK(BM_SplitShell);

// What the job runner pays per line before starting it: $(SHELL) and $(IFS)
// expanded, the line split, the rest of a two-line text found.
void BM_BuildCommandArgv(benchmark::State& state) {
  reset_variables();
  set_variable("SHELL", "/bin/sh", origin_default, false);
  const std::string line = "cc -c -O2 -Wall -Iinclude -o build/obj/module.o src/module.c\nnext";
  for (auto _ : state) {
    std::size_t rest = 0;
    std::optional<argument_vector> argv = build_command_argv(line, &rest, nullptr);
    benchmark::DoNotOptimize(argv);
  }
}
BENCHMARK(BM_BuildCommandArgv);

void start_and_reap(benchmark::State& state, const argument_vector& argv) {
  for (auto _ : state) {
    pid_t pid = spawn_program(argv, nullptr);
    if (pid < 0) {
      state.SkipWithError("could not start the program");
      return;
    }
    int status = 0;
    platform().wait_for_child(&status, true);
  }
}

void BM_StartDirect(benchmark::State& state) { start_and_reap(state, {"true"}); }
BENCHMARK(BM_StartDirect)->Unit(benchmark::kMicrosecond);

void BM_StartThroughShell(benchmark::State& state) {
  start_and_reap(state, {"/bin/sh", "-c", "true x"});
}
BENCHMARK(BM_StartThroughShell)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
