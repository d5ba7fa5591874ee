#!/usr/bin/env python3
"""Runs the cases of scenario files against the built program.

A scenario file holds many cases. Each case starts with a line "=== name" and
consists of blocks, each introduced by a line "--- kind [arguments]":

  --- file PATH [mtime=-N|mtime=@T] [noeol]   a file to create before the run
  --- mkdir PATH                              a directory to create
  --- env                                     NAME=value lines added to the environment
  --- needs                                   a /bin/sh script run first; when it fails,
                                              the case is skipped, its output saying why
  --- run                                     the /bin/sh script to run
  --- stdin                                   text given on standard input
  --- stdout / --- stderr                     expected output, compared exactly
  --- stdout-has / --- stderr-has             text that must appear, contiguous
  --- status                                  expected exit status (default 0)
  --- exists / --- absent                     paths, one a line
  --- content PATH                            expected content of a file afterwards

Block contents are the lines up to the next "--- " or "===" line, each ending
with a newline. Absent stdout/stderr blocks mean the stream must be empty.
"{TMP}" stands for the case's directory, "{MAKE}" for the program's path and
"{SRC}" for the source tree this runner belongs to (its parent directory).
Every case runs in a fresh temporary directory with a minimal environment whose
first PATH entry holds "make", a link to the program under test.
"""

import argparse
import difflib
import os
import shutil
import subprocess
import sys
import tempfile
import time


class Case:
    def __init__(self, name, line):
        self.name = name
        self.line = line
        self.blocks = []  # (kind, args, text)

    def add(self, kind, args, lines, noeol=False):
        text = "".join(line + "\n" for line in lines)
        if noeol and text.endswith("\n"):
            text = text[:-1]
        self.blocks.append((kind, args, text))

    def find(self, kind):
        return [b for b in self.blocks if b[0] == kind]


def parse_file(path):
    cases = []
    with open(path, encoding="utf-8", newline="\n") as f:
        raw = f.read().split("\n")
    if raw and raw[-1] == "":
        raw.pop()
    case = None
    kind = None
    args = []
    lines = []

    def close_block():
        if case is not None and kind is not None:
            case.add(kind, args, lines, noeol="noeol" in args)

    for number, line in enumerate(raw, 1):
        if line.startswith("==="):
            close_block()
            kind, args, lines = None, [], []
            case = Case(line[3:].strip(), number)
            cases.append(case)
        elif line.startswith("--- ") and case is not None:
            close_block()
            words = line[4:].split()
            kind, args, lines = words[0], words[1:], []
        elif kind is not None:
            lines.append(line)
    close_block()
    return cases


SOURCE_DIR = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))


def substitute(text, tmp, make):
    return text.replace("{TMP}", tmp).replace("{MAKE}", make).replace("{SRC}", SOURCE_DIR)


def set_mtime(path, when, now):
    if when.startswith("@"):
        t = float(when[1:])
    else:
        t = now + float(when)
    os.utime(path, (t, t))


def diff(expected, actual, label):
    lines = difflib.unified_diff(
        expected.splitlines(keepends=True), actual.splitlines(keepends=True),
        fromfile="expected " + label, tofile="actual " + label)
    return "".join(l if l.endswith("\n") else l + "\\ (no newline)\n" for l in lines)


class Skipped(str):
    """What run_case returns for a case whose needs are not met: the reason."""


