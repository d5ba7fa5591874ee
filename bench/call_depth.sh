#!/bin/sh
# Times a recursive $(call) whose body refers to many global variables, to
# show that a lookup does not cost more the deeper the calls nest: each level
# refers to REFS (default 50) globals and calls itself one level deeper, as
# far as the depth given. The time per level is the run's time less that of
# the same makefile without the call (reading the chain of level numbers),
# divided by the depth; it must stay flat from the smallest depth to the
# largest. Prints it for each depth and its ratio to the first.
#
# Usage: bench/call_depth.sh [MAKE] [DEPTH ...]
#   MAKE   the program to time (default: build/default/make)
#   DEPTH  nesting depths (default: 1000 4000 10000; the limit is 10,000)
# RUNS (environment) sets hyperfine's run count (default 3); REFS the number
# of global references per level.
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
start_timing "${1:-}"
[ $# -gt 0 ] && shift
depths=${*:-1000 4000 10000}
refs=${REFS:-50}

# The makefile of one depth: globals G1..G<refs>, "next.K = K+1" up to the
# depth, and "down", which refers to every global and calls itself with the
# next level until there is none. With "call" set, the result is assigned
# once; without, nothing is expanded.
generate() {
  depth=$1
  with_call=$2
  awk -v depth="$depth" -v refs="$refs" -v with_call="$with_call" 'BEGIN {
    for (g = 1; g <= refs; g++) printf "G%d := g\n", g
    for (k = 1; k < depth; k++) printf "next.%d := %d\n", k, k + 1
    printf "down ="
    for (g = 1; g <= refs; g++) printf " $(G%d)", g
    print " $(if $(next.$(1)),$(call down,$(next.$(1))))"
    if (with_call) print "result := $(call down,1)"
    print "all: ; @:"
  }'
}

time_makefile() {
  json=$work/time.json
  hyperfine --runs "$runs" --warmup 1 --shell=none --export-json "$json" \
    "$make_program -s -f $1" >/dev/null
  mean_seconds "$json"
}

first=""
for depth in $depths; do
  generate "$depth" 1 > "$work/call.mk"
  generate "$depth" 0 > "$work/plain.mk"
  "$make_program" -s -f "$work/call.mk" >/dev/null  # must run to the end without an error
  with=$(time_makefile "$work/call.mk")
  without=$(time_makefile "$work/plain.mk")
  us=$(awk -v a="$with" -v b="$without" -v n="$depth" 'BEGIN { printf "%.3f", (a - b) / n * 1e6 }')
  [ -n "$first" ] || first=$us
  printf 'depth %d, %d references a level: %.3f s (%.3f s without the call), %s us per level (%s of the first depth)\n' \
    "$depth" "$refs" "$with" "$without" "$us" \
    "$(awk -v a="$us" -v b="$first" 'BEGIN { printf "%.2f", a / b }')"
done
