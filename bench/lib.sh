# Shared by the timing scripts under bench/ (sourced, not run): choosing the
# program to time, a scratch directory removed at exit, the mean of a
# hyperfine measurement and figures per target. Scripts set $here to the top
# of the tree before sourcing it.

# find_make_program GIVEN: sets make_program to GIVEN, or when it is empty to
# the default preset's program (build/default/make), as an absolute path;
# stops the script when there is no program or hyperfine is missing.
find_make_program() {
  make_program=${1:-$here/build/default/make}
  case $make_program in /*) ;; *) make_program=$(pwd)/$make_program ;; esac
  [ -x "$make_program" ] || { echo "no program to time: $make_program" >&2; exit 2; }
  command -v hyperfine >/dev/null ||
    { echo "hyperfine is needed (apt-get install hyperfine)" >&2; exit 2; }
}

# make_work_dir: sets work to a fresh temporary directory, removed when the
# script exits.
make_work_dir() {
  work=$(mktemp -d)
  trap 'rm -rf "$work"' EXIT
}

# mean_seconds JSON: the mean time of the first command in a file written by
# hyperfine --export-json.
mean_seconds() {
  python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["results"][0]["mean"])' "$1"
}

# start_timing GIVEN: what every script does first: the program
# to time (as find_make_program), the scratch directory $work, and $runs,
# hyperfine's run count from RUNS (default 3).
start_timing() {
  find_make_program "${1:-}"
  make_work_dir
  runs=${RUNS:-3}
}

# per_target_us SECONDS N [DIGITS]: microseconds per target, with DIGITS
# decimals (default 2).
per_target_us() {
  awk -v t="$1" -v n="$2" -v d="${3:-2}" 'BEGIN { printf "%." d "f\n", t / n * 1e6 }'
}

# make_up_to_date_tree DIR: in DIR, which holds the lists "dirs" (directories)
# and "names" (paths without suffix), makes the directories, each NAME.c and
# each NAME.o dated after it, and "prog" dated after them all, so that a
# makefile building prog from the objects has nothing to do.
make_up_to_date_tree() {
  (cd "$1" && xargs mkdir -p < dirs &&
   sed 's/$/.c/' names | xargs touch -d @1000000000 &&
   sed 's/$/.o/' names | xargs touch -d @1000000100 &&
   touch -d @1000000200 prog)
}
