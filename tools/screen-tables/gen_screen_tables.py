#!/usr/bin/env python3
"""Writes the screens' resource tables as C++ from the data files here.

The tables (strings with their English texts and plural forms, images,
icons, colours, font roles, the product look and the date templates) live
once, in the data files; everything else is generated from them. Each table
is checked before anything is written: its count, its ids in order, and
every reference into another table (an icon's image, a look row's string,
image, icon, colour or font, a colour or font role naming another role).
A slip while editing a data file stops the build.

  gen_screen_tables.py <data folder> <header out> <source out>
  gen_screen_tables.py --check <data folder>     (verify, write nothing)
"""
import os
import re
import sys

COUNTS = {"strings": 375, "images": 137, "icons": 74, "colours": 101, "fonts": 72, "dates": 7}
# The keys looked up with a quantity.
QUANTITY_IDS = {52, 58, 82, 87, 94, 129, 137, 139, 151, 231, 239}
FORMS = ("zero", "one", "two", "few", "many", "other")
PLATFORM_COLOURS = {
    "white": (1, 1, 1, 1), "black": (0, 0, 0, 1), "grey": (0.5, 0.5, 0.5, 1),
    "darkgrey": (1 / 3, 1 / 3, 1 / 3, 1), "blue": (0, 0, 1, 1),
}
IDENT = re.compile(r"^[A-Za-z_][A-Za-z0-9_]*$")


class Failure(Exception):
    pass


def rows(path):
    with open(path, encoding="utf-8") as f:
        for number, raw in enumerate(f, 1):
            line = raw.rstrip("\n")
            if not line.strip() or line.lstrip().startswith("#"):
                continue
            yield f"{os.path.basename(path)}:{number}", line.split("\t")


def need(cond, where, text):
    if not cond:
        raise Failure(f"{where}: {text}")


def read_strings(folder):
    out = []
    for where, f in rows(os.path.join(folder, "strings.txt")):
        need(len(f) >= 3, where, "expected <id> <key> <text>")
        need(f[0] == str(len(out)), where, f"id {f[0]} out of order (expected {len(out)})")
        key = f[1]
        need(IDENT.match(key), where, f"key {key!r} is not a name")
        sid = len(out)
        forms = {}
        text = None
        if sid in QUANTITY_IDS:
            for part in f[2:]:
                form, eq, value = part.partition("=")
                need(eq and form in FORMS, where, f"plural form {part!r}")
                need(form not in forms, where, f"form {form} twice")
                forms[form] = value
            need("other" in forms, where, "a quantity key needs its other form")
        else:
            need(len(f) == 3 and "=" not in f[2][:6], where, "a plain key has one text")
            text = f[2]
        out.append((key, text, forms))
    need(len(out) == COUNTS["strings"], "strings.txt", f"{len(out)} keys, expected {COUNTS['strings']}")
    keys = [k for k, _, _ in out]
    dup = {k for k in keys if keys.count(k) > 1}
    need(not dup, "strings.txt", f"keys twice: {sorted(dup)}")
    return out


def read_images(folder):
    out = []
    for where, f in rows(os.path.join(folder, "images.txt")):
        need(len(f) == 2, where, "expected <id> <name>")
        need(f[0] == str(len(out)), where, f"id {f[0]} out of order (expected {len(out)})")
        name = f[1]
        m = re.fullmatch(r"(.*?),(\d+),(\d+),", name)
        if m:
            left, top = int(m.group(2)), int(m.group(3))
        else:
            need("," not in name, where, f"name {name!r}: caps are written ,L,T,")
            left = top = -1
        out.append((name, left, top))
    need(len(out) == COUNTS["images"], "images.txt", f"{len(out)} images, expected {COUNTS['images']}")
    return out


def read_icons(folder, images):
    out = []
    for where, f in rows(os.path.join(folder, "icons.txt")):
        need(len(f) == 4, where, "expected <id> <image id> <colour> <alpha>")
        need(f[0] == str(len(out)), where, f"id {f[0]} out of order (expected {len(out)})")
        image = int(f[1])
        need(0 <= image < len(images), where, f"image {image} is not in the image table")
        need(re.fullmatch(r"[0-9a-f]{6}", f[2]), where, f"colour {f[2]!r}")
        alpha = float(f[3])
        need(0 < alpha <= 1, where, f"alpha {alpha}")
        out.append((image, int(f[2], 16), alpha))
    need(len(out) == COUNTS["icons"], "icons.txt", f"{len(out)} icons, expected {COUNTS['icons']}")
    return out


