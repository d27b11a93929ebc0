#!/usr/bin/python3
"""Writes the screen tour's upgrade page: gen_tour_upgrade.py UPGRADE_FLOW_PY OUT_HTML

The tour draws no server, so its upgrade screen shows the form the
stand-ins' web host sends a person who is not yet on the social network
(the PAGE template of UPGRADE_FLOW_PY, read without running it), as that
host fills it for a first visit: no message, the flow's values hidden.
"""
import os
import sys

from gen_tour_sign_in import page_template


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    page = page_template(argv[1]).format(lang="en", error="", hidden="")
    with open(argv[2] + ".tmp", "w", encoding="utf-8") as f:
        f.write(page)
    os.replace(argv[2] + ".tmp", argv[2])
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
