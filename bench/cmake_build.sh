#!/bin/sh
# Times a CMake "Unix Makefiles" build of a small generated C project against
# the same project generated for Ninja, both at -j 8, in one run. The project
# has two static libraries and a program that links both (LIB_SOURCES sources
# in each library, PROGRAM_SOURCES and a main in the program). The makefiles
# are generated with CMAKE_MAKE_PROGRAM set to the program timed here, so no
# other make runs, not even in CMake's own compiler checks:
# CMake's makefiles run the real work in sub-makes
# ($(MAKE) -f CMakeFiles/Makefile2 all, then one per target), which share the
# job slots of the top run. Each build starts from clean (the build tree's
# own clean target); the table gives both means and their ratio.
#
# Usage: bench/cmake_build.sh [MAKE]
#   MAKE  the program to time (default: build/default/make)
# Environment: RUNS sets hyperfine's run count (default 3); LIB_SOURCES and
# PROGRAM_SOURCES the sizes (default 15 and 6); FUNCTIONS the functions in
# each source (default 20: about 0.2 s of compiling per source); CMAKE_OPTIONS
# further options for generating the makefiles (-DCMAKE_RULE_MESSAGES=OFF
# leaves out the cmake process that prints a line before each compile).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
start_timing "${1:-}"
command -v cmake >/dev/null && command -v ninja >/dev/null ||
  { echo "cmake and ninja are needed" >&2; exit 2; }
lib_sources=${LIB_SOURCES:-15}
program_sources=${PROGRAM_SOURCES:-6}
functions=${FUNCTIONS:-20}

# One C source: FUNCTIONS small functions with loops and branches (each adds
# about 10 ms of compiling at -O3), and a function of the source's own name
# that calls them and the function of the source before it.
write_source() {
  awk -v name="$2" -v previous="$3" -v n="$functions" 'BEGIN {
    print "#include <string.h>"
    if (previous != "") printf "int %s(int);\n", previous
    printf "static int table[64];\n"
    for (k = 1; k <= n; k++) {
      printf "static int step%d(int x, const char *s) {\n  int a[16];\n  memset(a, 0, sizeof a);\n", k
      printf "  for (int i = 0; s[i]; ++i) {\n    switch ((s[i] + x) %% 7) {\n"
      printf "    case 0: a[i %% 16] += x; break;\n    case 1: a[(i * 3) %% 16] ^= i; break;\n"
      printf "    case 2: x = x * %d + a[i %% 16]; break;\n    case 3: a[i %% 16] -= table[i %% 64]; break;\n", k
      printf "    default: x += a[x & 15];\n    }\n  }\n"
      printf "  for (int j = 0; j < 16; ++j) x += a[j] * j;\n  return x + %d;\n}\n", k
    }
    printf "int %s(int x) {\n", name
    for (k = 1; k <= n; k++) printf "  x = step%d(x, \"%s\");\n", k, name
    if (previous != "") printf "  x += %s(x);\n", previous
    print "  return x;\n}"
  }' > "$1"
}

# Two independent libraries, alpha and beta, each a chain of calls, and the
# program, whose own chain starts with a call into beta and whose main calls
# the last of its chain and the last of alpha.
generate() {
  src=$1
  mkdir -p "$src/alpha" "$src/beta" "$src/app"
  for lib in alpha beta; do
    previous=""
    for i in $(seq 1 "$lib_sources"); do
      write_source "$src/$lib/${lib}_$i.c" "${lib}_$i" "$previous"
      previous=${lib}_$i
    done
    echo "add_library($lib STATIC $(cd "$src/$lib" && ls ./*.c | tr '\n' ' '))" > "$src/$lib/CMakeLists.txt"
  done
  for i in $(seq 1 "$program_sources"); do
    write_source "$src/app/app_$i.c" "app_$i" "$previous"
    previous=app_$i
  done
  printf 'int %s(int);\nint alpha_%s(int);\nint main(void) { return %s(1) + alpha_%s(2) == 42; }\n' \
    "$previous" "$lib_sources" "$previous" "$lib_sources" > "$src/app/main.c"
  echo "add_executable(app $(cd "$src/app" && ls ./*.c | tr '\n' ' '))" > "$src/app/CMakeLists.txt"
  echo "target_link_libraries(app alpha beta)" >> "$src/app/CMakeLists.txt"
  printf '%s\n' "cmake_minimum_required(VERSION 3.16)" "project(generated C)" \
    "add_subdirectory(alpha)" "add_subdirectory(beta)" "add_subdirectory(app)" > "$src/CMakeLists.txt"
}

# Mean seconds of RUNS builds, each after PREPARE.
measure() {
  prepare=$1
  command=$2
  hyperfine --style none --runs "$runs" --prepare "$prepare" --export-json "$work/result.json" \
    "$command" > /dev/null
  mean_seconds "$work/result.json"
}

generate "$work/src"
cmake -S "$work/src" -B "$work/make" -G "Unix Makefiles" -DCMAKE_MAKE_PROGRAM="$make_program" \
  -DCMAKE_BUILD_TYPE=Release ${CMAKE_OPTIONS:-} > /dev/null
cmake -S "$work/src" -B "$work/ninja" -G Ninja -DCMAKE_BUILD_TYPE=Release > /dev/null
# A first build of each checks that it works at all and settles CMake's
# dependency files.
"$make_program" -s -C "$work/make" -j 8 > /dev/null
ninja -C "$work/ninja" -j 8 > /dev/null
[ -x "$work/make/app/app" ] && [ -x "$work/ninja/app/app" ] || { echo "a build did not make the program" >&2; exit 1; }

made=$(measure "$make_program -s -C $work/make clean" "$make_program -s -C $work/make -j 8")
ninja_time=$(measure "ninja -C $work/ninja -t clean" "ninja -C $work/ninja -j 8")
sources=$((2 * lib_sources + program_sources + 1))
echo "# $make_program; $sources C sources ($functions functions each) in two libraries and a program, -j 8"
printf "%12s %12s %12s\n" make ninja make/ninja
printf "%12.3f %12.3f %12s\n" "$made" "$ninja_time" \
  "$(awk -v a="$made" -v b="$ninja_time" 'BEGIN { printf "%.2f", a / b }')"
