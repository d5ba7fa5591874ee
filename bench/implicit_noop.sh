#!/bin/sh
# Times a no-op run of a generated project whose objects are made by a
# pattern rule from C sources spread over many directories, with the
# built-in rules on, so that every object and every source goes through the
# implicit rule search. Prints the time per target for each size.
#
# Usage: bench/implicit_noop.sh [MAKE] [N ...]
#   MAKE  the program to time (default: build/release/make, else build/debug/make)
#   N     numbers of objects (default: 10000 100000)
# RUNS (environment) sets hyperfine's run count (default 3).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
make_program=${1:-}
if [ -z "$make_program" ]; then
  for candidate in "$here/build/release/make" "$here/build/debug/make"; do
    if [ -x "$candidate" ]; then make_program=$candidate; break; fi
  done
fi
[ $# -gt 0 ] && shift
sizes=${*:-10000 100000}
runs=${RUNS:-3}
case $make_program in /*) ;; *) make_program=$(pwd)/$make_program ;; esac
[ -x "$make_program" ] || { echo "no program to time: $make_program" >&2; exit 2; }
command -v hyperfine >/dev/null || { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 2; }

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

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
  (cd "$dir" && xargs mkdir -p < dirs &&
   sed 's/$/.c/' names | xargs touch -d @1000000000 &&
   sed 's/$/.o/' names | xargs touch -d @1000000100 &&
   touch -d @1000000200 prog)
}

for n in $sizes; do
  dir=$work/p$n
  generate "$n" "$dir"
  (cd "$dir" && "$make_program" >/dev/null)  # must say nothing to do
  json=$work/noop$n.json
  hyperfine --runs "$runs" --warmup 1 --export-json "$json" --command-name "no-op $n" \
    "cd $dir && $make_program" >/dev/null
  mean=$(python3 -c "import json,sys; print(json.load(open(sys.argv[1]))['results'][0]['mean'])" "$json")
  python3 -c "import sys; n=int(sys.argv[1]); t=float(sys.argv[2]); print(f'{n} objects: no-op run {t:.3f} s, {t / n * 1e6:.2f} us per target')" "$n" "$mean"
  rm -rf "$dir"
done
