"""The pictures of the image table that no icon set has: buttons, cards,
bubbles with their tails, avatars, badges, the typing and sending dots, the
covers and a few marks of our own, drawn as vectors with Pillow.

Every drawing takes (width, height, colour) in pixels and an argument from
the picture table, and returns an RGBA image of that size. Shapes are drawn
at SUPERSAMPLE times the size and scaled down, so that their edges are
smooth."""
import math

from PIL import Image, ImageChops, ImageDraw

SUPERSAMPLE = 4
WHITE = (0xFF, 0xFF, 0xFF)


def darker(rgb, by):
    return tuple(max(0, int(c * by)) for c in rgb)


def lighter(rgb, by):
    return tuple(min(255, int(c + (255 - c) * by)) for c in rgb)


class Canvas:
    """A supersampled drawing that comes out at its size."""

    def __init__(self, w, h):
        self.w, self.h = w, h
        self.k = SUPERSAMPLE
        self.image = Image.new("RGBA", (w * self.k, h * self.k), (0, 0, 0, 0))
        self.draw = ImageDraw.Draw(self.image, "RGBA")

    def box(self, x0, y0, x1, y1):
        k = self.k
        return [x0 * k, y0 * k, x1 * k - 1, y1 * k - 1]

    def rounded(self, x0, y0, x1, y1, r, fill, outline=None, width=0):
        self.draw.rounded_rectangle(self.box(x0, y0, x1, y1), radius=r * self.k, fill=fill,
                                    outline=outline, width=int(width * self.k))

    def ellipse(self, x0, y0, x1, y1, fill=None, outline=None, width=0):
        self.draw.ellipse(self.box(x0, y0, x1, y1), fill=fill, outline=outline, width=int(width * self.k))

    def polygon(self, points, fill):
        self.draw.polygon([(x * self.k, y * self.k) for x, y in points], fill=fill)

    def line(self, points, fill, width):
        self.draw.line([(x * self.k, y * self.k) for x, y in points], fill=fill, width=int(width * self.k),
                       joint="curve")

    def erase_ellipse(self, x0, y0, x1, y1):
        ImageDraw.Draw(self.image).ellipse(self.box(x0, y0, x1, y1), fill=(0, 0, 0, 0))

    def erase_rounded(self, x0, y0, x1, y1, r):
        ImageDraw.Draw(self.image).rounded_rectangle(self.box(x0, y0, x1, y1), radius=r * self.k, fill=(0, 0, 0, 0))

    def paste(self, other, x, y):
        """Lays a finished image (at the final size) over this one."""
        big = other.resize((other.width * self.k, other.height * self.k), Image.LANCZOS)
        self.image.alpha_composite(big, (int(x * self.k), int(y * self.k)))

    def done(self):
        return self.image.resize((self.w, self.h), Image.LANCZOS)


def rgba(rgb, alpha=255):
    return (rgb[0], rgb[1], rgb[2], alpha)


def flat(w, h, rgb, arg):
    return Image.new("RGBA", (w, h), rgba(rgb))


def vertical_gradient(w, h, top, bottom):
    image = Image.new("RGBA", (w, h))
    for y in range(h):
        t = y / max(h - 1, 1)
        image.paste(rgba(tuple(int(a + (b - a) * t) for a, b in zip(top, bottom))), (0, y, w, y + 1))
    return image


def button(w, h, rgb, arg):
    """A raised rounded button: a light top, an edge a shade darker, and a
    one-pixel shadow; pressed is flat and darker."""
    pressed = arg == "pressed"
    c = Canvas(w, h)
    r = min(w, h) * 0.3
    edge = darker(rgb, 0.78) if rgb != WHITE else (0xC4, 0xC4, 0xC4)
    c.rounded(0, 1, w, h, r, fill=rgba(darker(edge, 0.9), 90))
    c.rounded(0, 0, w, h - 1, r, fill=rgba(edge))
    face = darker(rgb, 0.85) if pressed else rgb
    top = face if pressed else lighter(face, 0.18)
    mask = Image.new("L", (w * c.k, h * c.k), 0)
    ImageDraw.Draw(mask).rounded_rectangle(c.box(1, 1, w - 1, h - 2), radius=(r - 1) * c.k, fill=255)
    c.image.paste(vertical_gradient(w * c.k, h * c.k, top, face), (0, 0), mask)
    return c.done()


