#!/usr/bin/python3
"""Checks the screenshots of the module's dialogs (scripts/wine-env.sh screenshots): each file is a sound PNG
and shows a real dialog, not an empty or black rectangle: a frame, a coloured caption with its title text on it,
and text and buttons in the client area.

usage: check_screenshots.py DIR
"""
import struct
import sys
import zlib
from collections import Counter

# file -> (the dialog, exact outer size or None when Windows sizes it from the template, least client size)
EXPECTED = {
    "about_box.png": ("About box (17000)", (258, 178), None),        # the module sets its bounds
    "about_plugin.png": ("About This Plug-in (16050)", None, (239, 130)),  # 159 x 80 dialog units
    "error_dialog.png": ("Plug-in Error (16051)", None, (278, 150)),       # 185 x 92 dialog units
}


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    at, chunks = 8, []
    while at < len(data):
        (n,) = struct.unpack(">I", data[at:at + 4])
        kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + n]
        (crc,) = struct.unpack(">I", data[at + 8 + n:at + 12 + n])
        if zlib.crc32(kind + body) != crc:
            raise ValueError("bad CRC in chunk %r" % kind)
        chunks.append((kind, body))
        at += 12 + n
    if [k for k, _ in chunks][0] != b"IHDR" or chunks[-1][0] != b"IEND":
        raise ValueError("chunks out of order")
    width, height, depth, colour, _, _, interlace = struct.unpack(">IIBBBBB", chunks[0][1])
    if (depth, colour, interlace) != (8, 2, 0):
        raise ValueError("not 8-bit RGB without interlace")
    raw = zlib.decompress(b"".join(b for k, b in chunks if k == b"IDAT"))  # checks the Adler-32 too
    stride = width * 3 + 1
    if len(raw) != stride * height or any(raw[y * stride] != 0 for y in range(height)):
        raise ValueError("image data of the wrong size or with filtered rows")
    rows = [[tuple(raw[y * stride + 1 + x * 3:y * stride + 4 + x * 3]) for x in range(width)] for y in range(height)]
    return width, height, rows


def grey(p):
    return max(p) - min(p) < 24


def dark(p):
    return sum(p) < 200


def check(path, what, size, least_client):
    width, height, rows = read_png(path)
    problems = []
    if size and (width, height) != size:
        problems.append("%d x %d, expected %d x %d" % (width, height, size[0], size[1]))
    if least_client and (width < least_client[0] or height < least_client[1] + 15):
        problems.append("%d x %d is smaller than the template's client area and a caption" % (width, height))
    colours = Counter(p for row in rows for p in row)
    if len(colours) < 6:
        problems.append("only %d colours: blank" % len(colours))

    # The caption: a band of rows near the top filled mostly with one colour that is not grey, carrying text.
    band = [y for y in range(min(30, height)) if sum(1 for p in rows[y] if not grey(p)) > width * 0.6]
    if len(band) < 10:
        problems.append("no coloured caption at the top (%d coloured rows)" % len(band))
    elif not any(dark(p) for y in band for p in rows[y][: width // 2]):
        problems.append("no title text on the caption")

    # The client area below it: the face colour most of all, with text and button edges in it.
    below = rows[(band[-1] + 3 if band else 30):height - 3]
    inner = [p for row in below for p in row[3:width - 3]]
    if inner:
        face, count = Counter(inner).most_common(1)[0]
        if not grey(face) or count < len(inner) * 0.5:
            problems.append("the client area is not mostly the dialog's face colour")
        if sum(1 for p in inner if dark(p)) < 200:
            problems.append("hardly any text in the client area")
    return problems


def main():
    if len(sys.argv) != 2:
        print(__doc__)
        return 2
    failed = False
    for name, (what, size, least_client) in EXPECTED.items():
        path = "%s/%s" % (sys.argv[1], name)
        try:
            problems = check(path, what, size, least_client)
        except (OSError, ValueError, zlib.error) as e:
            problems = [str(e)]
        print("%s %s: %s" % ("ok  " if not problems else "FAIL", what, path if not problems else "; ".join(problems)))
        failed = failed or bool(problems)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
