#!/usr/bin/python3
"""Writes the screen tour's sign-in page: gen_tour_sign_in.py AUTH_PY OUT_HTML

The tour draws no server, so its sign-in screen shows the page the
stand-ins' sign-in server sends a new user (the PAGE template of AUTH_PY,
read without running it), filled in as that server fills it for a first
visit: no message, no e-mail address yet.
"""
import ast
import os
import sys


def page_template(path):
    with open(path, encoding="utf-8") as f:
        tree = ast.parse(f.read(), path)
    for node in tree.body:
        if isinstance(node, ast.Assign) and any(getattr(t, "id", "") == "PAGE" for t in node.targets):
            return ast.literal_eval(node.value)
    raise SystemExit(f"gen_tour_sign_in: no PAGE in {path}")


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    page = page_template(argv[1]).format(title="Sign in", message="", action="/o/oauth2/programmatic_auth",
                                         hidden="", email="")
    with open(argv[2] + ".tmp", "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(argv[2] + ".tmp", argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
