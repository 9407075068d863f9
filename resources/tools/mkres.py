#!/usr/bin/python3
"""Generates the binary inputs of PellistraTool.rc into one folder:

    cursor-<id>.cur     from pictures/cursor-<id>.txt
    icon-<id>.ico       from pictures/icon-<id>-1.txt (2 colours) and icon-<id>-4.txt (16 colours)
    pipl.bin            the plug-in property list the host reads to find the entry point
    logo.png            the maker's logo, 180 x 218 RGBA, exactly 5429 bytes
    PellistraTool.manifest   the module's own (empty) assembly manifest, 146 bytes

Usage: mkres.py PICTURES_DIR OUT_DIR
"""

import math
import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import restools  # noqa: E402

PLUGIN_NAME = "PellistraToolPLGName"
ENTRY_POINT = "PluginMain"
LOGO_SIZE = (180, 218)
LOGO_BYTES = 5429
MANIFEST = ('\ufeff<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
            '<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0"></assembly>\r\n')


def fourcc(code):
    """A four-character code as the host stores it: a 32-bit integer, first character in the
    most significant byte, written little-endian (so 'ADBE' becomes the bytes 'EBDA')."""
    return struct.pack("<I", int.from_bytes(code.encode("ascii"), "big"))


def pipl_text(text):
    """NUL-terminated, filled with NULs to a multiple of 4 bytes."""
    raw = text.encode("ascii") + b"\0"
    return raw + b"\0" * (-len(raw) % 4)


def pipl():
    props = [
        ("kind", fourcc("SPEA")),                 # a plug-in of the host's suite architecture
        ("ivrs", struct.pack("<i", 2)),           # interface version
        ("wx86", pipl_text(ENTRY_POINT)),         # entry point for 32-bit x86 Windows
        ("pinm", pipl_text(PLUGIN_NAME)),         # plug-in name
    ]
    # Header: a 16-bit word 1, then version 0 and the property count, both 32-bit and unaligned.
    out = struct.pack("<Hii", 1, 0, len(props))
    for key, data in props:
        out += fourcc("ADBE") + fourcc(key) + struct.pack("<ii", 0, len(data)) + data
    assert len(out) == 118, len(out)
    return out


def logo():
    """A white letter C on a light blue tile with rounded corners, antialiased by 4 x 4
    supersampling; outside the tile is fully transparent."""
    w, h = LOGO_SIZE
    radius = 26.0
    blue = (120, 184, 232)
    cx, cy = w / 2, h / 2
    outer, inner = 64.0, 38.0
    gap = math.radians(42)  # half the opening of the C, facing right
    n = 4

    def in_tile(x, y):
        dx = max(radius - x, 0.0, x - (w - radius))
        dy = max(radius - y, 0.0, y - (h - radius))
        return dx * dx + dy * dy <= radius * radius

    def in_letter(x, y):
        dx, dy = x - cx, y - cy
        r2 = dx * dx + dy * dy
        if not inner * inner <= r2 <= outer * outer:
            return False
        return abs(math.atan2(dy, dx)) >= gap

    rows = []
    for py in range(h):
        row = bytearray()
        for px in range(w):
            tile = letter = 0
            for sy in range(n):
                for sx in range(n):
                    x, y = px + (sx + 0.5) / n, py + (sy + 0.5) / n
                    if in_tile(x, y):
                        tile += 1
                        if in_letter(x, y):
                            letter += 1
            if tile == 0:
                row += b"\0\0\0\0"
                continue
            t = letter / tile
            row += bytes(round(c + (255 - c) * t) for c in blue) + bytes([round(255 * tile / (n * n))])
        rows.append(row)
    return restools.png_rgba(w, h, rows, total_size=LOGO_BYTES)


def load(path):
    with open(path, encoding="ascii") as f:
        return restools.parse_picture(f.read(), os.path.basename(path))


def main(argv):
    if len(argv) != 3:
        sys.exit(__doc__)
    pictures, out = argv[1], argv[2]
    os.makedirs(out, exist_ok=True)
    files = {}
    icons = {}
    for name in sorted(os.listdir(pictures)):
        if not name.endswith(".txt"):
            continue
        stem = name[:-4]
        pic = load(os.path.join(pictures, name))
        if stem.startswith("cursor-") and pic.kind == "cursor":
            files[stem + ".cur"] = restools.cursor_file(pic)
        elif stem.startswith("icon-") and pic.kind == "icon":
            group = stem.rsplit("-", 1)[0]
            icons.setdefault(group, []).append(pic)
        else:
            sys.exit(f"mkres: {name}: name and header disagree")
    for group, pics in icons.items():
        pics.sort(key=lambda p: p.bpp)  # 2 colours first, then 16
        files[group + ".ico"] = restools.icon_file(pics)
    files["pipl.bin"] = pipl()
    files["logo.png"] = logo()
    files["PellistraTool.manifest"] = MANIFEST.encode("utf-8")
    assert len(files["PellistraTool.manifest"]) == 146
    for name, data in files.items():
        with open(os.path.join(out, name), "wb") as f:
            f.write(data)


if __name__ == "__main__":
    main(sys.argv)