def pill(w, h, rgb, arg):
    """A fully rounded action button with a soft shadow."""
    c = Canvas(w, h)
    r = min(w, h) / 2 - 1
    c.rounded(0, 1, w, h, r, fill=rgba(darker(rgb, 0.6), 70))
    mask = Image.new("L", (w * c.k, h * c.k), 0)
    ImageDraw.Draw(mask).rounded_rectangle(c.box(0, 0, w, h - 1), radius=r * c.k, fill=255)
    c.image.paste(vertical_gradient(w * c.k, h * c.k, lighter(rgb, 0.15), darker(rgb, 0.92)), (0, 0), mask)
    return c.done()


def rounded(w, h, rgb, arg):
    c = Canvas(w, h)
    c.rounded(0, 0, w, h, min(w, h) * 0.35, fill=rgba(rgb))
    return c.done()


def card(w, h, rgb, arg):
    """A white card with a hairline edge and a shadow under it; a selected
    card has a blue edge."""
    c = Canvas(w, h)
    r = 6
    c.rounded(0, 1, w, h, r, fill=(0, 0, 0, 40))
    edge = (0x2A, 0x7A, 0xE2, 255) if arg == "selected" else (0xD6, 0xD6, 0xD6, 255)
    c.rounded(0, 0, w, h - 1, r, fill=edge)
    c.rounded(1, 1, w - 1, h - 2, r - 1, fill=rgba(rgb))
    return c.done()


def bubble(w, h, rgb, arg):
    """A chat bubble whose sharp corner points at the sender's avatar: the
    top left one for others (avatar at the top left), the bottom right one
    for the user (avatar at the bottom right). The chat cell lays the
    avatar under the image's outer AVATAR_OVERLAP pixels on that side, so
    the body leaves them and a point more clear and the avatar shows whole
    beside it."""
    c = Canvas(w, h)
    r = 8
    left = arg == "left"
    clear = AVATAR_OVERLAP + 2
    x0, x1 = (clear, w) if left else (0, w - clear)
    edge = darker(rgb, 0.86)
    for inset, colour, radius in ((0, edge, r), (1, rgb, r - 1)):
        c.rounded(x0 + inset, inset, x1 - inset, h - inset, radius, fill=rgba(colour))
        # The sharp corner.
        if left:
            c.draw.rectangle(c.box(x0 + inset, inset, x0 + inset + radius, inset + radius), fill=rgba(colour))
        else:
            c.draw.rectangle(c.box(x1 - inset - radius, h - inset - radius, x1 - inset, h - inset), fill=rgba(colour))
    return c.done()


# How far the chat cell's avatar reaches under its bubble's image: 7
# points, in the pixels of the images' scale of 2.
AVATAR_OVERLAP = 14


def disc(w, h, rgb, arg):
    c = Canvas(w, h)
    c.ellipse(0, 0, w, h, fill=rgba(rgb))
    return c.done()


def alert(w, h, rgb, arg):
    """A warning mark that reads on any ground: a disc of the colour with a
    white edge and a white exclamation mark."""
    c = Canvas(w, h)
    s = min(w, h)
    edge = max(s / 14, 1.5)
    c.ellipse(0.5, 0.5, w - 0.5, h - 0.5, fill=rgba(WHITE))
    c.ellipse(0.5 + edge, 0.5 + edge, w - 0.5 - edge, h - 0.5 - edge, fill=rgba(rgb))
    bar = s * 0.11
    c.rounded(w / 2 - bar / 2, h * 0.22, w / 2 + bar / 2, h * 0.6, bar / 2, fill=rgba(WHITE))
    c.ellipse(w / 2 - bar * 0.6, h * 0.66, w / 2 + bar * 0.6, h * 0.66 + bar * 1.2, fill=rgba(WHITE))
    return c.done()


