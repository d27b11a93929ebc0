#!/usr/bin/env python3
"""Checks the tree against the component table in cmake/components.txt.

Fails when
- the table itself is malformed, names an unknown folder, or lets a folder
  use one listed below it;
- a file with sources lies in a folder that no row of the table covers;
- an #include (quoted, angle-bracket or relative) of a component reaches a
  component it may not use (a use written "=folder" is the row's own and
  does not pass on to the rows that use it);
- an #include from another row reaches a header the component keeps to
  itself: a header named *Internal.h, or, in a component that has public
  folders (include/ or interface/), a header outside them, or, in a
  component with a line in cmake/public-headers.txt, a header that line
  does not name;
- cmake/public-headers.txt is malformed: a line for a folder without a row,
  for a component that has public folders, or a name matching no header;
- the folders of a layered component (the application's: Shell, Root,
  Conversations, Compose, ...) include each other in a cycle: of two such
  folders one sits below the other;
- a link edge of CMake's own target graph (cmake --graphviz) goes from a
  component to one it may not use.

The link graph comes from configuring the tree into a throw-away folder, so
that the build folder of a running test suite is never regenerated under it.

  check_layers.py [--root DIR] [--links configure|none] [--graph DOT --targets MAP]
"""
import argparse
import fnmatch
import os
import pathlib
import re
import shutil
import subprocess
import sys
import tempfile

SOURCE_SUFFIXES = {".h", ".hh", ".hpp", ".hxx", ".c", ".cc", ".cpp", ".cxx", ".inc", ".ipp", ".inl", ".tcc"}
# Folders whose headers are a component's interface to the rows above it.
PUBLIC_FOLDER_NAMES = {"include", "interface"}
# The public headers of components that keep them beside their own.
PUBLIC_LIST = "public-headers.txt"
INTERNAL_SUFFIX = "Internal.h"
# Components whose first-level folders are layers of their own, not kinds
# of file (Framework/Source's Controls and Pages use each other freely).
LAYERED_COMPONENTS = {"RellixApp/Source"}
INCLUDE_RE = re.compile(r'^\s*#\s*(?:include|include_next|import)\s*([<"])([^>"]+)[>"]')


