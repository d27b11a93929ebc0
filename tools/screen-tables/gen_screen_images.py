#!/usr/bin/python3
"""Draws the image table's files at @2: gen_screen_images.py TABLES_DIR OUT_DIR STAMP

Every id of images.txt gets <name>@2x.png in OUT_DIR, drawn as pictures.txt
says: at its size in points, either a symbolic icon of the Adwaita theme
(rendered with librsvg's rsvg-convert and filled with the row's colour) or
one of our own drawings (drawings.py). A stretchable image keeps its caps
inside it, with a middle to stretch. Icons are drawn white, as they are
tinted by multiply. STAMP is written last, for the build to depend on.
"""
import glob
import io
import os
import re
import subprocess
import sys

from PIL import Image

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from drawings import DRAWINGS, Canvas, rgba  # noqa: E402
from gen_screen_tables import Failure, read_images  # noqa: E402

SCALE = 2
ICON_THEME = "/usr/share/icons/Adwaita/scalable"
RSVG = "/usr/bin/rsvg-convert"
WHITE = (0xFF, 0xFF, 0xFF)


def read_pictures(folder, images):
    """Rows of pictures.txt, checked against the image table."""
    out = []
    path = os.path.join(folder, "pictures.txt")
    with open(path, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            where = f"pictures.txt:{n}"
            fields = line.split("\t")
            if len(fields) != 5:
                raise Failure(f"{where}: expected <id> <name> <size> <picture> <colour>")
            ident, name, size, picture, colour = fields
            if ident != str(len(out)) or len(out) >= len(images) or images[len(out)][0] != name:
                raise Failure(f"{where}: id {ident} {name} is not the image table's id {len(out)}")
            m = re.fullmatch(r"(\d+)x(\d+)", size)
            if not m or not re.fullmatch(r"[0-9a-f]{6}", colour):
                raise Failure(f"{where}: size {size!r} or colour {colour!r}")
            kind = picture.split(":", 1)[0]
            if kind not in DRAWINGS and kind not in ("adwaita", "avatar", "badge"):
                raise Failure(f"{where}: no drawing {kind!r}")
            out.append((name, int(m.group(1)), int(m.group(2)), picture, bytes.fromhex(colour)))
    if len(out) != len(images):
        raise Failure(f"pictures.txt: {len(out)} rows for {len(images)} images")
    return out


def icon_file(name):
    found = glob.glob(os.path.join(ICON_THEME, "*", name + ".svg"))
    if not found:
        raise Failure(f"no icon {name!r} in {ICON_THEME} (adwaita-icon-theme)")
    return sorted(found)[0]


def symbol(name, w, h, rgb):
    """The icon's shape at w x h pixels, filled with one colour: symbolic
    icons carry their shape in their opacity."""
    png = subprocess.run([RSVG, "-w", str(w), "-h", str(h), icon_file(name)], check=True,
                         capture_output=True).stdout
    shape = Image.open(io.BytesIO(png)).convert("RGBA").getchannel("A")
    # A few icons are drawn faded all over (image-missing); their strongest
    # stroke is brought to full strength, so that every icon reads alike.
    strongest = shape.getextrema()[1]
    if 0 < strongest < 255:
        shape = shape.point(lambda a: min(255, a * 255 // strongest))
    out = Image.new("RGBA", (w, h), rgba(rgb))
    out.putalpha(shape)
    return out


def on_ground(name, w, h, rgb, round_ground):
    """A white icon on a square (an avatar) or a disc (a badge) of the colour."""
    c = Canvas(w, h)
    if round_ground:
        c.ellipse(0, 0, w, h, fill=rgba(rgb))
    else:
        c.rounded(0, 0, w, h, 0, fill=rgba(rgb))
    inner = int(min(w, h) * (0.62 if round_ground else 0.56)) // 2 * 2
    c.paste(symbol(name, inner, inner, WHITE), (w - inner) / 2, (h - inner) / 2)
    return c.done()


def draw(picture, w, h, rgb):
    kind, _, arg = picture.partition(":")
    if kind == "adwaita":
        return symbol(arg, w, h, rgb)
    if kind in ("avatar", "badge"):
        return on_ground(arg, w, h, rgb, kind == "badge")
    return DRAWINGS[kind](w, h, rgb, arg)


def main(argv):
    if len(argv) != 4:
        sys.exit(__doc__)
    tables, out, stamp = argv[1], argv[2], argv[3]
    try:
        images = read_images(tables)
        pictures = read_pictures(tables, images)
        os.makedirs(out, exist_ok=True)
        for name, wp, hp, picture, rgb in pictures:
            image = draw(picture, wp * SCALE, hp * SCALE, tuple(rgb))
            path = os.path.join(out, name + "@2x.png")
            image.save(path + ".tmp", format="PNG")
            os.replace(path + ".tmp", path)
    except (Failure, subprocess.CalledProcessError) as e:
        print(f"gen_screen_images: {e}", file=sys.stderr)
        return 1
    with open(stamp, "w") as f:
        f.write(f"{len(images)} images\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
