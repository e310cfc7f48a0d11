#!/usr/bin/python3
"""Draws the panel's seven button bitmaps and its window icon.

Every bitmap is drawn for three screen scales: 100 % (NAME.bmp), 150 %
(NAME_150.bmp) and 200 % (NAME_200.bmp). Each scale is drawn afresh, shapes
and words at that size, so that a dense screen shows sharp edges rather than
an enlarged small picture. The icon holds the globe at 16, 24, 32, 48 and 64
pixels, each drawn at its own size.

Shapes are computed here; the words are rendered by ImageMagick's convert as
grey coverage masks, which are then cut to a few fixed blend levels so that
every picture keeps its own small palette. The files are written byte by byte:
BMP with a BITMAPINFOHEADER (4 bits with a 16-entry palette, or 24 bits) and
an ICO holding 4-bit images with their AND masks.

Three pictures carry words: Start / Initialize, Change Direction and Exit.
They are drawn once in English (NAME.bmp) and once for each language with a
catalogue in po/ (NAME_de.bmp, NAME_de_150.bmp, ...), in the catalogue's
words, so that a button's picture says what its accessible name says. Where
the catalogue's words do not fit the picture, SHORTER gives a shorter form;
where neither fits, nothing is written and the script fails.

Usage: draw_images.py OUTPUT_DIR
"""

import gettext
import math
import struct
import subprocess
import sys
import tempfile
from pathlib import Path

LIBERATION = Path("/usr/share/fonts/truetype/liberation")
DEJAVU = Path("/usr/share/fonts/truetype/dejavu")
PO = Path(__file__).resolve().parent.parent / "po"
BOLD_ITALIC = LIBERATION / "LiberationSans-BoldItalic.ttf"
DEJAVU_BOLD = DEJAVU / "DejaVuSans-Bold.ttf"

# The image loader replaces these greys with the system's 3-D colours.
FORBIDDEN = {(128, 128, 128), (192, 192, 192), (223, 223, 223)}

DEEP_BLUE = (0, 0, 198)
PALE_YELLOW = (255, 255, 198)
WHITE = (255, 255, 255)
RED = (255, 0, 0)
DARK_BLUE = (0, 0, 128)
YELLOW = (255, 206, 0)
DARK_TEAL = (0, 66, 66)
BLACK = (0, 0, 0)


class Picture:
    """A width x height grid of RGB triples, row 0 at the top."""

    def __init__(self, width, height, ground):
        self.width = width
        self.height = height
        self.rows = [[ground] * width for _ in range(height)]

    def set(self, x, y, colour):
        if 0 <= x < self.width and 0 <= y < self.height:
            self.rows[y][x] = colour

    def get(self, x, y):
        return self.rows[y][x]

    def colours(self):
        found = []
        for row in self.rows:
            for colour in row:
                if colour not in found:
                    found.append(colour)
        return found


def blend(back, front, share):
    return tuple(round(b + (f - b) * share) for b, f in zip(back, front))


def blend_levels(back, front, steps):
    """back, the intermediate blends, front: steps + 1 colours."""
    return [blend(back, front, i / steps) for i in range(steps + 1)]


def text_coverage(text, font, size, width, height, x, baseline, kerning=0,
                  smooth=True):
    """Coverage 0..255 of `text` drawn at pen position (x, baseline); without
    `smooth` the glyphs are rendered hard, every pixel 0 or 255."""
    command = [
        "convert", "-size", f"{width}x{height}", "xc:black",
        "-antialias" if smooth else "+antialias",
        "-font", str(font), "-pointsize", str(size), "-kerning", str(kerning),
        "-fill", "white", "-annotate", f"+{x}+{baseline}", text,
        "-depth", "8", "gray:-",
    ]
    data = subprocess.run(command, check=True, capture_output=True).stdout
    if len(data) != width * height:
        raise RuntimeError(f"convert gave {len(data)} bytes for {text!r}")
    return [list(data[y * width:(y + 1) * width]) for y in range(height)]


