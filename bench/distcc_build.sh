#!/usr/bin/env bash
# Distributed compiles with distcc under -j. Starts two distccd daemons on
# ports of 127.0.0.1 that accept only 127.0.0.1, generates a C project of a few
# dozen sources, builds it with
#     make -j8 CC="distcc cc"      (DISTCC_HOSTS naming both daemons)
# and checks that the build succeeds and the program runs, that each daemon
# compiled something (from its log), and that a second run then does nothing.
# With --recursive the sources lie in sub-directories, each built by a sub-make
# ($(MAKE) -C dir) that runs its compiles within the top run's -j.
#
# Usage: bench/distcc_build.sh [--recursive] [MAKE] [SOURCES]
#   MAKE     the program (default: build/default/make)
#   SOURCES  number of generated sources (default 48)
# Needs distcc (tools/install-deps installs it); .ci/run runs both layouts.
# Prints what it checked, then a count of the checks passed and failed, and
# exits with 1 when a check fails.
set -euo pipefail

here=$(cd "$(dirname "$0")/.." && pwd)
layout=flat
if [ "${1:-}" = --recursive ]; then layout=recursive; shift; fi
make_program=${1:-$here/build/default/make}
case $make_program in /*) ;; *) make_program=$(pwd)/$make_program ;; esac
sources=${2:-48}
[ -x "$make_program" ] || { echo "no program: $make_program" >&2; exit 2; }
for tool in distcc distccd; do
  command -v $tool >/dev/null || { echo "$tool is needed: tools/install-deps" >&2; exit 2; }
done

work=$(mktemp -d)
daemons=()
stop_daemons() {
  for pid in "${daemons[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${daemons[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap stop_daemons EXIT

# A port of 127.0.0.1 that nothing listens on now.
free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

# start_daemon NAME: a distccd in the foreground of a background job, for
# 127.0.0.1 only, logging each job to $work/NAME.log (through its standard
# error, which this shell opens: run by root, the daemon changes to an
# unprivileged user that could not open the file itself); sets port.
start_daemon() {
  port=$(free_port)
  distccd --daemon --no-detach --listen 127.0.0.1 --allow 127.0.0.1 --port "$port" \
          --jobs 4 --log-level info --log-stderr 2> "$work/$1.log" &
  daemons+=($!)
  for _ in $(seq 50); do
    python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 1)' "$port" \
      2>/dev/null && return
    sleep 0.1
  done
  echo "distccd $1 did not start" >&2; exit 1
}

# write_sources DIR FIRST LAST: sources f<FIRST>.c ... f<LAST>.c in DIR, each
# a function that the program's main calls.
write_sources() {
  local i
  for ((i = $2; i <= $3; i++)); do
    printf '#include "common.h"\nint f%d(int x) { return x * %d + COMMON; }\n' $i $i > "$1/f$i.c"
  done
}

generate() {
  local project=$work/project i
  mkdir -p "$project"
  printf '#define COMMON 1\n' > "$project/common.h"
  {
    printf '#include <stdio.h>\n'
    for ((i = 1; i <= sources; i++)); do printf 'int f%d(int);\n' $i; done
    printf 'int main(void) {\n  long sum = 0;\n'
    for ((i = 1; i <= sources; i++)); do printf '  sum += f%d(%d);\n' $i $i; done
    printf '  printf("%%ld\\n", sum);\n  return 0;\n}\n'
  } > "$project/main.c"
  if [ $layout = flat ]; then
    write_sources "$project" 1 "$sources"
    {
      printf 'OBJECTS = main.o'
      for ((i = 1; i <= sources; i++)); do printf ' f%d.o' $i; done
      printf '\n\nprog: $(OBJECTS)\n\t$(CC) -o $@ $(OBJECTS)\n\n$(OBJECTS): common.h\n'
    } > "$project/Makefile"
  else
    local dirs=4 d per=$(((sources + 3) / 4)) first last
    for ((d = 1; d <= dirs; d++)); do
      first=$(((d - 1) * per + 1)); last=$((d * per > sources ? sources : d * per))
      mkdir -p "$project/d$d"
      write_sources "$project/d$d" $first $last
      {
        printf 'CPPFLAGS = -I..\nARFLAGS = rcU\nOBJECTS ='
        for ((i = first; i <= last; i++)); do printf ' f%d.o' $i; done
        printf '\n\nlibd%d.a: $(OBJECTS)\n\t$(AR) $(ARFLAGS) $@ $(OBJECTS)\n\n$(OBJECTS): ../common.h\n' $d
      } > "$project/d$d/Makefile"
    done
    {
      printf 'LIBS ='
      for ((d = 1; d <= dirs; d++)); do printf ' d%d/libd%d.a' $d $d; done
      printf '\n\nprog: main.o $(LIBS)\n\t$(CC) -o $@ main.o $(LIBS)\n\n'
      printf '$(LIBS): always\n\t$(MAKE) -C $(@D)\n\nmain.o: common.h\n\n.PHONY: always\n'
    } > "$project/Makefile"
  fi
}

# compiles NAME: the number of compiles the daemon NAME logged as done.
compiles() { grep -c 'COMPILE_OK' "$work/$1.log" || true; }

failed=0 passes=0 failures=0
check() {  # check DESCRIPTION COMMAND...: runs the command, reports the outcome
  local what=$1; shift
  if "$@"; then
    echo "ok    $what"; passes=$((passes + 1))
  else
    echo "FAIL  $what"; failed=1; failures=$((failures + 1))
  fi
}

start_daemon first; first_port=$port
start_daemon second; second_port=$port
generate
export DISTCC_HOSTS="127.0.0.1:$first_port/4 127.0.0.1:$second_port/4"
export DISTCC_DIR=$work/distcc-state DISTCC_FALLBACK=0 DISTCC_SKIP_LOCAL_RETRY=1
mkdir "$DISTCC_DIR"
cd "$work/project"

echo "$layout project of $sources sources, daemons on ports $first_port and $second_port"
start=$(date +%s.%N)
run_make() { "$make_program" -j8 CC="distcc cc" > "$1" 2>&1; }  # run_make OUTPUT_FILE
check "the build succeeds: make -j8 CC=\"distcc cc\"" run_make "$work/build.out"
end=$(date +%s.%N)
awk -v s="$start" -v e="$end" 'BEGIN { printf "      build time %.2f s\n", e - s }'
expected=0
for ((i = 1; i <= sources; i++)); do expected=$((expected + i * i + 1)); done
check "the program runs and prints $expected" test "$(./prog 2>&1)" = "$expected"
first_count=$(compiles first); second_count=$(compiles second)
echo "      compiles: $first_count on the first daemon, $second_count on the second"
check "the first daemon compiled something" test "$first_count" -gt 0
check "the second daemon compiled something" test "$second_count" -gt 0
check "every source was compiled by a daemon" test $((first_count + second_count)) -eq $((sources + 1))

run_make "$work/noop.out" || true
if [ $layout = flat ]; then
  check "a second run does nothing" grep -qx "make: \`prog' is up to date." "$work/noop.out"
  check "  and prints nothing else" test "$(wc -l < "$work/noop.out")" -eq 1
else
  check "a second run compiles, archives and links nothing" \
    test -z "$(grep -E 'distcc cc|^ar ' "$work/noop.out")"
fi
check "  and sends no job to the daemons" \
  test "$(compiles first) $(compiles second)" = "$first_count $second_count"
if [ $failed -ne 0 ]; then
  echo "--- build output"; cat "$work/build.out"; echo "--- second run"; cat "$work/noop.out"
fi
echo "distcc: $passes passed, $failures failed"
exit $failed
