#!/usr/bin/env python3
"""Checks the test binaries' unity batches of a build folder.

A batch (CMake's Unity/unity_N_cxx.cxx) is one unit: a helper, constant or
fixture that two of its files define at file scope is a compile error, but a
file's helper named like a function a header declares is not. A neighbour
calling the header's function unqualified (through a using-directive) then
gets the batched file's one, with no error, and tests something else. This
lists every batched file whose file-scope names meet a neighbour's or a name
of a header the batch includes; each goes into cmake/unity-single.txt (or its
name is made unique). The scan is by lines, as the code is laid out here
(namespace contents unindented); it errs towards listing too much.

  check_unity_batches.py --build <build folder> [--root <repository>]
"""
import argparse
import os
import re
import sys

DEFINITIONS = [re.compile(p) for p in [
    r'^(?:template\s*<[^>]*>\s*)?(?:class|struct|union|enum(?:\s+class)?)\s+(\w+)\s*(?:final\s*)?[:{]',
    r'^(?:template\s*<.*>\s*)?(?:static\s+|inline\s+|constexpr\s+|const\s+|\[\[\w+\]\]\s+)*'
    r'[\w:<>,\*&\s]+?[\s\*&](\w+)\s*\((?!.*;\s*$)',
    r'^(?:static\s+|inline\s+|constexpr\s+|const\s+)+[\w:<>,\*&\s]+?[\s\*&](\w+)\s*(?:\[[^\]]*\])?\s*(?:=|\{|;)',
    r'^using\s+(\w+)\s*=',
    r'^(?:const\s+)?(?:std::)?[\w:<>]+\s+(k\w+)\s*(?:=|\{|\[)',
    r'^#define\s+(\w+)',
]]
KEYWORDS = {'main', 'TEST', 'TEST_F', 'TEST_P', 'INSTANTIATE_TEST_SUITE_P', 'if', 'for', 'while', 'switch',
            'return', 'operator'}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)


def names(path, cache={}):
    """The names a file defines at its top level (namespace contents unindented)."""
    if path in cache:
        return cache[path]
    found = set()
    with open(path, errors='ignore') as f:
        for line in f:
            if not line or (line[0] in ' \t/#}' and not line.startswith('#define')):
                continue
            if line.startswith(('namespace', 'using namespace', 'extern')):
                continue
            for pattern in DEFINITIONS:
                m = pattern.match(line)
                if m and m.group(1) not in KEYWORDS:
                    found.add(m.group(1))
    cache[path] = found
    return found


def headers(path, root, seen):
    """The repository's headers a file includes, transitively."""
    with open(path, errors='ignore') as f:
        text = f.read()
    for name in INCLUDE.findall(text):
        for base in (root, os.path.dirname(path)):
            candidate = os.path.join(base, name)
            if os.path.isfile(candidate):
                if candidate not in seen:
                    seen.add(candidate)
                    headers(candidate, root, seen)
                break
    return seen


def batches(build):
    """(batch file, [sources]) for every unity batch of a test binary."""
    unity_include = re.compile(r'^#include "([^"]+)"', re.M)
    for folder, _, files in os.walk(os.path.join(build, 'tests')):
        if not folder.endswith('/Unity'):
            continue
        for name in sorted(files):
            if re.match(r'unity_\d+_cxx\.cxx$', name):
                path = os.path.join(folder, name)
                with open(path) as f:
                    yield path, unity_include.findall(f.read())


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--build', required=True)
    parser.add_argument('--root', default=os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    faults = []
    count = 0
    for batch, sources in batches(args.build):
        count += 1
        owners = {}
        declared = set()
        for source in sources:
            for header in headers(source, root, set()):
                declared |= names(header)
        for source in sources:
            own = names(source)
            met = sorted(n for n in own if n in owners or n in declared)
            if met:
                faults.append(f'{os.path.relpath(source, root)}: {", ".join(met[:5])} '
                              f'(beside {", ".join(sorted({os.path.relpath(owners[n], root) for n in met if n in owners}) or ["a header"])})')
            for n in own:
                owners.setdefault(n, source)
    for fault in faults:
        print(fault)
    if faults:
        print(f'check_unity_batches: {len(faults)} batched test file(s) to list in cmake/unity-single.txt', file=sys.stderr)
        return 1
    print(f'check_unity_batches: {count} batches, no shared file-scope names')
    return 0


if __name__ == '__main__':
    sys.exit(main())