def text_extent(text, font, size, kerning=0, smooth=True):
    """(left, top, width, height) of the inked pixels of `text`: left from the
    pen position, top from ceil(size) pixels above the baseline."""
    pad = math.ceil(size)
    box = 4 * pad * (len(text) + 2)
    cover = text_coverage(text, font, size, box, 3 * pad, pad, 2 * pad, kerning,
                          smooth)
    xs = [x for row in cover for x, v in enumerate(row) if v > 40]
    ys = [y for y, row in enumerate(cover) if any(v > 40 for v in row)]
    return min(xs) - pad, min(ys) - pad, max(xs) - min(xs) + 1, max(ys) - min(ys) + 1


def put_text(picture, text, font, size, centre_x, centre_y, levels, clip=None,
             kerning=0):
    """Draws `text` with its inked box centred on (centre_x, centre_y) using the
    colour list `levels` (ground first, full ink last; two colours render the
    glyphs hard); `clip(x, y)` limits the pixels."""
    smooth = len(levels) > 2
    left, top, w, h = text_extent(text, font, size, kerning, smooth)
    pen_x = round(centre_x - w / 2 - left)
    pen_y = round(centre_y - h / 2 - top) + math.ceil(size)
    # Render into a wider strip so that a negative pen position is no problem.
    margin = 2 * math.ceil(size)
    cover = text_coverage(text, font, size, picture.width + 2 * margin,
                          picture.height + 2 * margin, pen_x + margin,
                          pen_y + margin, kerning, smooth)
    steps = len(levels) - 1
    for y in range(picture.height):
        for x in range(picture.width):
            level = round(cover[y + margin][x + margin] * steps / 255)
            if level and (clip is None or clip(x, y)):
                picture.set(x, y, levels[level])


def fill_triangle(picture, points, colour):
    """Fills the pixels whose centres lie inside the triangle."""
    (ax, ay), (bx, by), (cx, cy) = points

    def side(px, py, qx, qy, x, y):
        return (qx - px) * (y - py) - (qy - py) * (x - px)

    for y in range(picture.height):
        for x in range(picture.width):
            px, py = x + 0.5, y + 0.5
            d1 = side(ax, ay, bx, by, px, py)
            d2 = side(bx, by, cx, cy, px, py)
            d3 = side(cx, cy, ax, ay, px, py)
            if (d1 >= 0 and d2 >= 0 and d3 >= 0) or (d1 <= 0 and d2 <= 0 and d3 <= 0):
                picture.set(x, y, colour)


def disc_share(x, y, cx, cy, radius, samples=4):
    """Share of pixel (x, y) covered by the disc, from samples x samples points."""
    inside = 0
    for i in range(samples):
        for j in range(samples):
            px = x + (i + 0.5) / samples
            py = y + (j + 0.5) / samples
            if (px - cx) ** 2 + (py - cy) ** 2 <= radius * radius:
                inside += 1
    return inside / (samples * samples)


# ---------------------------------------------------------------- pictures


def sized(length, scale):
    """A length of the 100 % picture at `scale`, to whole pixels."""
    return round(length * scale)


class DoesNotFit(Exception):
    """Words wider than the room the picture has for them."""


def fit(text, font, size, room, kerning=0, smooth=True):
    """Raises DoesNotFit unless the inked width of `text` is at most `room`."""
    width = text_extent(text, font, size, kerning, smooth)[2]
    if width > room:
        raise DoesNotFit(f"{text!r} is {width} pixels wide, the picture has room for {room}")


def two_lines(words):
    """`words` split at the space that keeps the longer line shortest."""
    spaces = [i for i, c in enumerate(words) if c == " "]
    if not spaces:
        raise DoesNotFit(f"{words!r} has no space to break it into two lines")
    at = min(spaces, key=lambda i: max(i, len(words) - i - 1))
    return words[:at], words[at + 1:]


