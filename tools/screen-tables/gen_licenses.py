#!/usr/bin/python3
"""Writes the licences page of the application bundle: for every library the
binary links (its NEEDED entries, the sanitizers' runtimes left out), the
Debian package that installed it and that package's copyright file, in the
order the binary names them.

Usage: gen_licenses.py BINARY OUT.html
"""
import html
import os
import subprocess
import sys


def needed_libraries(binary):
    out = subprocess.run(["readelf", "-d", binary], check=True, capture_output=True, text=True).stdout
    names = []
    for line in out.splitlines():
        if "(NEEDED)" in line and "[" in line:
            names.append(line.split("[", 1)[1].rstrip("]").strip())
    return names


def resolved_paths(binary):
    """Library name to the file the loader would use."""
    out = subprocess.run(["ldd", binary], capture_output=True, text=True).stdout
    paths = {}
    for line in out.splitlines():
        parts = line.split()
        if "=>" in parts:
            i = parts.index("=>")
            if i + 1 < len(parts) and parts[i + 1].startswith("/"):
                paths[parts[0]] = parts[i + 1]
        elif parts and parts[0].startswith("/"):
            paths[os.path.basename(parts[0])] = parts[0]
    return paths


def package_of(path):
    # With the merged /usr, dpkg knows a library by either of its names.
    for candidate in (path, os.path.realpath(path), "/usr" + path if not path.startswith("/usr/") else path):
        result = subprocess.run(["dpkg-query", "--search", candidate], capture_output=True, text=True)
        if result.returncode == 0 and result.stdout:
            return result.stdout.split(":", 1)[0].strip()
    return None


# The sanitizers' runtimes come only with the test builds, never with the
# application as it is installed.
SANITIZER_RUNTIMES = ("libasan", "libubsan", "libtsan", "liblsan")


def main():
    if len(sys.argv) != 3:
        sys.exit(__doc__)
    binary, out = sys.argv[1], sys.argv[2]
    paths = resolved_paths(binary)
    packages = []
    for name in needed_libraries(binary):
        if name.startswith(SANITIZER_RUNTIMES):
            continue
        package = package_of(paths.get(name, name)) if name in paths else None
        if package and package not in packages:
            packages.append(package)
    parts = [
        "<!DOCTYPE html>",
        '<html><head><meta charset="utf-8"><title>Open source licences</title></head>',
        "<body>",
        "<p>Rellix is built with these libraries, each under its own licence. "
        "Below is each library's copyright file as its Debian package gives it.</p>",
    ]
    for package in packages:
        copyright_path = os.path.join("/usr/share/doc", package, "copyright")
        try:
            with open(copyright_path, encoding="utf-8", errors="replace") as f:
                text = f.read()
        except OSError:
            continue
        parts.append("<h2>%s</h2>" % html.escape(package))
        parts.append("<pre>%s</pre>" % html.escape(text))
    parts.append("</body></html>")
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    tmp = out + ".tmp"
    with open(tmp, "w", encoding="utf-8") as f:
        f.write("\n".join(parts) + "\n")
    os.replace(tmp, out)


if __name__ == "__main__":
    main()