class Table:
    def __init__(self, path: pathlib.Path):
        self.path = path
        self.rows = []          # folders in table order, test-only ones included
        self.test_only = set()
        self.direct = {}        # folder -> list of named folders, wildcards expanded
        self.own = {}           # folder -> the named folders it keeps to itself ("=")
        self.errors = []
        self._public = {}
        raw = {}
        for n, line in enumerate(path.read_text().splitlines(), 1):
            line = line.strip()
            if not line or line.startswith("#"):
                continue
            m = re.match(r"^([^: ]+):(.*)$", line)
            if not m:
                self.errors.append(f"{path}:{n}: not a '<folder>: <uses> ...' row")
                continue
            folder, uses = m.group(1).strip("/"), m.group(2).split()
            if folder in raw:
                self.errors.append(f"{path}:{n}: {folder} has two rows")
                continue
            self.rows.append(folder)
            raw[folder] = (n, uses)
            if uses == ["*"]:
                self.test_only.add(folder)
        self.components = [r for r in self.rows if r not in self.test_only]
        position = {c: i for i, c in enumerate(self.rows)}
        for folder in self.components:
            n, uses = raw[folder]
            named, own = [], set()
            for use in uses:
                kept = use.startswith("=")
                if kept:
                    use = use[1:]
                    if not use or use == "*":
                        self.errors.append(f"{path}:{n}: {folder}: '={use}' names no folder")
                        continue
                hits = []
                if use.endswith("/*"):
                    prefix = use[:-2]
                    hits = [c for c in self.components if c.startswith(prefix + "/")]
                    if not hits:
                        self.errors.append(f"{path}:{n}: {folder}: {use} matches no folder of the table")
                elif use in self.test_only:
                    self.errors.append(f"{path}:{n}: {folder} may not use the test-only folder {use}")
                elif use not in position:
                    self.errors.append(f"{path}:{n}: {folder} uses {use}, which has no row")
                else:
                    hits = [use]
                named += hits
                if kept:
                    own.update(hits)
            for use in named:
                if use == folder:
                    self.errors.append(f"{path}:{n}: {folder} names itself")
                elif position[use] > position[folder]:
                    self.errors.append(f"{path}:{n}: {folder} uses {use}, which is listed below it")
            self.direct[folder] = [u for u in named if u != folder and position[u] < position[folder]]
            self.own[folder] = own
        # Transitive closure, in table order (each row's uses come first). A
        # row may use what it names and what those pass on; it passes on
        # what it names without "=" and what those pass on.
        self.allowed, self.passed = {}, {}
        for folder in self.components:
            reach, passed = set(), set()
            for use in self.direct[folder]:
                through = {use} | self.passed.get(use, set())
                reach |= through
                if use not in self.own[folder]:
                    passed |= through
            self.allowed[folder] = reach
            self.passed[folder] = passed

    def owner(self, rel: str):
        """The row covering a repository-relative path: the longest prefix."""
        best = None
        for r in self.rows:
            if rel == r or rel.startswith(r + "/"):
                if best is None or len(r) > len(best):
                    best = r
        return best

    def public_folders(self, root: pathlib.Path, folder: str):
        """The include/ and interface/ folders a component offers its users:
        those inside it that no row of their own covers."""
        if folder not in self._public:
            found = []
            base = root / folder
            if base.is_dir():
                for dirpath, dirnames, _ in os.walk(base):
                    dirnames[:] = sorted(d for d in dirnames if not d.startswith("."))
                    for d in dirnames:
                        rel = (pathlib.Path(dirpath) / d).relative_to(root).as_posix()
                        if d in PUBLIC_FOLDER_NAMES and self.owner(rel) == folder:
                            found.append(rel)
            self._public[folder] = found
        return self._public[folder]

    def may_use(self, user: str, used: str) -> bool:
        return user == used or user in self.test_only or used in self.allowed.get(user, set())


def source_files(root: pathlib.Path):
    for dirpath, dirnames, filenames in os.walk(root):
        here = pathlib.Path(dirpath)
        # Hidden folders and build folders (wherever they are) hold no sources of ours.
        dirnames[:] = sorted(d for d in dirnames
                             if not d.startswith(".") and not (here / d / "CMakeCache.txt").exists()
                             and not (here == root and d == "build"))
        for name in sorted(filenames):
            if pathlib.Path(name).suffix in SOURCE_SUFFIXES:
                yield here / name


def resolve_include(root: pathlib.Path, including: pathlib.Path, bracket: str, name: str):
    """Repository-relative path an include names, or None outside the tree."""
    if bracket == '"' or name.startswith("./") or name.startswith("../"):
        beside = including.parent / name
        if beside.exists() or name.startswith("./") or name.startswith("../"):
            target = pathlib.Path(os.path.normpath(beside))
            try:
                return target.relative_to(root).as_posix()
            except ValueError:
                return None
    return os.path.normpath(name).replace(os.sep, "/")


def header_matches(header: str, pattern: str) -> bool:
    """fnmatch within one folder level: a '*' does not reach into subfolders."""
    parts, wanted = header.split("/"), pattern.split("/")
    return len(parts) == len(wanted) and all(fnmatch.fnmatchcase(h, w) for h, w in zip(parts, wanted))