def draw_direction(words, scale):
    """The two arrows with `words` on two lines between them."""
    width, height = sized(90, scale), sized(20, scale)
    picture = Picture(width, height, DEEP_BLUE)
    # Arrowheads with 45-degree edges: a tip of two pixels (four at 200 %)
    # at the outer column, two rows taller per column inwards, nine columns
    # deep at 100 % (rows 1 to 18).
    edge = int(scale)
    half_tip = int(scale)
    middle = height // 2
    for step in range(sized(9, scale)):
        for y in range(middle - half_tip - step, middle + half_tip + step):
            picture.set(edge + step, y, PALE_YELLOW)
            picture.set(width - 1 - edge - step, y, PALE_YELLOW)
    # Hard white glyphs: at 9 pixels blends towards the blue only blur them.
    text = [DEEP_BLUE, WHITE]
    first, second = two_lines(words)
    # The words keep a pixel (two at 200 %) from the arrows' inner columns.
    room = width - 2 * (edge + sized(9, scale) + int(scale))
    for line in (first, second):
        fit(line, DEJAVU_BOLD, 9 * scale, room, smooth=False)
    put_text(picture, first, DEJAVU_BOLD, 9 * scale, 45 * scale, 4.5 * scale, text)
    put_text(picture, second, DEJAVU_BOLD, 9 * scale, 45 * scale, 15 * scale, text)
    return picture


def draw_address(pointing_up, scale):
    width, height = sized(15, scale), sized(14, scale)
    picture = Picture(width, height, DEEP_BLUE)
    # A tip of one pixel on an odd width, two on an even one, one pixel wider
    # on each side per row; at 100 % rows 3 to 9 (up) or 4 to 10 (down).
    rows = sized(7, scale)
    tip = 1 if width % 2 else 2
    left = (width - tip) // 2
    top = (height - rows) // 2
    for step in range(rows):
        y = top + step if pointing_up else height - 1 - top - step
        for x in range(left - step, left + tip + step):
            picture.set(x, y, PALE_YELLOW)
    return picture


def draw_stop(scale):
    size = sized(40, scale)
    picture = Picture(size, size, DEEP_BLUE)
    cx = cy = 20 * scale
    radius = 19 * scale
    red_edge = blend_levels(DEEP_BLUE, RED, 3)
    white_edge = blend_levels(DEEP_BLUE, WHITE, 3)
    # White rows 14..25 at 100 %.
    strip_top, strip_bottom = sized(14, scale), sized(26, scale)
    for y in range(size):
        for x in range(size):
            share = disc_share(x, y, cx, cy, radius)
            level = round(share * 3)
            if level == 0:
                continue
            on_strip = strip_top <= y < strip_bottom
            picture.set(x, y, (white_edge if on_strip else red_edge)[level])

    def on_white(x, y):
        return picture.get(x, y) == WHITE

    # Hard glyphs of a heavy face: a dark blue word that stays sharp on white.
    put_text(picture, "Stop!", DEJAVU_BOLD, 11 * scale, cx, cy, [WHITE, DARK_BLUE],
             clip=on_white)
    return picture


def draw_label(text, width, kerning, scale):
    """Yellow bold italic words on dark teal, `width` pixels wide at 100 %;
    `kerning` adds pixels between letters where the width allows (it keeps
    "rn" from reading as "m")."""
    picture = Picture(sized(width, scale), sized(20, scale), DARK_TEAL)
    # A pixel (two at 200 %) of teal on either side of the words.
    fit(text, BOLD_ITALIC, 14 * scale, picture.width - 2 * int(scale), kerning * scale)
    put_text(picture, text, BOLD_ITALIC, 14 * scale, picture.width / 2,
             picture.height / 2, blend_levels(DARK_TEAL, YELLOW, 5),
             kerning=kerning * scale)
    return picture


