#!/bin/sh
# Times the program on a generated project laid out as real ones are: D
# directories of 100 C sources, objects made by a suffix rule (.c.o) with a
# stand-in compiler that only writes the object, and a dependency file,
# included by the makefile, that gives every object its source, its
# directory's header and one header shared by all. Two layouts: "flat" (one
# makefile for the whole tree) and "recursive" (a top makefile running
# $(MAKE) -C in each directory, each with its own makefile and dependency
# file). For each it times a full build at -j 8, a no-op run, and a rebuild
# after one directory's header moves forward (100 objects and the link).
#
# Usage: bench/project_rebuild.sh [MAKE] [D ...]
#   MAKE  the program to time (default: build/default/make)
#   D     numbers of directories (default: 100 1000, that is 10,000 and 100,000 sources)
# RUNS (environment) sets hyperfine's run count (default 3).
set -eu

here=$(cd "$(dirname "$0")/.." && pwd)
. "$here/bench/lib.sh"
start_timing "${1:-}"
[ $# -gt 0 ] && shift
sizes=${*:-100 1000}

# The stand-in compiler: writes its second argument.
make_compiler() {
  printf '#!/bin/sh\n: > "$2"\n' > "$1/fakecc"
  chmod +x "$1/fakecc"
}

# generate LAYOUT D DIR: the sources, headers, makefiles and dependency files.
generate() {
  layout=$1
  d=$2
  dir=$3
  mkdir -p "$dir/inc"
  : > "$dir/inc/config.h"
  make_compiler "$dir"
  awk -v D="$d" -v layout="$layout" -v top="$dir" 'BEGIN {
    for (k = 0; k < D; k++) {
      sub_dir = top "/d" k
      system("mkdir -p " sub_dir)
      printf "" > (sub_dir "/common.h"); close(sub_dir "/common.h")
      for (i = 0; i < 100; i++) {
        printf "" > (sub_dir "/f" i ".c"); close(sub_dir "/f" i ".c")
      }
    }
    mk = top "/Makefile"
    if (layout == "flat") {
      print "CC = ./fakecc\n.SUFFIXES:\n.SUFFIXES: .c .o\n.c.o:\n\t@$(CC) $< $@" > mk
      printf "OBJS =" > mk
      for (k = 0; k < D; k++) for (i = 0; i < 100; i++) printf " d%d/f%d.o", k, i > mk
      print "\nprog: $(OBJS)\n\t@echo linked > $@\ninclude deps.mk" > mk
      dep = top "/deps.mk"
      for (k = 0; k < D; k++) for (i = 0; i < 100; i++)
        printf "d%d/f%d.o: d%d/f%d.c d%d/common.h inc/config.h\n", k, i, k, i, k > dep
    } else {
      printf "SUBDIRS =" > mk
      for (k = 0; k < D; k++) printf " d%d", k > mk
      print "\nall:\n\t@for d in $(SUBDIRS); do $(MAKE) -s -C $$d || exit 1; done" > mk
      for (k = 0; k < D; k++) {
        submk = top "/d" k "/Makefile"
        print "CC = ../fakecc\n.SUFFIXES:\n.SUFFIXES: .c .o\n.c.o:\n\t@$(CC) $< $@" > submk
        printf "OBJS =" > submk
        for (i = 0; i < 100; i++) printf " f%d.o", i > submk
        print "\nlib.a: $(OBJS)\n\t@echo archived > $@\ninclude deps.mk" > submk
        close(submk)
        dep = top "/d" k "/deps.mk"
        for (i = 0; i < 100; i++) printf "f%d.o: f%d.c common.h ../inc/config.h\n", i, i > dep
        close(dep)
      }
    }
  }'
  find "$dir" -type f -exec touch -d '-1 hour' {} +
}

for layout in flat recursive; do
  for d in $sizes; do
    dir=$work/$layout$d
    generate "$layout" "$d" "$dir"
    n=$((d * 100))
    echo "== $layout, $n sources"
    cd "$dir"
    hyperfine --runs 1 --export-json "$work/full.json" \
      "$make_program -j 8 >/dev/null" 2>&1 | grep -E 'Time|Range' || true
    hyperfine --runs "$runs" --warmup 1 --export-json "$work/noop.json" \
      "$make_program -s >/dev/null" 2>&1 | grep -E 'Time|Range' || true
    hyperfine --runs "$runs" --export-json "$work/one.json" \
      --prepare "touch -d '-30 minutes' d0/*.o \$(ls prog d0/lib.a 2>/dev/null); touch d0/common.h" \
      "$make_program -s -j 8 >/dev/null" 2>&1 | grep -E 'Time|Range' || true
    for name in full noop one; do
      case $name in
        full) what="full build -j 8" ;;
        noop) what="no-op run" ;;
        one) what="one header moved forward -j 8" ;;
      esac
      mean=$(mean_seconds "$work/$name.json")
      printf '  %-32s %8.3f s  %8s us per source\n' "$what" "$mean" "$(per_target_us "$mean" "$n")"
    done
    cd "$work"
    rm -rf "$dir"
  done
done