def read_public_list(root: pathlib.Path, table: Table, failures: list):
    """component -> the header patterns (relative to it) of its line in
    cmake/public-headers.txt; no file means no lines."""
    path = root / "cmake" / PUBLIC_LIST
    listed = {}
    if not path.exists():
        return listed
    for n, line in enumerate(path.read_text().splitlines(), 1):
        line = line.strip()
        if not line or line.startswith("#"):
            continue
        m = re.match(r"^([^: ]+):(.*)$", line)
        if not m or not m.group(2).split():
            failures.append(f"{path.name}:{n}: not a '<folder>: <header> ...' line")
            continue
        folder, patterns = m.group(1).strip("/"), m.group(2).split()
        if folder not in table.components:
            failures.append(f"{path.name}:{n}: {folder} has no row in {table.path.name}")
            continue
        if folder in listed:
            failures.append(f"{path.name}:{n}: {folder} has two lines")
            continue
        if table.public_folders(root, folder):
            failures.append(f"{path.name}:{n}: {folder} has public folders; its headers are theirs")
            continue
        base = root / folder
        headers = [h.relative_to(base).as_posix() for h in sorted(base.rglob("*.h"))
                   if table.owner(h.relative_to(root).as_posix()) == folder]
        for pattern in patterns:
            if not any(header_matches(h, pattern) for h in headers):
                failures.append(f"{path.name}:{n}: {folder}: {pattern} names no header of it")
        listed[folder] = patterns
    return listed


def private_header_reason(root: pathlib.Path, table: Table, used: str, target: str):
    """Why a header of `used` is not for other rows, or None when it is."""
    if target.endswith(INTERNAL_SUFFIX):
        return f"an internal header of {used}"
    public = table.public_folders(root, used)
    if public and not any(target.startswith(p + "/") for p in public):
        return f"a header of {used} outside its public folders ({', '.join(public)})"
    patterns = table.public_headers.get(used)
    if patterns is not None:
        inside = target[len(used) + 1:]
        if not any(header_matches(inside, p) for p in patterns):
            return f"a header of {used} not among its public headers (cmake/{PUBLIC_LIST})"
    return None


def inner_folder(table: Table, component: str, rel: str):
    """The first-level folder of `component` that holds `rel`, or None for
    a file at the component's top or a path it does not own."""
    if table.owner(rel) != component or not rel.startswith(component + "/"):
        return None
    parts = rel[len(component) + 1:].split("/")
    return parts[0] if len(parts) > 1 else None


def check_inner_cycles(edges: dict, failures: list):
    """Refuses a cycle of includes between the folders of one component;
    `edges` maps (component, folder) to {folder: first including line}."""
    for component in sorted({c for c, _ in edges}):
        graph = {f: dict(uses) for (c, f), uses in edges.items() if c == component}
        state, stack = {}, []

        def visit(folder):
            state[folder] = "open"
            stack.append(folder)
            for used in sorted(graph.get(folder, {})):
                if state.get(used) == "open":
                    cycle = stack[stack.index(used):] + [used]
                    where = [graph[a][b] for a, b in zip(cycle, cycle[1:])]
                    failures.append(f"{component}: its folders include each other in a cycle "
                                    f"{' -> '.join(cycle)} ({'; '.join(where)})")
                elif used not in state:
                    visit(used)
            stack.pop()
            state[folder] = "done"

        for folder in sorted(graph):
            if folder not in state:
                visit(folder)


def check_sources(root: pathlib.Path, table: Table, failures: list):
    unowned = {}
    inner = {}
    for f in source_files(root):
        rel = f.relative_to(root).as_posix()
        user = table.owner(rel)
        if user is None:
            unowned.setdefault(f.parent.relative_to(root).as_posix() or ".", rel)
            continue
        if user in table.test_only:
            continue
        for n, line in enumerate(f.read_text(errors="replace").splitlines(), 1):
            m = INCLUDE_RE.match(line)
            if not m:
                continue
            target = resolve_include(root, f, m.group(1), m.group(2))
            used = table.owner(target) if target else None
            if used == user and user in LAYERED_COMPONENTS:
                here, there = inner_folder(table, user, rel), inner_folder(table, user, target)
                if here and there and here != there:
                    inner.setdefault((user, here), {}).setdefault(there, f"{rel}:{n}")
            if used is not None and not table.may_use(user, used):
                shown = f'"{m.group(2)}"' if m.group(1) == '"' else f"<{m.group(2)}>"
                failures.append(f"{rel}:{n}: {user} includes {shown} of {used}, "
                                f"which it may not use")
            elif used is not None and used != user and user not in table.test_only:
                reason = private_header_reason(root, table, used, target)
                if reason:
                    shown = f'"{m.group(2)}"' if m.group(1) == '"' else f"<{m.group(2)}>"
                    failures.append(f"{rel}:{n}: {user} includes {shown}, {reason}")
    for folder, example in sorted(unowned.items()):
        failures.append(f"{folder}: has sources ({example}) but no row in {table.path.name}")
    check_inner_cycles(inner, failures)


