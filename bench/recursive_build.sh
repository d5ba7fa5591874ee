#!/bin/sh
# Times a recursive project against the same targets in one flat makefile, at
# -j 1 and -j 8: R sub-directories, each with a makefile of M independent
# targets whose command takes a fixed time (`sleep 0.02`, then `touch $@`),
# and a top makefile that runs `$(MAKE) -C` on each; the flat makefile names
# all R x M targets by their paths. With the job slots shared by the
# sub-makes, the recursive build at -j 8 should take about as long as the flat
# one (at most 1.15 times) and far less than the recursive build at -j 1 (at
# least 5 times less). Prints one row per R with the four times and both
# ratios.
#
# Usage: bench/recursive_build.sh [MAKE] [R ...]
#   MAKE  the program to time (default: build/default/make)
#   R     numbers of sub-directories (default: 8 64)
# Environment: RUNS sets hyperfine's run count at -j 8 (default 3),
# SERIAL_RUNS at -j 1 (default 1: a serial run of R=64 takes a minute); M the
# targets per sub-directory (default 50); JOB the command (default sleep 0.02).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
start_timing "${1:-}"
[ $# -gt 0 ] && shift
counts=${*:-8 64}
per_dir=${M:-50}
job=${JOB:-sleep 0.02}
serial_runs=${SERIAL_RUNS:-1}

# generate R DIR: DIR/recursive (top makefile and R sub-directories) and
# DIR/flat (one makefile naming every target by its path).
generate() {
  r=$1
  dir=$2
  mkdir -p "$dir/recursive" "$dir/flat"
  awk -v r="$r" -v m="$per_dir" -v job="$job" -v top="$dir/recursive" -v flat="$dir/flat" 'BEGIN {
    for (d = 1; d <= r; d++) dirs = dirs " d" d
    printf ".PHONY: all%s\nall:%s\n%s:\n\t@$(MAKE) -s -C $@\n", dirs, dirs, dirs > (top "/Makefile")
    printf "TARGETS :=" > (flat "/Makefile")
    for (d = 1; d <= r; d++) {
      mk = top "/d" d "/Makefile"
      system("mkdir -p " top "/d" d " " flat "/d" d)
      names = ""
      for (t = 1; t <= m; t++) {
        names = names " t" t
        printf " d%d/t%d", d, t > (flat "/Makefile")
      }
      printf "all:%s\n%s:\n\t@%s; touch $@\n", names, names, job > mk
      close(mk)
    }
    printf "\nall: $(TARGETS)\n$(TARGETS):\n\t@%s; touch $@\n", job > (flat "/Makefile")
  }'
}

# Mean seconds of RUNS builds of DIR at -j JOBS, each from clean.
measure() {
  dir=$1
  jobs=$2
  count=$3
  hyperfine --style none --runs "$count" --prepare "rm -f $dir/d*/t*" \
    --export-json "$work/result.json" "$make_program -s -j $jobs -C $dir" > /dev/null
  mean_seconds "$work/result.json"
}

ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f\n", a / b }'; }

echo "# $make_program; $per_dir targets per directory, command: $job"
printf "%6s %10s %10s %10s %10s %14s %14s\n" R rec-j1 rec-j8 flat-j1 flat-j8 rec8/flat8 rec1/rec8
for r in $counts; do
  dir=$work/r$r
  generate "$r" "$dir"
  rec1=$(measure "$dir/recursive" 1 "$serial_runs")
  rec8=$(measure "$dir/recursive" 8 "$runs")
  flat1=$(measure "$dir/flat" 1 "$serial_runs")
  flat8=$(measure "$dir/flat" 8 "$runs")
  printf "%6s %10.3f %10.3f %10.3f %10.3f %14s %14s\n" "$r" "$rec1" "$rec8" "$flat1" "$flat8" \
    "$(ratio "$rec8" "$flat8")" "$(ratio "$rec1" "$rec8")"
done
