#!/usr/bin/python3
"""Draws the image table's files at @2: gen_screen_images.py TABLES_DIR OUT_DIR STAMP

Every id of images.txt gets <name>@2x.png in OUT_DIR, drawn from what its
name says: a colour (blue, green, red, gray, white; pressed is darker), a
shape (rounded buttons, cards and bubbles, round avatars and badges, flat
backgrounds and launch pages, a glyph for icons) and a size (a trailing
number is the size in points). A stretchable image is two points wider and
taller than its caps on both sides, so the caps lie inside it and the middle
has room to stretch. Icons are drawn white, as they are tinted by multiply.
STAMP is written last, for the build to depend on.
"""
import math
import os
import re
import struct
import sys
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from gen_screen_tables import Failure, read_images  # noqa: E402

SCALE = 2
COLOURS = {
    "blue": (0x2A, 0x7A, 0xE2), "green": (0x4C, 0xAF, 0x50), "red": (0xE5, 0x39, 0x35),
    "gray": (0x9E, 0x9E, 0x9E), "grey": (0x9E, 0x9E, 0x9E), "white": (0xFF, 0xFF, 0xFF),
    "black": (0x26, 0x26, 0x26),
}
LAUNCH_SIZES = {"Default": (320, 480), "Default-568h": (320, 568), "Default-Portrait": (768, 1024)}


def png(width, height, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def colour_of(name, icon):
    words = name.split("_")
    for w in words:
        if w in COLOURS:
            rgb = COLOURS[w]
            break
    else:
        rgb = COLOURS["white"] if icon else (0xC8, 0xC8, 0xC8)
    if "pressed" in words:
        rgb = tuple(int(c * 0.8) for c in rgb)
    return rgb


def size_of(name, left, top):
    """Size in points."""
    if name in LAUNCH_SIZES:
        return LAUNCH_SIZES[name]
    if left >= 0:
        return 2 * left + 2, 2 * top + 2
    m = re.search(r"_(\d+)$", name)
    if m:
        s = int(m.group(1))
        return s, s
    if "background" in name:
        return 8, 8
    if "pulse" in name or "typing" in name:
        return 24, 12
    if name.startswith("oob") or "cover" in name:
        return 120, 120
    if "avatar" in name:
        return 40, 40
    return 24, 24


def coverage_rounded(x, y, w, h, r):
    """How much of pixel (x, y)'s centre lies inside the rounded rectangle."""
    px, py = x + 0.5, y + 0.5
    qx = max(abs(px - w / 2) - (w / 2 - r), 0.0)
    qy = max(abs(py - h / 2) - (h / 2 - r), 0.0)
    d = math.hypot(qx, qy) - r
    return min(max(0.5 - d, 0.0), 1.0)


def draw(name, left, top):
    wp, hp = size_of(name, left, top)
    w, h = wp * SCALE, hp * SCALE
    words = name.split("_")
    icon = "ic" in words or name.startswith("white_ic") or name.startswith("nav_items") or "meta" in words
    r, g, b = colour_of(name, icon)
    flat = name in LAUNCH_SIZES or "background" in words
    if flat:
        row = bytes((r, g, b, 255)) * w
        return w, h, [row] * h
    if left >= 0:
        radius = min(left, top) * SCALE  # the corners stay inside the caps
        shape = lambda x, y: coverage_rounded(x, y, w, h, radius)  # noqa: E731
    elif "avatar" in words or "circle" in words or "badge" in words or "pulse" in name:
        shape = lambda x, y: coverage_rounded(x, y, w, h, min(w, h) / 2)  # noqa: E731
    else:
        # A glyph: a ring with a bar across, so that icons read as marks.
        outer, inner = min(w, h) / 2 - SCALE, min(w, h) / 2 - 3 * SCALE

        def shape(x, y):
            px, py = x + 0.5 - w / 2, y + 0.5 - h / 2
            d = math.hypot(px, py)
            ring = min(max(0.5 - (d - outer), 0.0), 1.0) * min(max(0.5 + (d - inner), 0.0), 1.0)
            bar = min(max(0.5 - (abs(py) - SCALE), 0.0), 1.0) * (1.0 if abs(px) < inner else 0.0)
            return max(ring, bar)
    rows = []
    for y in range(h):
        row = bytearray()
        for x in range(w):
            row += bytes((r, g, b, int(round(255 * shape(x, y)))))
        rows.append(bytes(row))
    return w, h, rows


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    tables, out, stamp = argv[1], argv[2], argv[3]
    try:
        images = read_images(tables)
    except Failure as e:
        print(f"gen_screen_images: {e}", file=sys.stderr)
        return 1
    os.makedirs(out, exist_ok=True)
    for name, left, top in images:
        w, h, rows = draw(re.sub(r",\d+,\d+,$", "", name).rstrip("_"), left, top)
        path = os.path.join(out, name + "@2x.png")
        with open(path + ".tmp", "wb") as f:
            f.write(png(w, h, rows))
        os.replace(path + ".tmp", path)
    with open(stamp, "w") as f:
        f.write(f"{len(images)} images\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