def configure_graph(root: pathlib.Path, work: pathlib.Path):
    """Configures the tree into work/ and returns (dot file, target map)."""
    (work / "CMakeGraphVizOptions.cmake").write_text(
        "set(GRAPHVIZ_GENERATE_PER_TARGET FALSE)\nset(GRAPHVIZ_GENERATE_DEPENDERS FALSE)\n")
    dot = work / "links.dot"
    command = ["cmake", "-S", str(root), "-B", str(work), f"--graphviz={dot}",
               "-DRELLIX_BUILD_TESTS=OFF", "-DRELLIX_BUILD_BENCHMARKS=OFF"]
    if shutil.which("ninja"):
        command[1:1] = ["-G", "Ninja"]
    done = subprocess.run(command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    if done.returncode != 0:
        sys.stdout.write(done.stdout)
        raise SystemExit("layers: configuring the tree for its link graph failed")
    return dot, work / "rellix-target-folders.txt"


def check_links(table: Table, dot: pathlib.Path, targets: pathlib.Path, failures: list):
    folder_of = {}
    for line in targets.read_text().splitlines():
        if "\t" in line:
            name, folder = line.split("\t", 1)
            folder_of[name] = folder
    label, executable = {}, set()
    text = dot.read_text()
    for m in re.finditer(r'"(node\d+)"\s*\[\s*label\s*=\s*"([^"]*)"\s*,\s*shape\s*=\s*(\w+)', text):
        label[m.group(1)] = m.group(2).replace("\\n", "")
        if m.group(3) == "egg":
            executable.add(m.group(1))
    for m in re.finditer(r'"(node\d+)"\s*->\s*"(node\d+)"', text):
        src, dst = label.get(m.group(1)), label.get(m.group(2))
        if src not in folder_of or dst not in folder_of:
            continue  # a system library or an imported target
        if m.group(2) in executable:
            continue  # a code generator the build runs, not something linked in
        user, used = table.owner(folder_of[src]), table.owner(folder_of[dst])
        if user is None or used is None or user in table.test_only:
            continue
        if not table.may_use(user, used):
            failures.append(f"link: {src} ({user}) links {dst} ({used}), which it may not use")


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=str(pathlib.Path(__file__).resolve().parent.parent))
    parser.add_argument("--links", choices=["configure", "none"], default="configure")
    parser.add_argument("--graph", help="a dot file written by cmake --graphviz")
    parser.add_argument("--targets", help="the rellix-target-folders.txt of the same configure")
    args = parser.parse_args()
    root = pathlib.Path(args.root).resolve()

    table = Table(root / "cmake" / "components.txt")
    failures = list(table.errors)
    table.public_headers = read_public_list(root, table, failures)
    check_sources(root, table, failures)
    if args.graph and args.targets:
        check_links(table, pathlib.Path(args.graph), pathlib.Path(args.targets), failures)
    elif args.links == "configure":
        with tempfile.TemporaryDirectory(prefix="rellix-layers-") as work:
            dot, targets = configure_graph(root, pathlib.Path(work))
            check_links(table, dot, targets, failures)

    if failures:
        print("\n".join(failures))
        print(f"layers: {len(failures)} violation(s) of {table.path.relative_to(root)}")
        return 1
    print(f"layers: {len(table.components)} components; includes and links keep to the table")
    return 0


if __name__ == "__main__":
    sys.exit(main())
