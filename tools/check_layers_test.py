#!/usr/bin/env python3
"""Tests of tools/check_layers on small fixture trees."""

import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), "check_layers")


def make_tree(root, files):
    for name, text in files.items():
        path = os.path.join(root, "src", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def run_check(root):
    result = subprocess.run([sys.executable, CHECK, os.path.join(root, "src")],
                            capture_output=True, text=True, check=False)
    return result.returncode, result.stdout


class CheckLayersTest(unittest.TestCase):
    def check(self, files):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, files)
            return run_check(root)

    def test_includes_that_point_down_or_sideways_pass(self):
        status, out = self.check({
            "platform/platform.h": "#pragma once\n",
            "support/text.h": '#include "platform/platform.h"\n',
            "targets/file.h": '#include "variables/variable.h"\n#include <string>\n',
            "variables/variable.h": '#include "targets/file.h"\n',
            "driver/driver.cc": '#include "driver/driver.h"\n#include "update/remake.h"\n',
        })
        self.assertEqual((status, out), (0, ""))

    def test_an_include_pointing_up_fails_with_its_file_and_line(self):
        status, out = self.check({
            "support/text.cc": '// text\n#include "support/text.h"\n#include "driver/driver.h"\n',
            "reader/read.cc": '#include "execution/job.h"\n',
        })
        self.assertEqual(status, 1)
        self.assertEqual(out, (
            'src/reader/read.cc:1: reader includes "execution/job.h" from the higher layer execution\n'
            'src/support/text.cc:3: support includes "driver/driver.h" from the higher layer driver\n'))

    def test_tests_may_include_any_layer(self):
        status, out = self.check({
            "support/text_test.cc": '#include "driver/run_state_test.h"\n',
            "targets/disk_for_tests.h": '#include "driver/driver.h"\n',
        })
        self.assertEqual((status, out), (0, ""))

    def test_folders_and_includes_outside_the_layers_fail(self):
        status, out = self.check({
            "extra/thing.cc": "\n",
            "support/text.cc": '#include "gadgets/gadget.h"\n',
        })
        self.assertEqual(status, 1)
        self.assertEqual(out, (
            "src/extra/thing.cc: folder `extra' is not a known layer\n"
            'src/support/text.cc:1: includes "gadgets/gadget.h" from outside the layers\n'))


if __name__ == "__main__":
    unittest.main()