def draw_globe(size):
    """Returns the globe, `size` pixels square, and the set of pixels that are
    transparent."""
    sea = (0, 0, 255)
    land = (255, 255, 0)
    grid = RED
    rim = DARK_BLUE
    picture = Picture(size, size, BLACK)
    transparent = set()
    cx = cy = size / 2
    radius = size / 2 - 0.5
    # Continents as blobs on the sphere: (longitude, latitude, angular radius).
    blobs = [(-0.75, 0.65, 0.38), (-0.55, 0.25, 0.22), (-0.4, -0.4, 0.3),
             (0.35, 0.6, 0.3), (0.55, 0.05, 0.28), (0.6, -0.45, 0.25)]
    for y in range(size):
        for x in range(size):
            px, py = x + 0.5, y + 0.5
            dx, dy = (px - cx) / radius, (cy - py) / radius
            r2 = dx * dx + dy * dy
            if r2 > 1.0:
                transparent.add((x, y))
                continue
            dz = math.sqrt(1.0 - r2)
            latitude = math.asin(dy)
            longitude = math.atan2(dx, dz)
            colour = sea
            for lon, lat, reach in blobs:
                cos_angle = (math.sin(lat) * math.sin(latitude) + math.cos(lat)
                             * math.cos(latitude) * math.cos(longitude - lon))
                if math.acos(max(-1.0, min(1.0, cos_angle))) < reach:
                    colour = land
            picture.set(x, y, colour)
            if r2 > 0.88:
                picture.set(x, y, rim)
    # Lines of latitude at 0 and +-40 degrees, of longitude at 0 and +-55
    # degrees.
    steps = 400
    # At 16 pixels only the equator and the middle meridian: more lines would
    # hide the land.
    few = size < 24
    latitudes = (0.0,) if few else (0.0, math.radians(40), -math.radians(40))
    longitudes = (0.0,) if few else (0.0, math.radians(55), -math.radians(55))
    for latitude in latitudes:
        for i in range(steps + 1):
            longitude = -math.pi / 2 + math.pi * i / steps
            x = cx + radius * 0.94 * math.cos(latitude) * math.sin(longitude)
            y = cy - radius * 0.94 * math.sin(latitude)
            picture.set(int(x), int(y), grid)
    for longitude in longitudes:
        for i in range(steps + 1):
            latitude = -math.pi / 2 + math.pi * i / steps
            x = cx + radius * 0.94 * math.cos(latitude) * math.sin(longitude)
            y = cy - radius * 0.94 * math.sin(latitude)
            picture.set(int(x), int(y), grid)
    for x, y in transparent:
        picture.set(x, y, BLACK)
    return picture, transparent


# ---------------------------------------------------------------- file formats


def palette_of(picture):
    colours = picture.colours()
    if len(colours) > 16:
        raise RuntimeError(f"{len(colours)} colours do not fit a 16-colour palette")
    return colours + [BLACK] * (16 - len(colours))


def info_header(width, height, bits, colours_used, image_size):
    return struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, 0, image_size,
                       2835, 2835, colours_used, 0)


def palette_bytes(palette):
    return b"".join(bytes((b, g, r, 0)) for r, g, b in palette)


