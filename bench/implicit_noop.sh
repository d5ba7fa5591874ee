#!/bin/sh
# Times a no-op run of a generated project whose objects are made by a
# pattern rule from C sources spread over many directories, with the
# built-in rules on, so that every object and every source goes through the
# implicit rule search. Prints the time per target for each size.
#
# Usage: bench/implicit_noop.sh [MAKE] [N ...]
#   MAKE  the program to time (default: build/default/make)
#   N     numbers of objects (default: 10000 100000)
# RUNS (environment) sets hyperfine's run count (default 3).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
start_timing "${1:-}"
[ $# -gt 0 ] && shift
sizes=${*:-10000 100000}

# N objects in directories of 100 sources each: src/dK/fI.c and src/dK/fI.o,
# every object dated after its source, so the run has nothing to do.
generate() {
  n=$1
  dir=$2
  mkdir -p "$dir"
  awk -v n="$n" -v dir="$dir" 'BEGIN {
    printf "OBJECTS :=" > (dir "/Makefile")
    for (i = 0; i < n; i++) printf " src/d%d/f%d.o", int(i / 100), i > (dir "/Makefile")
    printf "\nprog: $(OBJECTS)\n\t@echo linking\n%%.o: %%.c\n\t$(CC) -c $< -o $@\n" > (dir "/Makefile")
    for (d = 0; d * 100 < n; d++) print "src/d" d > (dir "/dirs")
    for (i = 0; i < n; i++) print "src/d" int(i / 100) "/f" i > (dir "/names")
  }'
  make_up_to_date_tree "$dir"
}

for n in $sizes; do
  dir=$work/p$n
  generate "$n" "$dir"
  (cd "$dir" && "$make_program" >/dev/null)  # must say nothing to do
  json=$work/noop$n.json
  hyperfine --runs "$runs" --warmup 1 --export-json "$json" --command-name "no-op $n" \
    "cd $dir && $make_program" >/dev/null
  mean=$(mean_seconds "$json")
  printf '%d objects: no-op run %.3f s, %s us per target\n' "$n" "$mean" "$(per_target_us "$mean" "$n")"
  rm -rf "$dir"
done