def ring(w, h, rgb, arg):
    c = Canvas(w, h)
    s = min(w, h)
    stroke = max(s / 12, 1.5)
    c.ellipse(stroke / 2 + 0.5, stroke / 2 + 0.5, w - stroke / 2 - 0.5, h - stroke / 2 - 0.5,
              outline=rgba(rgb), width=stroke)
    return c.done()


def silhouette(w, h, rgb, arg, figure=WHITE):
    """A person's head and shoulders on a full square of the colour: the
    avatar view rounds it, and a composite crops it without squeezing. The
    shoulders end inside a circle a little smaller than the square's, so
    that a round avatar on a light page keeps its whole rim (shoulders
    running to the edge merged with the page there, and the disc looked
    cut flat at its foot)."""
    c = Canvas(w, h)
    c.rounded(0, 0, w, h, 0, fill=rgba(rgb))
    s = min(w, h)
    cx = w / 2
    head = s * 0.19
    hy = h * 0.40
    person = Canvas(w, h)
    person.ellipse(cx - head, hy - head, cx + head, hy + head, fill=rgba(figure))
    person.ellipse(cx - s * 0.36, h * 0.66, cx + s * 0.36, h * 0.66 + s * 0.62, fill=rgba(figure))
    inside = Image.new("L", person.image.size, 0)
    rim = s * 0.44
    ImageDraw.Draw(inside).ellipse(person.box(cx - rim, h / 2 - rim, cx + rim, h / 2 + rim), fill=255)
    person.image.putalpha(ImageChops.multiply(person.image.getchannel("A"), inside))
    c.image.alpha_composite(person.image)
    return c.done()


def dots(w, h, rgb, arg):
    """Three dots; in frame N of 12 a brighter dot moves from the first to
    the last, so that the frames play as a pulse. 'idle' has none lit. In
    a square (the typing bubble, which stands beside its avatar as wide as
    it is tall) the dots keep the size they have in a strip half as tall."""
    c = Canvas(w, h)
    frame = None if arg == "idle" else int(arg)
    r = min(h, w / 2) * 0.22
    for i in range(3):
        x = w * (0.25 + 0.25 * i)
        if frame is None:
            lit = 0.0
        else:
            # Each dot brightens over a third of the cycle, one after another.
            phase = (frame - 1) / 12 * 3 - i
            lit = max(0.0, 1 - abs(phase - 0.5) * 2) if -0.5 <= phase <= 1.5 else 0.0
        col = lighter(rgb, 0.55 * (1 - lit))
        grow = r * (1 + 0.25 * lit)
        c.ellipse(x - grow, h / 2 - grow, x + grow, h / 2 + grow, fill=rgba(col))
    return c.done()


COVER_SHADES = {"1": ((0x5C, 0x9D, 0xED), (0x1E, 0x5A, 0xB4)), "2": ((0x81, 0xC7, 0x84), (0x2E, 0x7D, 0x32)),
                "3": ((0xFF, 0xB7, 0x4D), (0xE6, 0x51, 0x00)), "4": ((0xCE, 0x93, 0xD8), (0x7B, 0x1F, 0xA2))}


def cover(w, h, rgb, arg):
    """An invitation's cover: a diagonal wash with soft hills, one palette
    per cover."""
    top, bottom = COVER_SHADES[arg]
    image = vertical_gradient(w, h, top, bottom)
    c = Canvas(w, h)
    c.image = image.resize((w * c.k, h * c.k))
    c.draw = ImageDraw.Draw(c.image, "RGBA")
    c.ellipse(-w * 0.3, h * 0.62, w * 0.8, h * 1.6, fill=rgba(lighter(bottom, 0.25), 200))
    c.ellipse(w * 0.35, h * 0.7, w * 1.4, h * 1.7, fill=rgba(darker(bottom, 0.85), 220))
    c.ellipse(w * 0.62, h * 0.14, w * 0.86, h * 0.38, fill=rgba(lighter(top, 0.7), 230))
    return c.done()