def colour_value(where, text):
    text = text.strip()
    if text.startswith("@"):
        return ("ref", text[1:])
    m = re.fullmatch(r"#([0-9a-f]{6})(?:@([0-9.]+))?", text)
    if m:
        v = int(m.group(1), 16)
        a = float(m.group(2)) if m.group(2) else 1.0
        return ("rgb", ((v >> 16) / 255, ((v >> 8) & 255) / 255, (v & 255) / 255, a))
    m = re.fullmatch(r"rgb:([0-9.]+),([0-9.]+),([0-9.]+)", text)
    if m:
        return ("rgb", (float(m.group(1)), float(m.group(2)), float(m.group(3)), 1.0))
    m = re.fullmatch(r"white:([0-9.]+)@([0-9.]+)", text)
    if m:
        w = float(m.group(1))
        return ("rgb", (w, w, w, float(m.group(2))))
    m = re.fullmatch(r"platform:(\w+)", text)
    need(m and m.group(1) in PLATFORM_COLOURS, where, f"colour {text!r}")
    return ("rgb", PLATFORM_COLOURS[m.group(1)])


def method_name(where, method):
    name = method.rstrip(":")
    need(IDENT.match(name) and method.count(":") <= 1, where, f"method {method!r}")
    return name, method.endswith(":")


def read_roles(folder, file, count_name, parse_value):
    out = []
    for where, f in rows(os.path.join(folder, file)):
        need(len(f) >= 2, where, "expected <method> <value>")
        name, takes_arg = method_name(where, f[0])
        if takes_arg:
            parts = "\t".join(f[1:]).split("|")
            need(len(parts) == 2, where, "a method with an argument picks between two values")
            values = [parse_value(where, p.strip().split("\t")) for p in parts]
        else:
            need("|" not in "\t".join(f[1:]), where, "only a method with an argument picks")
            values = [parse_value(where, f[1:])]
        out.append((name, takes_arg, values))
    need(len(out) == COUNTS[count_name], file, f"{len(out)} roles, expected {COUNTS[count_name]}")
    names = [n for n, _, _ in out]
    for i, (name, _, values) in enumerate(out):
        need(names.count(name) == 1, file, f"role {name} twice")
        for kind, v in values:
            if kind == "ref":
                need(v in names, file, f"{name} names {v}, which is not a role")
                j = names.index(v)
                need(not out[j][1], file, f"{name} names {v}, which itself picks")
    return out


def parse_colour(where, fields):
    need(len(fields) == 1, where, f"one colour expected, not {fields}")
    return colour_value(where, fields[0])


def parse_font(where, fields):
    if len(fields) == 1 and fields[0].startswith("@"):
        return ("ref", fields[0][1:])
    need(len(fields) == 2 and fields[0] in ("regular", "bold", "light"), where, f"font {fields}")
    size = float(fields[1])
    need(size > 0, where, "font size")
    return ("font", (fields[0], size))


def read_look(folder, strings, images, icons, colours, fonts):
    out = []
    colour_names = {n for n, a, _ in colours if not a}
    font_names = {n for n, a, _ in fonts if not a}
    for where, f in rows(os.path.join(folder, "look.txt")):
        need(len(f) >= 3, where, "expected <receiver> <setting> <value>...")
        need(IDENT.match(f[0]) and f[1].endswith(":"), where, "receiver and setting")
        values = []
        for v in f[2:]:
            kind, _, arg = v.partition(":")
            if kind == "string":
                need(0 <= int(arg) < len(strings), where, f"string {arg} is not in the string table")
                values.append(("String", int(arg), 0, 0, '""'))
            elif kind == "image":
                need(0 <= int(arg) < len(images), where, f"image {arg} is not in the image table")
                values.append(("Image", int(arg), 0, 0, '""'))
            elif kind == "icon":
                need(0 <= int(arg) < len(icons), where, f"icon {arg} is not in the icon table")
                values.append(("Icon", int(arg), 0, 0, '""'))
            elif kind == "colour":
                need(arg in colour_names, where, f"colour {arg} is not a colour role")
                values.append(("Colour", 0, 0, 0, f'"{arg}"'))
            elif kind == "font":
                need(arg in font_names, where, f"font {arg} is not a font role")
                values.append(("Font", 0, 0, 0, f'"{arg}"'))
            elif kind == "clear":
                values.append(("ClearColour", 0, 0, 0, '""'))
            elif kind == "zero":
                values.append(("ZeroOffset", 0, 0, 0, '""'))
            elif kind == "number":
                values.append(("Number", 0, 0, float(arg), '""'))
            elif kind == "direction":
                vert, horz = (int(x) for x in arg.split(","))
                values.append(("Direction", vert, horz, 0, '""'))
            elif kind == "avatarType":
                values.append(("AvatarType", int(arg), 0, 0, '""'))
            else:
                raise Failure(f"{where}: value {v!r}")
        need(len(values) <= 2, where, "at most two values")
        out.append((f[0], f[1], values))
    need(out, "look.txt", "no rows")
    return out


