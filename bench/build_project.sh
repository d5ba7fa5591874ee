#!/bin/sh
# Times the update engine and the job runner on generated projects of N
# targets, each made by `touch $@`: "wide", N independent targets that are
# all dependencies of one goal, and "chain", N targets each depending on the
# next, N levels deep (nothing can run side by side, so -j 8 shows what the
# engine costs while it waits). For each it times a full build at -j 1 and
# -j 8 and a no-op run with hyperfine, and prints the time per target. Wall-clock figures follow the
# machine's load; when perf is installed the program's own CPU time per
# target at -j 8 (children excluded) is printed too, which shows the cost of
# the engine and the runner alone.
#
# Usage: bench/build_project.sh [MAKE] [N ...]
#   MAKE  the program to time (default: build/default/make)
#   N     sizes of the wide project (default: 2000 10000 100000)
# Environment: RUNS sets hyperfine's run count (default 3); CHAIN_SIZES the
# sizes of the chain (default: 2000 10000; empty for none).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
start_timing "${1:-}"
[ $# -gt 0 ] && shift
sizes=${*:-2000 10000 100000}
chain_sizes=${CHAIN_SIZES-2000 10000}

# The wide makefile: a variable with every target name, the goal depending
# on all of them, and one rule whose command touches the target.
generate_wide() {
  n=$1
  dir=$2
  mkdir -p "$dir"
  awk -v n="$n" 'BEGIN {
    printf "TARGETS :="
    for (i = 1; i <= n; i++) printf " out/t%d", i
    printf "\nall: $(TARGETS)\n$(TARGETS):\n\ttouch $@\n"
  }' > "$dir/Makefile"
}

# The chain makefile: out/t1 (the goal) depends on out/t2, and so on down to
# out/tN, which depends on nothing.
generate_chain() {
  n=$1
  dir=$2
  mkdir -p "$dir"
  awk -v n="$n" 'BEGIN {
    for (i = 1; i < n; i++) printf "out/t%d: out/t%d\n\ttouch $@\n", i, i + 1
    printf "out/t%d:\n\ttouch $@\n", n
  }' > "$dir/Makefile"
}

# Mean seconds of one hyperfine measurement.
measure() {
  dir=$1
  prepare=$2
  shift 2
  hyperfine --style none --runs "$runs" --prepare "$prepare" --export-json "$work/result.json" \
    "cd $dir && $*" > /dev/null
  mean_seconds "$work/result.json"
}

# The program's own CPU milliseconds for one -j 8 build (children excluded),
# or "-" without perf.
own_cpu_ms() {
  dir=$1
  if ! command -v perf >/dev/null; then echo -; return; fi
  rm -rf "$dir/out" && mkdir "$dir/out"
  perf stat -i -x, -e task-clock -o "$work/perf.txt" "$make_program" -s -j 8 -C "$dir" >/dev/null 2>&1 ||
    { echo -; return; }
  awk -F, '/task-clock/ { print $1 }' "$work/perf.txt"
}

# One row of the table for the project of shape $1 and size $2.
time_project() {
  shape=$1
  n=$2
  dir=$work/$shape$n
  "generate_$shape" "$n" "$dir"
  fresh="rm -rf $dir/out && mkdir $dir/out"
  serial=$(measure "$dir" "$fresh" "$make_program -s -j 1")
  parallel=$(measure "$dir" "$fresh" "$make_program -s -j 8")
  "$make_program" -s -C "$dir" >/dev/null
  noop=$(measure "$dir" "true" "$make_program -s")
  cpu=$(own_cpu_ms "$dir")
  if [ "$cpu" = - ]; then
    cpu_us=-
  else
    cpu_us=$(per_target_us "$(awk -v ms="$cpu" 'BEGIN { print ms / 1000 }')" "$n" 1)
  fi
  printf '%6s %8d %12.3f %12.3f %12.3f %14s %14s %14s %16s\n' "$shape" "$n" "$serial" "$parallel" "$noop" \
    "$(per_target_us "$serial" "$n" 1)" "$(per_target_us "$parallel" "$n" 1)" \
    "$(per_target_us "$noop" "$n" 1)" "$cpu_us"
}

printf '%6s %8s %12s %12s %12s %14s %14s %14s %16s\n' shape N "-j1 s" "-j8 s" "no-op s" "-j1 us/tgt" "-j8 us/tgt" "no-op us/tgt" "own CPU us/tgt"
for n in $sizes; do time_project wide "$n"; done
for n in $chain_sizes; do time_project chain "$n"; done
