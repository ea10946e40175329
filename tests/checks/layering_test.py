#!/usr/bin/env python3
"""The layering check on small trees made for the purpose: it names what breaks the rules and passes a clean tree."""
import os
import subprocess
import sys
import tempfile
import unittest

CHECK = os.path.join(os.path.dirname(os.path.abspath(__file__)), 'layering.py')

RULES = """
scan: src
include-root: src
native-home: src/port
native-scan: src
src/low:
src/mid: src/low
src/high: src/mid src/low
src/port: src/low
src/side: src/low
"""


def make_tree(root, files, rules=RULES):
    for path, text in files.items():
        full = os.path.join(root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, 'w') as f:
            f.write(text)
    with open(os.path.join(root, 'layers.txt'), 'w') as f:
        f.write(rules)


def run_check(root):
    done = subprocess.run([sys.executable, CHECK, root, os.path.join(root, 'layers.txt')],
                          capture_output=True, text=True)
    return done.returncode, done.stdout


CLEAN = {
    'src/low/a.h': '#pragma once\n#include <string>\n',
    'src/mid/b.h': '#pragma once\n#include "low/a.h"\n',
    'src/high/c.cpp': '#include "mid/b.h"\n#include "low/a.h"\n#include "generated/x.h"\n',
    'src/port/p.cpp': '#include <gtk/gtk.h>\n#include <X11/Xlib.h>\n#include "low/a.h"\n',
}


class Layering(unittest.TestCase):
    def test_a_clean_tree_passes(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, CLEAN)
            code, out = run_check(root)
            self.assertEqual(code, 0, out)

    def test_an_upward_include_and_a_cycle_are_both_named(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, dict(CLEAN, **{
                # upward: the lowest layer reaches the top one
                'src/low/up.cpp': '#include "low/a.h"\n\n#include "high/c.h"\n',
                'src/high/c.h': '#pragma once\n',
                # a cycle between two folders
                'src/mid/m.cpp': '#include "side/s.h"\n',
                'src/side/s.h': '#pragma once\n#include "mid/b.h"\n',
            }))
            code, out = run_check(root)
            self.assertEqual(code, 1, out)
            self.assertIn('src/low/up.cpp:3: src/low may not include src/high ("high/c.h")', out)
            self.assertIn('cycle: src/mid and src/side include each other', out)
            self.assertIn('src/mid/m.cpp:1', out)
            self.assertIn('src/side/s.h:2', out)

    def test_native_headers_only_in_the_port(self):
        cases = {
            'glib': '#include <glib.h>\n',
            'webkit': '#include <webkit2/webkit2.h>\n',
            'jsc': '#include <jsc/jsc.h>\n',
            'dbus': '#include <dbus/dbus.h>\n',
            'gio quoted': '#include "gio/gio.h"\n',
            'x11 spaced': '  #  include <X11/extensions/XInput2.h>\n',
        }
        for name, line in cases.items():
            with self.subTest(name), tempfile.TemporaryDirectory() as root:
                make_tree(root, dict(CLEAN, **{'src/mid/n.cpp': line}))
                code, out = run_check(root)
                self.assertEqual(code, 1, out)
                self.assertIn('src/mid/n.cpp:1: native header', out)

    def test_a_folder_without_a_rule_is_named(self):
        with tempfile.TemporaryDirectory() as root:
            make_tree(root, dict(CLEAN, **{'src/new/n.cpp': '#include "low/a.h"\n'}))
            code, out = run_check(root)
            self.assertEqual(code, 1, out)
            self.assertIn('src/new/n.cpp: the folder src/new has no layer rule', out)

    def test_an_exception_excuses_one_file_only(self):
        with tempfile.TemporaryDirectory() as root:
            files = dict(CLEAN, **{
                'src/low/debt.cpp': '#include "mid/b.h"\n',
                'src/low/other.cpp': '#include "mid/b.h"\n',
            })
            make_tree(root, files, RULES + 'except src/low/debt.cpp src/mid\n')
            code, out = run_check(root)
            self.assertEqual(code, 1, out)
            self.assertNotIn('debt.cpp', out)
            self.assertIn('src/low/other.cpp:1: src/low may not include src/mid', out)


if __name__ == '__main__':
    unittest.main()