def read_dates(folder):
    out = []
    for where, f in rows(os.path.join(folder, "date_templates.txt")):
        need(len(f) == 2 and IDENT.match(f[0]) and re.fullmatch(r"[A-Za-z]+", f[1]), where, "<name> <template>")
        out.append((f[0], f[1]))
    need(len(out) == COUNTS["dates"], "date_templates.txt", f"{len(out)} templates, expected {COUNTS['dates']}")
    return out


def cstr(s):
    return '"' + s.replace("\\", "\\\\").replace('"', '\\"') + '"'


def num(x):
    return repr(float(x))


def write(folder, header_path, source_path):
    strings = read_strings(folder)
    images = read_images(folder)
    icons = read_icons(folder, images)
    colours = read_roles(folder, "colours.txt", "colours", parse_colour)
    fonts = read_roles(folder, "fonts.txt", "fonts", parse_font)
    look = read_look(folder, strings, images, icons, colours, fonts)
    dates = read_dates(folder)

    h = ["// Generated by tools/screen-tables/gen_screen_tables.py from the data files",
         "// beside it; do not edit. Constant tables: any thread may read them.",
         "#pragma once", "", "#include <cstdint>", "", "#include \"Platform/Graphics/Color.h\"", ""]
    h.append("enum class KRAStringId : int32_t {")
    for i, (key, _, _) in enumerate(strings):
        h.append(f"  {key} = {i},")
    h += ["};", f"inline constexpr int32_t kKRAStringCount = {len(strings)};", ""]
    h += ["struct KRAImageEntry {", "  const char* name;", "  int32_t leftCapWidth;", "  int32_t topCapHeight;", "};",
          "struct KRAIconEntry {", "  int32_t imageId;", "  uint32_t rgb;", "  float alpha;", "};",
          "// The English resources: one entry per key, a quantity key once per form",
          "// (key.form).", "struct KRAResourceString {", "  const char* key;", "  const char* text;", "};",
          f"inline constexpr int32_t kKRAImageCount = {len(images)};",
          f"inline constexpr int32_t kKRAIconCount = {len(icons)};",
          f"inline constexpr int32_t kKRAColorRoleCount = {len(colours)};",
          f"inline constexpr int32_t kKRAFontRoleCount = {len(fonts)};",
          "extern const char* const kKRAStringKeys[kKRAStringCount];",
          "extern const bool kKRAStringHasQuantity[kKRAStringCount];",
          "extern const KRAImageEntry kKRAImageTable[kKRAImageCount];",
          "extern const KRAIconEntry kKRAIconTable[kKRAIconCount];",
          "extern const KRAResourceString kKRAEnglishStrings[];",
          "extern const int32_t kKRAEnglishStringCount;", ""]
    h.append("enum class KRAColorRole : int32_t {")
    for i, (name, _, _) in enumerate(colours):
        h.append(f"  {name} = {i},")
    h += ["};", "enum class KRAFontRole : int32_t {"]
    for i, (name, _, _) in enumerate(fonts):
        h.append(f"  {name} = {i},")
    h += ["};", "enum class KRAFontWeight : int32_t { Regular, Bold, Light };", ""]
    h += ["// A role's value: for a role with an argument, [0] when it holds, [1] else.",
          "struct KRAColorEntry {", "  const char* name;", "  bool takesArgument;", "  plat::Color colors[2];", "};",
          "struct KRAFontEntry {", "  const char* name;", "  bool takesArgument;", "  KRAFontWeight weights[2];",
          "  float sizes[2];", "};",
          "extern const KRAColorEntry kKRAColorTable[kKRAColorRoleCount];",
          "extern const KRAFontEntry kKRAFontTable[kKRAFontRoleCount];", ""]
    h += ["enum class KRALookValueKind : int32_t { None, String, Image, Icon, Colour, Font, ClearColour, ZeroOffset, Number, Direction, AvatarType };",
          "struct KRALookValue {", "  KRALookValueKind kind;", "  int32_t id;  // string, image, icon id; avatar type; vertical direction",
          "  int32_t second;  // horizontal direction", "  double number;", "  const char* role;  // colour or font role", "};",
          "struct KRALookRow {", "  const char* receiver;", "  const char* setting;", "  KRALookValue values[2];", "};",
          f"inline constexpr int32_t kKRALookRowCount = {len(look)};",
          "extern const KRALookRow kKRALookTable[kKRALookRowCount];", ""]
    h += ["// The date-format templates.", "struct KRADateTemplates {"]
    for name, tmpl in dates:
        h.append(f"  static constexpr const char* {name} = {cstr(tmpl)};")
    h += ["};", ""]
    # The role methods, each one line over the tables.
    h += ["// The colour and font roles as the screens call them.", "class KRAColors {", " public:"]
    for i, (name, arg, _) in enumerate(colours):
        if arg:
            h.append(f"  static plat::Color {name}(bool which) {{ return kKRAColorTable[{i}].colors[which ? 0 : 1]; }}")
        else:
            h.append(f"  static plat::Color {name}() {{ return kKRAColorTable[{i}].colors[0]; }}")
    h += ["};", ""]

    c = ["// Generated by tools/screen-tables/gen_screen_tables.py; do not edit.",
         f"#include \"{os.path.basename(header_path)}\"", ""]
    c.append("const char* const kKRAStringKeys[kKRAStringCount] = {")
    c += [f"    {cstr(k)}," for k, _, _ in strings] + ["};"]
    c.append("const bool kKRAStringHasQuantity[kKRAStringCount] = {")
    c += [f"    {'true' if forms else 'false'}," for _, _, forms in strings] + ["};"]
    c.append("const KRAImageEntry kKRAImageTable[kKRAImageCount] = {")
    c += [f"    {{{cstr(n)}, {l}, {t}}}," for n, l, t in images] + ["};"]
    c.append("const KRAIconEntry kKRAIconTable[kKRAIconCount] = {")
    c += [f"    {{{i}, 0x{rgb:06x}u, {a}f}}," for i, rgb, a in icons] + ["};"]
    res = []
    for key, text, forms in strings:
        if forms:
            res += [(f"{key}.{form}", forms[form]) for form in FORMS if form in forms]
        else:
            res.append((key, text))
    c.append("const KRAResourceString kKRAEnglishStrings[] = {")
    c += [f"    {{{cstr(k)}, {cstr(t)}}}," for k, t in res] + ["};"]
    c.append(f"const int32_t kKRAEnglishStringCount = {len(res)};")

    def resolve(table, v):
        kind, val = v
        if kind == "ref":
            return [x for x in table if x[0] == val][0][2][0][1]
        return val

    c.append("const KRAColorEntry kKRAColorTable[kKRAColorRoleCount] = {")
    for name, arg, values in colours:
        cols = [resolve(colours, v) for v in values]
        cols = (cols + cols)[:2]
        c.append(f"    {{{cstr(name)}, {'true' if arg else 'false'}, {{"
                 + ", ".join("plat::Color::rgba(" + ", ".join(num(x) for x in col) + ")" for col in cols) + "}},")
    c.append("};")
    c.append("const KRAFontEntry kKRAFontTable[kKRAFontRoleCount] = {")
    for name, arg, values in fonts:
        fs = [resolve(fonts, v) for v in values]
        fs = (fs + fs)[:2]
        c.append(f"    {{{cstr(name)}, {'true' if arg else 'false'}, "
                 f"{{KRAFontWeight::{fs[0][0].capitalize()}, KRAFontWeight::{fs[1][0].capitalize()}}}, "
                 f"{{{fs[0][1]}f, {fs[1][1]}f}}}},")
    c.append("};")
    c.append("const KRALookRow kKRALookTable[kKRALookRowCount] = {")
    for receiver, setting, values in look:
        vals = [f"{{KRALookValueKind::{k}, {a}, {b}, {num(n)}, {r}}}" for k, a, b, n, r in values]
        while len(vals) < 2:
            vals.append('{KRALookValueKind::None, 0, 0, 0.0, ""}')
        c.append(f"    {{{cstr(receiver)}, {cstr(setting)}, {{{', '.join(vals)}}}}},")
    c.append("};")

    for path, lines in ((header_path, h), (source_path, c)):
        text = "\n".join(lines) + "\n"
        try:
            with open(path, encoding="utf-8") as f:
                if f.read() == text:
                    continue
        except OSError:
            pass
        with open(path, "w", encoding="utf-8") as f:
            f.write(text)


def main(argv):
    try:
        if len(argv) == 3 and argv[1] == "--check":
            folder = argv[2]
            strings = read_strings(folder)
            images = read_images(folder)
            icons = read_icons(folder, images)
            colours = read_roles(folder, "colours.txt", "colours", parse_colour)
            fonts = read_roles(folder, "fonts.txt", "fonts", parse_font)
            read_look(folder, strings, images, icons, colours, fonts)
            read_dates(folder)
            return 0
        if len(argv) != 4:
            sys.exit(__doc__)
        write(argv[1], argv[2], argv[3])
        return 0
    except Failure as e:
        print(f"gen_screen_tables: {e}", file=sys.stderr)
        return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv))
