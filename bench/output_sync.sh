#!/bin/sh
# Times what -O costs: a flat makefile of N targets whose command prints three
# short lines (one on standard error), built at -j 8 with the output grouped
# per target (-O), per line (-Oline) and not at all. Each grouped job writes
# to a file of its own and is printed whole afterwards, so the difference is
# that work per job. Prints one row per N with the three times and the cost
# of -O per target.
#
# Usage: bench/output_sync.sh [MAKE] [N ...]
#   MAKE  the program to time (default: build/default/make)
#   N     numbers of targets (default: 3000)
# RUNS (environment) sets hyperfine's run count (default 3).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
start_timing "${1:-}"
[ $# -gt 0 ] && shift
sizes=${*:-3000}

# Mean seconds of a build of DIR at -j 8 with the switch given (or none).
measure() {
  dir=$1
  shift
  hyperfine --style none --runs "$runs" --export-json "$work/result.json" \
    "$make_program -s -j 8 $* -C $dir > /dev/null 2>&1" > /dev/null
  mean_seconds "$work/result.json"
}

for n in $sizes; do
  dir=$work/p$n
  mkdir -p "$dir"
  awk -v n="$n" 'BEGIN {
    printf ".PHONY: all"; for (i = 0; i < n; i++) printf " t%d", i; printf "\nall:"
    for (i = 0; i < n; i++) printf " t%d", i
    printf "\n"
    for (i = 0; i < n; i++) printf "t%d:\n\t@echo $@ one; echo $@ two >&2; echo $@ three\n", i
  }' > "$dir/Makefile"
  plain=$(measure "$dir")
  target=$(measure "$dir" -O)
  line=$(measure "$dir" -Oline)
  awk -v n="$n" -v p="$plain" -v t="$target" -v l="$line" 'BEGIN {
    printf "%d targets at -j 8: none %.3f s, -O %.3f s, -Oline %.3f s; -O costs %.1f us per target\n",
      n, p, t, l, (t - p) / n * 1e6 }'
  rm -rf "$dir"
done