def launch(w, h, rgb, arg):
    """The launch page: the background with the product's chat mark in the
    middle, blue or (arg "white") white, so that the white settings button
    of the first-run page stands out on a coloured background."""
    c = Canvas(w, h)
    c.rounded(0, 0, w, h, 0, fill=rgba(rgb))
    s = min(w, h) * 0.28
    cx, cy = w / 2, h / 2
    blue = (255, 255, 255, 255) if arg == "white" else (0x2A, 0x7A, 0xE2, 255)
    c.rounded(cx - s / 2, cy - s * 0.4, cx + s / 2, cy + s * 0.3, s * 0.22, fill=blue)
    c.polygon([(cx - s * 0.25, cy + s * 0.25), (cx - s * 0.3, cy + s * 0.5), (cx, cy + s * 0.25)], fill=blue)
    return c.done()


def corner(w, h, rgb, arg):
    """A quarter of a rounded end for the call notification's bar."""
    c = Canvas(w, h)
    if arg == "left":
        c.rounded(0, 0, 2 * w, h, h / 2, fill=rgba(rgb))
    else:
        c.rounded(-w, 0, w, h, h / 2, fill=rgba(rgb))
    return c.done()


def circles(w, h, rgb, arg):
    """Our circles mark: two rings that overlap, a third for 'extended' and
    a plus for 'add'."""
    c = Canvas(w, h)
    s = min(w, h)
    stroke = max(s / 11, 1.4)
    r = s * 0.26
    centres = [(w * 0.36, h * 0.5), (w * 0.64, h * 0.5)]
    if arg == "extended":
        r = s * 0.22
        centres = [(w * 0.33, h * 0.62), (w * 0.67, h * 0.62), (w * 0.5, h * 0.34)]
    if arg == "add":
        centres = [(w * 0.3, h * 0.5), (w * 0.56, h * 0.5)]
    for x, y in centres:
        c.ellipse(x - r, y - r, x + r, y + r, outline=rgba(rgb), width=stroke)
    if arg == "add":
        px, py, p = w * 0.86, h * 0.24, s * 0.13
        c.line([(px - p, py), (px + p, py)], rgba(rgb), stroke)
        c.line([(px, py - p), (px, py + p)], rgba(rgb), stroke)
    return c.done()


def globe(w, h, rgb, arg):
    """A globe for what the public sees: a ring, its equator and a meridian."""
    c = Canvas(w, h)
    s = min(w, h)
    stroke = max(s / 12, 1.3)
    m = stroke / 2 + s * 0.1
    c.ellipse(m, m, w - m, h - m, outline=rgba(rgb), width=stroke)
    c.ellipse(w * 0.34, m, w * 0.66, h - m, outline=rgba(rgb), width=stroke)
    c.line([(m, h / 2), (w - m, h / 2)], rgba(rgb), stroke)
    return c.done()


def send(w, h, rgb, arg):
    """A paper plane pointing right."""
    c = Canvas(w, h)
    c.polygon([(w * 0.12, h * 0.16), (w * 0.9, h * 0.5), (w * 0.12, h * 0.84), (w * 0.22, h * 0.56),
               (w * 0.56, h * 0.5), (w * 0.22, h * 0.44)], fill=rgba(rgb))
    return c.done()


def robot(w, h, rgb, arg):
    """A friendly robot's head: the mark of the automatic helpers."""
    c = Canvas(w, h)
    s = min(w, h)
    stroke = s / 22
    c.line([(w / 2, h * 0.12), (w / 2, h * 0.26)], rgba(rgb), stroke)
    c.ellipse(w / 2 - s * 0.05, h * 0.06, w / 2 + s * 0.05, h * 0.16, fill=rgba(rgb))
    c.rounded(w * 0.2, h * 0.26, w * 0.8, h * 0.78, s * 0.12, fill=rgba(rgb))
    for x in (0.37, 0.63):
        c.erase_ellipse(w * x - s * 0.07, h * 0.42, w * x + s * 0.07, h * 0.56)
    c.erase_rounded(w * 0.36, h * 0.63, w * 0.64, h * 0.68, s * 0.02)
    return c.done()


DRAWINGS = {
    "flat": flat, "button": button, "pill": pill, "rounded": rounded, "card": card, "bubble": bubble,
    "disc": disc, "alert": alert, "ring": ring, "silhouette": silhouette, "dots": dots, "cover": cover, "launch": launch,
    "corner": corner, "circles": circles, "globe": globe, "send": send, "robot": robot,
}
