#!/usr/bin/python3
"""Renders every cursor and every icon image of a .res file, enlarged and labelled, into one PNG.

Usage: contact_sheet.py OUT.png RESFILE
       contact_sheet.py --each OUT_DIR RESFILE

Transparent pixels show a grey checkerboard, pixels that would invert the screen show magenta,
and a cursor's hot spot is framed in red.

With --each, every cursor and the 16-colour image of every icon become a picture of their own, as
the user sees them, three times the screen size, transparent where they are transparent:
cursor-<id>.png and icon-<id>.png (the user guide's pictures).
"""

import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import restools  # noqa: E402

SCALE = 8
PAD = 12
LABEL_H = 7 * 2 + 8
COLUMNS = 5

# A 5 x 7 font for the labels: each glyph is 7 rows of 5 bits.
FONT = {
    "0": "01110 10001 10011 10101 11001 10001 01110", "1": "00100 01100 00100 00100 00100 00100 01110",
    "2": "01110 10001 00001 00010 00100 01000 11111", "3": "11110 00001 00001 01110 00001 00001 11110",
    "4": "00010 00110 01010 10010 11111 00010 00010", "5": "11111 10000 11110 00001 00001 10001 01110",
    "6": "00110 01000 10000 11110 10001 10001 01110", "7": "11111 00001 00010 00100 01000 01000 01000",
    "8": "01110 10001 10001 01110 10001 10001 01110", "9": "01110 10001 10001 01111 00001 00010 01100",
    "A": "01110 10001 10001 11111 10001 10001 10001", "B": "11110 10001 10001 11110 10001 10001 11110",
    "C": "01110 10001 10000 10000 10000 10001 01110", "D": "11110 10001 10001 10001 10001 10001 11110",
    "E": "11111 10000 10000 11110 10000 10000 11111", "F": "11111 10000 10000 11110 10000 10000 10000",
    "G": "01110 10001 10000 10111 10001 10001 01111", "H": "10001 10001 10001 11111 10001 10001 10001",
    "I": "01110 00100 00100 00100 00100 00100 01110", "K": "10001 10010 10100 11000 10100 10010 10001",
    "L": "10000 10000 10000 10000 10000 10000 11111", "N": "10001 11001 10101 10011 10001 10001 10001",
    "O": "01110 10001 10001 10001 10001 10001 01110", "P": "11110 10001 10001 11110 10000 10000 10000",
    "R": "11110 10001 10001 11110 10100 10010 10001", "S": "01111 10000 10000 01110 00001 00001 11110",
    "T": "11111 00100 00100 00100 00100 00100 00100", "U": "10001 10001 10001 10001 10001 10001 01110",
    "X": "10001 10001 01010 00100 01010 10001 10001", "Y": "10001 10001 01010 00100 00100 00100 00100",
    "(": "00010 00100 01000 01000 01000 00100 00010", ")": "01000 00100 00010 00010 00010 00100 01000",
    ",": "00000 00000 00000 00000 01100 00100 01000", "-": "00000 00000 00000 11111 00000 00000 00000",
    " ": "00000 00000 00000 00000 00000 00000 00000",
}


class Canvas:
    def __init__(self, w, h, colour):
        self.w, self.h = w, h
        self.px = [bytearray(bytes(colour) * w) for _ in range(h)]

    def rect(self, x, y, w, h, colour):
        for yy in range(max(y, 0), min(y + h, self.h)):
            row = self.px[yy]
            for xx in range(max(x, 0), min(x + w, self.w)):
                row[4 * xx:4 * xx + 4] = bytes(colour)

    def text(self, x, y, s, colour, size=2):
        for ch in s.upper():
            glyph = FONT.get(ch, FONT[" "]).split()
            for gy, bits in enumerate(glyph):
                for gx, b in enumerate(bits):
                    if b == "1":
                        self.rect(x + gx * size, y + gy * size, size, size, colour)
            x += 6 * size


def draw_image(canvas, x0, y0, rows, hotspot=None):
    for y, row in enumerate(rows):
        for x, px in enumerate(row):
            if px is None:  # a checkerboard of half-pixel squares
                half = SCALE // 2
                for sy in (0, 1):
                    for sx in (0, 1):
                        c = 210 if (sx + sy) % 2 == 0 else 235
                        canvas.rect(x0 + x * SCALE + sx * half, y0 + y * SCALE + sy * half, half, half,
                                    (c, c, c, 255))
                continue
            colour = (255, 0, 255, 255) if px == "invert" else tuple(px) + (255,)
            canvas.rect(x0 + x * SCALE, y0 + y * SCALE, SCALE, SCALE, colour)
    if hotspot:
        hx, hy = hotspot
        red = (230, 0, 0, 255)
        x, y = x0 + hx * SCALE - 1, y0 + hy * SCALE - 1
        for edge in ((x, y, SCALE + 2, 2), (x, y + SCALE, SCALE + 2, 2),
                     (x, y, 2, SCALE + 2), (x + SCALE, y, 2, SCALE + 2)):
            canvas.rect(*edge, red)


