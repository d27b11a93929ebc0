#!/usr/bin/env python3
"""Checks that each table generator of the build waits for nothing.

A generated file whose rule sits in a library's folder inherits that
library's dependencies: Ninja runs the rule only after every library the
library links is built, so a small table holds up every compile of its
component. Each generated file named here must come from a rule with no
order-only inputs and no library among its inputs.

  check_generators.py BUILD_DIR FILE...   (files relative to BUILD_DIR)
"""
import pathlib
import subprocess
import sys


def rule_inputs(build: pathlib.Path, output: str):
    done = subprocess.run(["ninja", "-C", str(build), "-t", "query", output],
                          stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        raise SystemExit(f"generators: ninja knows no rule for {output}:\n{done.stdout}")
    inputs, reading = [], False
    for line in done.stdout.splitlines():
        stripped = line.strip()
        if stripped.startswith("input:"):
            reading = True
        elif stripped.startswith("outputs:"):
            reading = False
        elif reading and stripped:
            inputs.append(stripped)
    return inputs


def waits_for(inputs):
    """The inputs that tie the rule to other targets of the build."""
    late = []
    for item in inputs:
        if item.startswith("||"):
            late.append(item)
        elif item.lstrip("| ").endswith((".a", ".so", ".o")) or "cmake_object_order_depends" in item:
            late.append(item)
    return late


def main():
    if len(sys.argv) < 3:
        print(__doc__)
        return 2
    build = pathlib.Path(sys.argv[1])
    if not (build / "build.ninja").exists():
        print("generators: not a Ninja build folder; nothing to check")
        return 0
    failures = []
    for output in sys.argv[2:]:
        late = waits_for(rule_inputs(build, output))
        if late:
            failures.append(f"{output} waits for: {', '.join(late)}")
    if failures:
        print("\n".join(failures))
        return 1
    print(f"generators: {len(sys.argv) - 2} generated files wait for nothing but their data")
    return 0


if __name__ == "__main__":
    sys.exit(main())
