#!/bin/sh
# Times no-op runs of generated projects whose objects carry target or
# pattern variables, to show that they cost time linear in the number of
# targets: "target" gives every object a variable of its own
# ("src/dK/fI.o: CFLAGS += -DI"), "pattern" gives them all one through a
# pattern variable ("%.o: CFLAGS += -O1") besides a target-variable line
# naming every object at once, and "plain" is the same project without
# either. Prints the time per target for each case and size, and the ratio
# of the per-target time at the largest size to that at the smallest.
#
# Usage: bench/target_variables_noop.sh [MAKE] [N ...]
#   MAKE  the program to time (default: build/default/make)
#   N     numbers of objects (default: 10000 100000)
# RUNS (environment) sets hyperfine's run count (default 3).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
start_timing "${1:-}"
[ $# -gt 0 ] && shift
sizes=${*:-10000 100000}

# N objects with explicit rules, 100 to a directory, each dated after its
# source, so the run has nothing to do.
generate() {
  kind=$1
  n=$2
  dir=$3
  mkdir -p "$dir"
  awk -v n="$n" -v dir="$dir" -v kind="$kind" 'BEGIN {
    mk = dir "/Makefile"
    print "CFLAGS = -O2\nprog: $(OBJECTS)\n\t@echo linking" > mk
    if (kind == "pattern") print "%.o: CFLAGS += -O1" > mk
    for (i = 0; i < n; i++) {
      o = "src/d" int(i / 100) "/f" i
      printf "OBJECTS += %s.o\n%s.o: %s.c\n\t$(CC) $(CFLAGS) -c $< -o $@\n", o, o, o > mk
      if (kind == "target") printf "%s.o: CFLAGS += -D%d\n", o, i > mk
      print o > (dir "/names")
    }
    if (kind == "pattern") print "$(OBJECTS): LOCAL = yes" > mk
    for (d = 0; d * 100 < n; d++) print "src/d" d > (dir "/dirs")
  }'
  make_up_to_date_tree "$dir"
}

for kind in plain target pattern; do
  first=""
  for n in $sizes; do
    dir=$work/$kind$n
    generate "$kind" "$n" "$dir"
    (cd "$dir" && "$make_program" >/dev/null)  # must say nothing to do
    json=$work/$kind$n.json
    hyperfine --runs "$runs" --warmup 1 --export-json "$json" --command-name "$kind $n" \
      "cd $dir && $make_program" >/dev/null
    mean=$(mean_seconds "$json")
    us=$(per_target_us "$mean" "$n")
    [ -n "$first" ] || first=$us
    printf '%s, %d objects: no-op run %.3f s, %s us per target (%s of the first size)\n' \
      "$kind" "$n" "$mean" "$us" "$(awk -v a="$us" -v b="$first" 'BEGIN { printf "%.2f", a / b }')"
    rm -rf "$dir"
  done
done
