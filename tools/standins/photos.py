"""Stand-in for the photo and avatar hosting servers.

Chat photos live at ".../p/<photo id>/<size>/photo.jpg" and avatars at
".../a/<person id>/<version>/<size>/photo.jpg"; the size component is the one
the clients put in front of the file name: "s0" (as stored), "w<width>",
"s<side>" (longest side), "s<side>-c" (square crop) or "w<w>-h<h>-p". A URL
without a size component gives the stored image. A person without an uploaded
avatar gets a generated one, so every avatar URL answers an image.
"""

import hashlib
import io
import re
import secrets

from aiohttp import web

from . import web as common

try:
    from PIL import Image, ImageDraw, ImageFilter, ImageFont
except ImportError:  # resizing needs python3-pil; without it images are served as stored
    Image = None

SIZE_RE = re.compile(r"^(?:s(?P<s>\d+)(?P<crop>-c)?|w(?P<w>\d+)(?:-h(?P<h>\d+)(?:-(?P<mode>[a-z]+))?)?)$")
MAX_SIDE = 4096


def base_url(state):
    return state.urls.get("photos", "https://127.0.0.1")


def avatar_url(state, person):
    return "%s/a/%s/%d/photo.jpg" % (base_url(state), person["id"], person.get("avatarVersion", 1))


def chat_photo_url(state, photo_id):
    return "%s/p/%s/s0/photo.jpg" % (base_url(state), photo_id)


def image_size(data):
    """(width, height) of an image, or (0, 0) when it cannot be read."""
    if Image is None or not data:
        return 0, 0
    try:
        with Image.open(io.BytesIO(data)) as img:
            return img.size
    except Exception:  # noqa: BLE001 - any undecodable upload just has no size
        return 0, 0


def store_photo(state, data, owner, content_type="image/jpeg"):
    photo_id = secrets.token_urlsafe(18)
    width, height = image_size(data)
    state.blobs.put("photo:" + photo_id, bytes(data))
    state.data["photos"][photo_id] = {"owner": owner, "width": width, "height": height, "type": content_type}
    state.touch()
    return photo_id, width, height


def parse_size(component):
    m = SIZE_RE.match(component or "")
    if not m:
        return None
    if m.group("s") is not None:
        side = int(m.group("s"))
        return {"kind": "crop" if m.group("crop") else "side", "w": side, "h": side}
    width = int(m.group("w"))
    height = int(m.group("h")) if m.group("h") else 0
    return {"kind": "box" if height else "width", "w": width, "h": height}