def run_case(case, make, keep):
    base = tempfile.mkdtemp(prefix="mkscn-")
    work = os.path.join(base, "work")
    bindir = os.path.join(base, "bin")
    os.mkdir(work)
    os.mkdir(bindir)
    os.symlink(make, os.path.join(bindir, "make"))
    failures = []
    try:
        now = time.time()
        times = []
        for kind, args, text in case.blocks:
            if kind == "mkdir":
                os.makedirs(os.path.join(work, args[0]), exist_ok=True)
            elif kind == "file":
                path = os.path.join(work, args[0])
                os.makedirs(os.path.dirname(path), exist_ok=True)
                with open(path, "w", encoding="utf-8", newline="\n") as f:
                    f.write(substitute(text, work, make))
                for a in args[1:]:
                    if a.startswith("mtime="):
                        times.append((path, a[len("mtime="):]))
        for path, when in times:
            set_mtime(path, when, now)

        env = {"PATH": bindir + ":/usr/bin:/bin"}
        for kind, args, text in case.find("env"):
            for line in text.splitlines():
                if "=" in line:
                    name, value = line.split("=", 1)
                    env[name] = substitute(value, work, make)

        for _, _, text in case.find("needs"):
            check = subprocess.run(["/bin/sh", "-c", substitute(text, work, make)], cwd=work,
                                   env=env, stdin=subprocess.DEVNULL, capture_output=True)
            if check.returncode != 0:
                return Skipped(check.stdout.decode("utf-8", "replace").strip() or "not available")

        scripts = case.find("run")
        if not scripts:
            return ["no --- run block"]
        script = substitute(scripts[0][2], work, make)
        stdin_blocks = case.find("stdin")
        stdin = substitute(stdin_blocks[0][2], work, make) if stdin_blocks else ""
        try:
            proc = subprocess.run(["/bin/sh", "-c", script], cwd=work, env=env,
                                  input=stdin.encode(), capture_output=True, timeout=120)
        except subprocess.TimeoutExpired:
            return ["timed out after 120 seconds"]
        out = proc.stdout.decode("utf-8", "replace")
        err = proc.stderr.decode("utf-8", "replace")

        for stream, actual in (("stdout", out), ("stderr", err)):
            blocks = case.find(stream)
            expected = substitute(blocks[0][2], work, make) if blocks else ""
            if blocks or not case.find(stream + "-has"):
                if actual != expected:
                    failures.append(stream + " differs:\n" + diff(expected, actual, stream))
            for _, _, text in case.find(stream + "-has"):
                wanted = substitute(text, work, make)
                if wanted not in actual:
                    failures.append("%s lacks:\n%s--- actual %s:\n%s" % (stream, wanted, stream, actual))
        status_blocks = case.find("status")
        expected_status = int(status_blocks[0][2].strip() or 0) if status_blocks else 0
        if proc.returncode != expected_status:
            failures.append("exit status %d, expected %d" % (proc.returncode, expected_status))
        for kind, wanted in (("exists", True), ("absent", False)):
            for _, _, text in case.find(kind):
                for p in text.splitlines():
                    p = p.strip()
                    if p and os.path.lexists(os.path.join(work, p)) != wanted:
                        failures.append("%s should %s" % (p, "exist" if wanted else "not exist"))
        for _, args, text in case.find("content"):
            path = os.path.join(work, args[0])
            expected = substitute(text, work, make)
            if not os.path.exists(path):
                failures.append("%s does not exist" % args[0])
                continue
            with open(path, encoding="utf-8", errors="replace", newline="\n") as f:
                actual = f.read()
            if actual != expected:
                failures.append("content of %s differs:\n%s" % (args[0], diff(expected, actual, args[0])))
        return failures
    finally:
        if keep and failures:
            print("  (kept %s)" % base)
        else:
            shutil.rmtree(base, ignore_errors=True)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--make", required=True, help="path of the program under test")
    parser.add_argument("-k", dest="select", help="run only cases whose name holds this text")
    parser.add_argument("--keep", action="store_true", help="keep the directories of failed cases")
    parser.add_argument("files", nargs="+")
    options = parser.parse_args()
    make = os.path.abspath(options.make)
    total = failed = skipped = 0
    for path in options.files:
        for case in parse_file(path):
            if options.select and options.select not in case.name:
                continue
            total += 1
            failures = run_case(case, make, options.keep)
            if isinstance(failures, Skipped):
                skipped += 1
                print("skip %s: %s" % (case.name, failures))
            elif failures:
                failed += 1
                print("FAIL %s:%d: %s" % (os.path.basename(path), case.line, case.name))
                for f in failures:
                    print("  " + f.replace("\n", "\n  ").rstrip())
            else:
                print("ok   %s" % case.name)
    print("%d passed, %d failed" % (total - failed - skipped, failed)
          + (", %d skipped" % skipped if skipped else ""))
    if total == 0:
        print("no case was run")
        return 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