def cells_from_res(res):
    cells = []
    for (rtype, name, lang), group in sorted(res.items(), key=lambda kv: str(kv[0][1])):
        if rtype == restools.RT_GROUP_CURSOR:
            for e in restools.group_entries(group, True):
                image = res[(restools.RT_CURSOR, e["id"], lang)]
                hx, hy = int.from_bytes(image[0:2], "little"), int.from_bytes(image[2:4], "little")
                w, h, bpp, rows = restools.decode_dib(image[4:])
                cells.append((f"{name} ({hx},{hy})", rows, (hx, hy)))
    for (rtype, name, lang), group in sorted(res.items(), key=lambda kv: str(kv[0][1])):
        if rtype == restools.RT_GROUP_ICON:
            for e in restools.group_entries(group, False):
                w, h, bpp, rows = restools.decode_dib(res[(restools.RT_ICON, e["id"], lang)])
                cells.append((f"{name} {bpp}BPP", rows, None))
    return cells


EACH_SCALE = 3


def each_picture(res):
    """{file name: PNG bytes}: every cursor, and every icon's 16-colour image, on its own."""
    images = []
    for (rtype, name, lang), group in res.items():
        if rtype == restools.RT_GROUP_CURSOR:
            for e in restools.group_entries(group, True):
                images.append((f"cursor-{name}.png", res[(restools.RT_CURSOR, e["id"], lang)][4:]))
        elif rtype == restools.RT_GROUP_ICON:
            entries = [e for e in restools.group_entries(group, False)
                       if restools.decode_dib(res[(restools.RT_ICON, e["id"], lang)])[2] == 4]
            for e in entries:
                images.append((f"icon-{name}.png", res[(restools.RT_ICON, e["id"], lang)]))
    out = {}
    for file_name, dib in images:
        w, h, bpp, rows = restools.decode_dib(dib)
        canvas = Canvas(w * EACH_SCALE, h * EACH_SCALE, (0, 0, 0, 0))
        for y, row in enumerate(rows):
            for x, px in enumerate(row):
                if px is not None:
                    colour = (255, 0, 255, 255) if px == "invert" else tuple(px) + (255,)
                    canvas.rect(x * EACH_SCALE, y * EACH_SCALE, EACH_SCALE, EACH_SCALE, colour)
        out[file_name] = restools.png_rgba(canvas.w, canvas.h, canvas.px)
    return out


def main(argv):
    if len(argv) == 4 and argv[1] == "--each":
        with open(argv[3], "rb") as f:
            pictures = each_picture(restools.read_res(f.read()))
        if not pictures:
            sys.exit(f"contact sheet: no cursors or icons in {argv[3]}")
        os.makedirs(argv[2], exist_ok=True)
        for name, data in sorted(pictures.items()):
            with open(os.path.join(argv[2], name), "wb") as f:
                f.write(data)
        return
    if len(argv) != 3:
        sys.exit(__doc__)
    out, res_path = argv[1], argv[2]
    with open(res_path, "rb") as f:
        cells = cells_from_res(restools.read_res(f.read()))
    if not cells:
        sys.exit(f"contact sheet: no cursors or icons in {res_path}")
    cell_w = 32 * SCALE + PAD
    cell_h = 32 * SCALE + LABEL_H + PAD
    rows = (len(cells) + COLUMNS - 1) // COLUMNS
    canvas = Canvas(PAD + COLUMNS * cell_w, PAD + rows * cell_h, (255, 255, 255, 255))
    for i, (label, image, hotspot) in enumerate(cells):
        x = PAD + (i % COLUMNS) * cell_w
        y = PAD + (i // COLUMNS) * cell_h
        canvas.text(x, y, label, (0, 0, 0, 255))
        canvas.rect(x - 1, y + LABEL_H - 1, 32 * SCALE + 2, 32 * SCALE + 2, (90, 90, 90, 255))
        draw_image(canvas, x, y + LABEL_H, image, hotspot)
    with open(out, "wb") as f:
        f.write(restools.png_rgba(canvas.w, canvas.h, canvas.px))


if __name__ == "__main__":
    main(sys.argv)