def resize(data, size, content_type):
    """The image scaled as the size component asks; the original without PIL."""
    if Image is None or size is None or (size["w"] == 0 and size["h"] == 0):
        return data, content_type
    w = min(size["w"], MAX_SIDE)
    h = min(size["h"], MAX_SIDE)
    try:
        img = Image.open(io.BytesIO(data))
        img.load()
    except Exception:  # noqa: BLE001
        return data, content_type
    if size["kind"] == "crop":
        side = min(img.size)
        left, top = (img.size[0] - side) // 2, (img.size[1] - side) // 2
        img = img.crop((left, top, left + side, top + side)).resize((w, w))
    elif size["kind"] == "side":
        img.thumbnail((w, w))
    elif size["kind"] == "width":
        if img.size[0] > w:
            img = img.resize((w, max(1, img.size[1] * w // img.size[0])))
    else:
        img.thumbnail((w, h))
    out = io.BytesIO()
    if img.mode not in ("RGB", "L"):
        img = img.convert("RGB")
    img.save(out, "JPEG", quality=85)
    return out.getvalue(), "image/jpeg"


# The face of the generated avatars' initials (fonts-roboto).
INITIALS_FONT = "/usr/share/fonts/truetype/roboto/unhinted/RobotoTTF/Roboto-Medium.ttf"


def initials_of(person):
    """Up to two initials: of the first and the last word of the name."""
    words = (person.get("displayName") or "").split()
    if not words:
        return "?"
    letters = words[0][:1] + (words[-1][:1] if len(words) > 1 else "")
    return letters.upper()


def _colour_of(person):
    digest = hashlib.sha256(person["id"].encode()).digest()
    return (64 + digest[0] % 128, 64 + digest[1] % 128, 64 + digest[2] % 128)


def _initials_picture(person, side):
    """A square in a colour of the person's own with their initials, large
    enough to read at a list row's size."""
    img = Image.new("RGB", (side, side), _colour_of(person))
    draw = ImageDraw.Draw(img)
    try:
        font = ImageFont.truetype(INITIALS_FONT, int(side * 0.42))
    except OSError:  # without fonts-roboto (tools/packages.txt), Pillow's own small face
        font = ImageFont.load_default()
    draw.text((side / 2, side / 2), initials_of(person), fill=(255, 255, 255), font=font, anchor="mm")
    return img


def _portrait_picture(person, side):
    """A photo-like portrait: a person's head and shoulders lit from the
    left against a blurred outdoor background."""
    img = Image.new("RGB", (side, side))
    draw = ImageDraw.Draw(img)
    for y in range(side):
        t = y / side
        draw.line([(0, y), (side, y)], fill=(int(120 + 60 * t), int(170 + 30 * (1 - t)), int(200 - 90 * t)))
    draw.ellipse([-side * 0.2, side * 0.55, side * 0.6, side * 1.3], fill=(86, 132, 80))
    draw.ellipse([side * 0.5, side * 0.5, side * 1.3, side * 1.3], fill=(70, 112, 66))
    img = img.filter(ImageFilter.GaussianBlur(radius=side / 40))
    draw = ImageDraw.Draw(img)
    s = side
    draw.ellipse([s * 0.18, s * 0.72, s * 0.82, s * 1.35], fill=(44, 70, 120))      # shoulders, a blue shirt
    draw.rectangle([s * 0.43, s * 0.58, s * 0.57, s * 0.76], fill=(214, 170, 138))  # neck
    draw.ellipse([s * 0.31, s * 0.22, s * 0.69, s * 0.66], fill=(226, 184, 150))    # face
    draw.chord([s * 0.29, s * 0.16, s * 0.71, s * 0.52], 180, 360, fill=(74, 50, 34))  # hair
    draw.ellipse([s * 0.31, s * 0.3, s * 0.36, s * 0.44], fill=(74, 50, 34))
    draw.ellipse([s * 0.64, s * 0.3, s * 0.69, s * 0.44], fill=(74, 50, 34))
    for x in (0.42, 0.58):                                                         # eyes
        draw.ellipse([s * (x - 0.025), s * 0.4, s * (x + 0.025), s * 0.44], fill=(50, 40, 36))
    draw.arc([s * 0.42, s * 0.47, s * 0.58, s * 0.57], 20, 160, fill=(150, 80, 70), width=max(1, s // 90))
    # Light from the left.
    shade = Image.new("L", (side, side))
    ImageDraw.Draw(shade).rectangle([0, 0, side, side], fill=0)
    for x in range(side):
        shade.paste(int(60 * x / side), (x, 0, x + 1, side))
    return Image.composite(Image.new("RGB", (side, side), (0, 0, 0)), img, shade).filter(
        ImageFilter.GaussianBlur(radius=side / 256))


# People whose generated avatar is a portrait rather than their initials, so
# that the demo shows both kinds.
PORTRAIT_FIRST_NAMES = {"Alex"}


def generated_avatar(person, side=256):
    """A picture of the person's own: a portrait for the demo's Alex, a
    square in their colour with their initials for everyone else."""
    if Image is None:
        return _solid_png(_colour_of(person), 16), "image/png"
    first = person.get("firstName") or (person.get("displayName") or "").split(" ")[0]
    img = _portrait_picture(person, side) if first in PORTRAIT_FIRST_NAMES else _initials_picture(person, side)
    out = io.BytesIO()
    img.save(out, "JPEG", quality=90)
    return out.getvalue(), "image/jpeg"


def _solid_png(colour, side):
    import struct
    import zlib
    raw = b"".join(b"\x00" + bytes(colour) * side for _ in range(side))

    def chunk(tag, body):
        return struct.pack(">I", len(body)) + tag + body + struct.pack(">I", zlib.crc32(tag + body) & 0xFFFFFFFF)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", side, side, 8, 2, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


class PhotoServer:
    def __init__(self, state, faults):
        self.state = state
        self.app = common.make_app(state, faults, "photos", method_of=self.method_of)
        self.app.router.add_get("/p/{tail:.+}", self.chat_photo)
        self.app.router.add_get("/a/{tail:.+}", self.avatar)

    @staticmethod
    def method_of(request):
        return "avatar" if request.path.startswith("/a/") else "photo"

    @staticmethod
    def _split(tail):
        """(id parts, size component or None) of a URL path tail."""
        parts = [p for p in tail.split("/") if p]
        if len(parts) >= 2 and parse_size(parts[-2]) is not None:
            return parts[:-2], parse_size(parts[-2])
        return parts[:-1] if len(parts) > 1 else parts, None

    async def chat_photo(self, request):
        ids, size = self._split(request.match_info["tail"])
        if not ids:
            raise web.HTTPNotFound()
        meta = self.state.data["photos"].get(ids[0])
        data = self.state.blobs.get("photo:" + ids[0]) if meta else None
        if data is None:
            raise web.HTTPNotFound(text="no such photo\n")
        body, content_type = resize(data, size, meta.get("type", "image/jpeg"))
        return web.Response(body=body, content_type=content_type,
                            headers={"Cache-Control": "public, max-age=86400"})

    async def avatar(self, request):
        ids, size = self._split(request.match_info["tail"])
        person = self.state.person(ids[0]) if ids else None
        if person is None:
            raise web.HTTPNotFound(text="no such person\n")
        data, content_type = None, "image/jpeg"
        if person.get("avatarPhoto"):
            data = self.state.blobs.get("photo:" + person["avatarPhoto"])
        if data is None:
            data, content_type = generated_avatar(person)
        body, content_type = resize(data, size, content_type)
        return web.Response(body=body, content_type=content_type,
                            headers={"Cache-Control": "public, max-age=86400"})
