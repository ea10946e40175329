#!/usr/bin/env python3
"""Reads the #include lines of the tree and checks them against the layer rules.

Fails, naming the file and the line, when a folder includes a folder its rule does not list (one above
it, or outside what it may use), when two folders include each other, or when a native toolkit header
(GTK, GDK, GLib/GIO, WebKit, JavaScriptCore, X11, D-Bus) appears outside the port's folder.

  layering.py ROOT [RULES]     (RULES defaults to ROOT/tests/checks/layers.txt)

Rules file, one statement a line ('#' starts a comment):
  FOLDER: FOLDER...        what FOLDER may include besides itself; a folder ending in /* is each direct
                           subfolder, one ending in /** the folder and everything below it, * is anything;
                           the first rule that matches a folder is its rule
  $NAME = FOLDER...        a list that later rules write as $NAME
  scan: FOLDER...          where include lines are read
  include-root: FOLDER...  where quoted include paths are looked up (besides the including file's folder)
  native-home: FOLDER      the only folder (and below) that may include a native header
  native-scan: FOLDER...   where native headers are looked for
  except FILE FOLDER       FILE may include FOLDER for now (known debt: say why in a comment)
"""
import os
import re
import sys
from collections import defaultdict

INCLUDE = re.compile(r'^\s*#\s*include\s*([<"])([^>"]+)[>"]')
NATIVE = re.compile(r'^(gtk|gdk|gdk-pixbuf|glib.*|gio.*|gobject|webkit.*|jsc|JavaScriptCore|libsoup.*|X11|dbus.*'
                    r'|libdbusmenu.*|libnotify)$')
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.c')


def is_native(header):
    first = header.split('/')[0]
    if first.endswith('.h'):
        first = first[:-2]
    return bool(NATIVE.match(first))


def under(path, folder):
    return folder == '' or path == folder or path.startswith(folder + '/')


def matches(folder, pattern):
    if pattern == '*':
        return True
    if pattern.endswith('/**'):
        return under(folder, pattern[:-3])
    if pattern.endswith('/*'):
        base = pattern[:-2]
        return folder.startswith(base + '/') and '/' not in folder[len(base) + 1:]
    return folder == pattern


class Rules:
    def __init__(self, path):
        self.layers = []  # (pattern, [allowed patterns]) in file order
        self.scan, self.roots, self.native_scan = [], [], []
        self.native_home = None
        self.exceptions = set()
        names = {}
        with open(path, encoding='utf-8') as f:
            for number, raw in enumerate(f, 1):
                line = raw.split('#', 1)[0].strip()
                if not line:
                    continue
                if line.startswith('except '):
                    parts = line.split()
                    if len(parts) != 3:
                        sys.exit(f'{path}:{number}: except FILE FOLDER')
                    self.exceptions.add((parts[1], parts[2]))
                    continue
                defined = None
                if line.startswith('$') and '=' in line:
                    defined, line = (s.strip() for s in line.split('=', 1))
                words = []
                for word in line.split():
                    if word.startswith('$') and word not in names:
                        sys.exit(f'{path}:{number}: {word} is not defined above')
                    words += names.get(word, [word])
                if defined:
                    names[defined] = words
                    continue
                line = ' '.join(words)
                if ':' not in line:
                    sys.exit(f'{path}:{number}: no ":" in rule')
                key, value = (s.strip() for s in line.split(':', 1))
                values = value.split()
                if key == 'scan':
                    self.scan += values
                elif key == 'include-root':
                    self.roots += values
                elif key == 'native-home':
                    self.native_home = value
                elif key == 'native-scan':
                    self.native_scan += values
                else:
                    self.layers.append((key, values))

    def allowed(self, folder):
        """The patterns `folder` may include, or None when no rule covers it."""
        for pattern, allowed in self.layers:
            if matches(folder, pattern):
                return allowed
        return None


def source_files(root, folders):
    for top in folders:
        base = os.path.join(root, top)
        for here, dirs, files in os.walk(base):
            dirs.sort()
            for name in sorted(files):
                if name.endswith(SOURCE_SUFFIXES):
                    yield os.path.relpath(os.path.join(here, name), root).replace(os.sep, '/')


def resolve(root, rules, including, header):
    here = os.path.dirname(including)
    for base in [here] + rules.roots:
        candidate = os.path.normpath(os.path.join(base, header)).replace(os.sep, '/')
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def check(root, rules):
    problems = []
    edges = defaultdict(list)  # (from folder, to folder) -> ["file:line", ...]
    for path in source_files(root, rules.scan):
        folder = os.path.dirname(path)
        allowed = rules.allowed(folder)
        native_checked = any(under(path, f) for f in rules.native_scan) and not under(path, rules.native_home or '\0')
        if allowed is None:
            problems.append(f'{path}: the folder {folder} has no layer rule')
            allowed = []
        with open(os.path.join(root, path), encoding='utf-8', errors='replace') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                header = m.group(2)
                where = f'{path}:{number}'
                if native_checked and is_native(header):
                    problems.append(f'{where}: native header <{header}> outside {rules.native_home}/')
                    continue
                if m.group(1) != '"':
                    continue
                target = resolve(root, rules, path, header)
                if target is None:
                    continue  # generated or from outside the tree
                to = os.path.dirname(target)
                if to == folder:
                    continue
                excused = (path, to) in rules.exceptions
                if not excused:
                    edges[(folder, to)].append(where)
                if not excused and not any(matches(to, p) for p in allowed):
                    problems.append(f'{where}: {folder} may not include {to} ("{header}")')
    for (a, b), sites in sorted(edges.items()):
        if a < b and (b, a) in edges:
            problems.append(f'{sites[0]}: cycle: {a} and {b} include each other (also {edges[(b, a)][0]})')
    return problems


def main(argv):
    if len(argv) not in (2, 3):
        sys.exit(__doc__)
    root = argv[1]
    rules = Rules(argv[2] if len(argv) == 3 else os.path.join(root, 'tests/checks/layers.txt'))
    problems = check(root, rules)
    for p in problems:
        print(p)
    if problems:
        print(f'layering: {len(problems)} problem(s)')
        return 1
    print('layering: every include goes down a layer')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
