#!/usr/bin/env python3
"""Checks that every #include points down the layer order.

The order is the component list of the top-level CMakeLists.txt: a component
may include its own headers and those of components listed before it, never
those of a component listed after it. Tests, benchmarks and tools may include
anything.
"""
import pathlib
import re
import sys

root = pathlib.Path(__file__).resolve().parent.parent
cmake = (root / "CMakeLists.txt").read_text()
block = re.search(r"set\(RELLIX_COMPONENTS\s*(.*?)\)", cmake, re.S).group(1)
components = [line.strip() for line in block.splitlines() if line.strip() and not line.strip().startswith("#")]
rank = {c: i for i, c in enumerate(components)}


def owner(path: str):
    # The longest component prefix owns the path (Model/.../Persistence before Model/...).
    best = None
    for c in components:
        if path == c or path.startswith(c + "/"):
            if best is None or len(c) > len(best):
                best = c
    return best


include_re = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
failures = []
for comp in components:
    folder = root / comp
    if not folder.is_dir():
        continue
    for f in folder.rglob("*"):
        if f.suffix not in (".h", ".hpp", ".cc", ".cpp", ".c", ".inc"):
            continue
        rel = f.relative_to(root).as_posix()
        if owner(rel) != comp:
            continue
        for n, line in enumerate(f.read_text(errors="replace").splitlines(), 1):
            m = include_re.match(line)
            if not m:
                continue
            target = owner(m.group(1))
            if target is not None and rank[target] > rank[comp]:
                failures.append(f"{rel}:{n}: {comp} includes {m.group(1)} from the higher layer {target}")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("layers: every include points down")
