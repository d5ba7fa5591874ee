#!/usr/bin/env python3
"""Writes the seed corpus of the fuzzing target: every makefile that a scenario
of tests/*.scn gives the program (its "--- file" blocks named like makefiles,
and its "--- stdin" blocks), each once, into fuzz/corpus under a name made
from its content.

Usage: fuzz/extract_seeds.py [CORPUS_DIR]
"""

import hashlib
import os
import sys

here = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(here, "..", "tests"))
import run_scenarios  # noqa: E402


def is_makefile_block(kind, args):
    if kind == "stdin":
        return True
    if kind != "file" or not args:
        return False
    name = os.path.basename(args[0])
    return name in ("Makefile", "makefile", "QUBmakefile") or name.endswith(".mk")


def main():
    corpus = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "corpus")
    os.makedirs(corpus, exist_ok=True)
    tests = os.path.join(here, "..", "tests")
    written = 0
    for scenario in sorted(os.listdir(tests)):
        if not scenario.endswith(".scn"):
            continue
        for case in run_scenarios.parse_file(os.path.join(tests, scenario)):
            for kind, args, text in case.blocks:
                if not is_makefile_block(kind, args) or not text.strip():
                    continue
                data = text.encode()
                name = hashlib.sha1(data).hexdigest()[:16]
                path = os.path.join(corpus, name)
                if not os.path.exists(path):
                    with open(path, "wb") as out:
                        out.write(data)
                    written += 1
    print(f"{written} seeds written to {corpus}")


if __name__ == "__main__":
    main()
