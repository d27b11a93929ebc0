#!/usr/bin/python3
"""Draws the screen tour's photos: gen_tour_photos.py OUT_DIR STAMP

The tour's chat messages carry photos at https://photos.rellix.test/pWxH;
each gets OUT_DIR/pWxH.png, a photo-like picture of a lake under hills at
that size, so that the chat shows what a received photo looks like without
a photo host. Each of the tour's people gets OUT_DIR/tour-avatar-NAME.png
(NAME the person's name in lower case, its spaces dashes), drawn as the
stand-ins' avatar host draws a person who uploaded none: a portrait for
Alex, the person's initials on their own colour for everyone else. STAMP is
written last, for the build to depend on.
"""
import io
import math
import os
import sys

from PIL import Image, ImageDraw, ImageFilter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from standins import photos as standin_photos  # noqa: E402

# The sizes the tour's messages name.
PHOTOS = [(400, 300)]

# The tour's people, accounts and circle members.
PEOPLE = ["Dana Demo", "Dana at Work", "Alex Rivera", "Sam Okafor", "Robin Lee", "Casey Moore", "Jordan Lee",
          "Sam Park", "Robin Ortiz"]


def lake(w, h):
    image = Image.new("RGB", (w, h))
    d = ImageDraw.Draw(image)
    horizon = int(h * 0.58)
    for y in range(horizon):
        t = y / horizon
        d.line([(0, y), (w, y)], fill=(int(110 + 120 * t), int(160 + 70 * t), int(225 + 20 * t)))
    # A low sun behind haze.
    sx, sy, sr = w * 0.72, h * 0.3, h * 0.07
    d.ellipse([sx - sr, sy - sr, sx + sr, sy + sr], fill=(255, 244, 214))
    # Two ranges of hills, the far one paler.
    for base, height, colour, phase in ((horizon, h * 0.2, (118, 148, 120), 0.0), (horizon, h * 0.12, (62, 104, 66), 1.7)):
        points = [(0, base)]
        for x in range(0, w + 1, 4):
            y = base - height * (0.55 + 0.25 * math.sin(x / w * 5.1 + phase) + 0.2 * math.sin(x / w * 13.0 + phase * 2))
            points.append((x, y))
        points.append((w, base))
        d.polygon(points, fill=colour)
    # The water mirrors the sky, darker, with light streaks.
    for y in range(horizon, h):
        t = (y - horizon) / max(h - horizon, 1)
        d.line([(0, y), (w, y)], fill=(int(70 - 30 * t), int(120 - 40 * t), int(170 - 50 * t)))
    for i in range(14):
        y = horizon + 6 + i * (h - horizon) / 15
        half = w * (0.05 + 0.02 * (i % 3))
        d.line([(sx - half, y), (sx + half, y)], fill=(210, 220, 235), width=max(1, h // 150))
    # A shore in the foreground.
    d.polygon([(0, h), (0, h * 0.86), (w * 0.3, h * 0.9), (w * 0.55, h)], fill=(92, 78, 58))
    return image.filter(ImageFilter.GaussianBlur(radius=0.6))


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    out, stamp = argv[1], argv[2]
    os.makedirs(out, exist_ok=True)
    for w, h in PHOTOS:
        path = os.path.join(out, f"p{w}x{h}.png")
        lake(w, h).save(path + ".tmp", format="PNG")
        os.replace(path + ".tmp", path)
    for name in PEOPLE:
        slug = name.lower().replace(" ", "-")
        data, _ = standin_photos.generated_avatar({"id": slug, "displayName": name})
        path = os.path.join(out, f"tour-avatar-{slug}.png")
        Image.open(io.BytesIO(data)).save(path + ".tmp", format="PNG")
        os.replace(path + ".tmp", path)
    with open(stamp, "w") as f:
        f.write(f"{len(PHOTOS)} photos, {len(PEOPLE)} avatars\n")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