def pixels_4bit(picture, palette):
    """Bottom-up rows of 4-bit indices, each padded to 4 bytes."""
    index = {colour: i for i, colour in reversed(list(enumerate(palette)))}
    stride = ((picture.width * 4 + 31) // 32) * 4
    data = bytearray()
    for y in reversed(range(picture.height)):
        row = bytearray(stride)
        for x in range(picture.width):
            value = index[picture.get(x, y)]
            row[x // 2] |= value << (4 if x % 2 == 0 else 0)
        data += row
    return bytes(data)


def write_bmp4(path, picture):
    palette = palette_of(picture)
    pixels = pixels_4bit(picture, palette)
    header = info_header(picture.width, picture.height, 4, 16, len(pixels))
    offset = 14 + len(header) + 64
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(pixels), 0, 0, offset)
    path.write_bytes(file_header + header + palette_bytes(palette) + pixels)


def write_bmp24(path, picture):
    stride = ((picture.width * 24 + 31) // 32) * 4
    data = bytearray()
    for y in reversed(range(picture.height)):
        row = bytearray()
        for x in range(picture.width):
            r, g, b = picture.get(x, y)
            row += bytes((b, g, r))
        data += row + bytes(stride - len(row))
    header = info_header(picture.width, picture.height, 24, 0, len(data))
    offset = 14 + len(header)
    file_header = struct.pack("<2sIHHI", b"BM", offset + len(data), 0, 0, offset)
    path.write_bytes(file_header + header + bytes(data))


def icon_image(picture, transparent):
    """One image of an icon file: header, palette, colours and AND mask."""
    palette = palette_of(picture)
    colour_bits = pixels_4bit(picture, palette)
    mask_stride = ((picture.width + 31) // 32) * 4
    mask = bytearray()
    for y in reversed(range(picture.height)):
        row = bytearray(mask_stride)
        for x in range(picture.width):
            if (x, y) in transparent:
                row[x // 8] |= 0x80 >> (x % 8)
        mask += row
    # The height in an icon's header counts the colour image and the mask.
    header = info_header(picture.width, 2 * picture.height, 4, 0,
                         len(colour_bits) + len(mask))
    return header + palette_bytes(palette) + colour_bits + bytes(mask)


def write_ico4(path, globes):
    """An icon file of 4-bit images, one per (picture, transparent) pair."""
    images = [icon_image(picture, transparent) for picture, transparent in globes]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries = b""
    for (picture, _), image in zip(globes, images):
        entries += struct.pack("<BBBBHHII", picture.width, picture.height, 16, 0, 1,
                               4, len(image), offset)
        offset += len(image)
    path.write_bytes(directory + entries + b"".join(images))


# The screen scales a bitmap is drawn for, with the ending of its file name.
SCALES = [(1, ""), (1.5, "_150"), (2, "_200")]
ICON_SIZES = [16, 24, 32, 48, 64]

# The pictures that carry words: the file's name, the words as the panel
# names the button (the catalogue's msgid), and the drawing.
WORDED = [
    ("direction", "Change Direction", draw_direction),
    ("start", "Start / Initialize", lambda words, scale: draw_label(words, 105, 0, scale)),
    ("exit", "Exit", lambda words, scale: draw_label(words, 65, 0.5, scale)),
]

# A shorter form of a catalogue's words, by language, for a picture that
# has no room for them; the accessible name keeps the catalogue's.
SHORTER = {
    "de": {
        "Start / Initialize": "Start / Init.",
    },
}


def catalogues():
    """{language: its translations} for every po/LANGUAGE.po, compiled by msgfmt."""
    found = {}
    with tempfile.TemporaryDirectory() as folder:
        for po in sorted(PO.glob("*.po")):
            mo = Path(folder) / (po.stem + ".mo")
            subprocess.run(["msgfmt", "--check-format", "-o", str(mo), str(po)], check=True)
            with mo.open("rb") as compiled:
                found[po.stem] = gettext.GNUTranslations(compiled)
    return found


def worded_pictures(language, translations):
    """(file name, picture) of every worded picture at every scale in
    `language` ("" for English): the catalogue's words where they fit at
    every scale, else SHORTER's; exits when neither fits."""
    suffix = f"_{language}" if language else ""
    drawn = []
    for name, english, draw in WORDED:
        candidates = [english]
        if language:
            translated = translations.gettext(english)
            if translated == english:
                sys.exit(f"po/{language}.po has no translation of {english!r}")
            candidates = [translated]
            if english in SHORTER.get(language, {}):
                candidates.append(SHORTER[language][english])
        faults = []
        for words in candidates:
            try:
                drawn += [(f"{name}{suffix}{ending}.bmp", draw(words, scale))
                          for scale, ending in SCALES]
                break
            except DoesNotFit as fault:
                faults.append(str(fault))
        else:
            sys.exit(f"{name}{suffix}.bmp: " + "; ".join(faults))
    return drawn


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: draw_images.py OUTPUT_DIR")
    out = Path(sys.argv[1])
    for font in (BOLD_ITALIC, DEJAVU_BOLD):
        if not font.is_file():
            sys.exit(f"missing font {font}")
    bitmaps = []
    for scale, ending in SCALES:
        bitmaps += [
            (f"address_up{ending}.bmp", draw_address(True, scale), write_bmp24),
            (f"address_down{ending}.bmp", draw_address(False, scale), write_bmp24),
            (f"stop{ending}.bmp", draw_stop(scale), write_bmp4),
            (f"internet{ending}.bmp", draw_label("Internet", 65, 0.5, scale),
             write_bmp4),
        ]
    worded = worded_pictures("", None)
    for language, translations in catalogues().items():
        worded += worded_pictures(language, translations)
    bitmaps += [(name, picture, write_bmp4) for name, picture in worded]
    globes = [draw_globe(size) for size in ICON_SIZES]
    pictures = [(name, picture) for name, picture, _ in bitmaps]
    pictures += [(f"panel.ico {g.width}", g) for g, _ in globes]
    for name, picture in pictures:
        greys = FORBIDDEN.intersection(picture.colours())
        if greys:
            sys.exit(f"{name} holds the system greys {sorted(greys)}")
    for name, picture, write in bitmaps:
        write(out / name, picture)
    write_ico4(out / "panel.ico", globes)


if __name__ == "__main__":
    main()
