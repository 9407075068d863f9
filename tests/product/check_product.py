#!/usr/bin/python3
"""Byte-level checks of the built module PellistraTool.aip.

    check_product.py [--x64] PATH/TO/PellistraTool.aip [unittest options]

The product is a 32-bit x86 DLL; --x64 checks the x86_64 twin instead, whose machine differs
and whose resources are the same. Reads the file only, runs nothing.
"""

import os
import struct
import sys
import unittest
import zlib

import pefile

MODULE_PATH = None
X64 = False

RT_CURSOR, RT_STRING, RT_ICON, RT_DIALOG, RT_VERSION = 1, 6, 3, 5, 16
RT_GROUP_CURSOR, RT_GROUP_ICON, RT_MANIFEST = 12, 14, 24
ENGLISH_US = 1033

CURSOR_IDS = [18001, 18002, 18003, 18007, 18008, 18009, 18010, 18021, 18022, 18023]
ICON_GROUP_IDS = [18051, 18057]
DIALOG_IDS = [16050, 16051, 16100, 16101, 17000]
STRING_IDS = list(range(16000, 16003)) + list(range(16050, 16063)) + [16100] + list(range(18101, 18105))

NOTICE = "Copyright 2007-2026 Calvenard. All rights reserved."

# The version, from the one file that gives it to the version resource and to the release package.
with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "VERSION"), encoding="ascii") as _f:
    VERSION = _f.read().strip()

_module = None


class Module:
    """The PE file and its resources as {(type, id): [(language, bytes), ...]}."""

    def __init__(self, path):
        self.pe = pefile.PE(path)
        self.resources = {}
        directory = getattr(self.pe, "DIRECTORY_ENTRY_RESOURCE", None)
        for rtype in directory.entries if directory else []:
            tkey = str(rtype.name) if rtype.name is not None else rtype.id
            for name in rtype.directory.entries:
                nkey = str(name.name) if name.name is not None else name.id
                for lang in name.directory.entries:
                    data = self.pe.get_data(lang.data.struct.OffsetToData, lang.data.struct.Size)
                    self.resources.setdefault((tkey, nkey), []).append((lang.id, data))

    def get(self, rtype, rid):
        entries = self.resources.get((rtype, rid))
        if not entries:
            raise AssertionError(f"no resource ({rtype}, {rid})")
        return dict(entries)[ENGLISH_US]


def module():
    global _module
    if _module is None:
        _module = Module(MODULE_PATH)
    return _module


def utf16z(data, at):
    end = at
    while data[end:end + 2] != b"\0\0":
        end += 2
    return data[at:end].decode("utf-16-le"), end + 2


def sz_or_ord(data, at):
    if data[at:at + 2] == b"\xff\xff":
        return struct.unpack_from("<H", data, at + 2)[0], at + 4
    return utf16z(data, at)


def parse_dialog(data):
    style, exstyle, count, x, y, cx, cy = struct.unpack_from("<IIHhhhh", data, 0)
    menu, at = sz_or_ord(data, 18)
    cls, at = sz_or_ord(data, at)
    title, at = utf16z(data, at)
    size = None
    font = None
    if style & 0x40:
        size = struct.unpack_from("<H", data, at)[0]
        font, at = utf16z(data, at + 2)
    items = []
    for _ in range(count):
        at += -at % 4
        istyle, iex, ix, iy, icx, icy, iid = struct.unpack_from("<IIhhhhH", data, at)
        icls, at = sz_or_ord(data, at + 18)
        itext, at = sz_or_ord(data, at)
        extra = struct.unpack_from("<H", data, at)[0]
        at += 2 + extra
        items.append((iid if iid != 0xFFFF else -1, icls, istyle, (ix, iy, icx, icy), itext, iex))
    return dict(style=style, exstyle=exstyle, rect=(x, y, cx, cy), menu=menu, cls=cls, title=title,
                font=(size, font), items=items)


def decode_image(data):
    """A cursor/icon DIB as rows of pixels: None (transparent), 'invert', or (r, g, b)."""
    hsize, width, height2, planes, bpp = struct.unpack_from("<IiiHH", data, 0)
    ncol = struct.unpack_from("<I", data, 32)[0] or (1 << bpp)
    palette = [tuple(data[hsize + 4 * i:hsize + 4 * i + 3][::-1]) for i in range(ncol)]
    height = height2 // 2
    xor_at = hsize + 4 * ncol
    xor_stride = (width * bpp + 31) // 32 * 4
    and_at = xor_at + xor_stride * height
    and_stride = (width + 31) // 32 * 4

    def field(at, stride, bits, x, y):
        pos = x * bits
        byte = data[at + (height - 1 - y) * stride + pos // 8]
        return (byte >> (8 - bits - pos % 8)) & ((1 << bits) - 1)

    rows = []
    for y in range(height):
        row = []
        for x in range(width):
            colour = palette[field(xor_at, xor_stride, bpp, x, y)]
            if field(and_at, and_stride, 1, x, y):
                row.append(None if colour == (0, 0, 0) else "invert")
            else:
                row.append(colour)
        rows.append(row)
    return rows


def bbox(points):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    return (min(xs), max(xs), min(ys), max(ys)) if points else None


def opaque(rows):
    return {(x, y) for y, row in enumerate(rows) for x, p in enumerate(row) if p is not None}


BLACK, WHITE, GREY = (0, 0, 0), (255, 255, 255), (192, 192, 192)


def cursor_image(rid):
    m = module()
    group = m.get(RT_GROUP_CURSOR, rid)
    image_id = struct.unpack_from("<H", group, 6 + 12)[0]
    return m.get(RT_CURSOR, image_id)


def cursor_pixels(rid):
    return decode_image(cursor_image(rid)[4:])


def icon_images(gid):
    m = module()
    group = m.get(RT_GROUP_ICON, gid)
    count = struct.unpack_from("<H", group, 4)[0]
    return [m.get(RT_ICON, struct.unpack_from("<H", group, 6 + 14 * i + 12)[0]) for i in range(count)]


class PeImage(unittest.TestCase):
    def test_machine_and_dll_flag(self):
        pe = module().pe
        self.assertEqual(pe.FILE_HEADER.Machine, 0x8664 if X64 else 0x14C)
        self.assertEqual(pe.OPTIONAL_HEADER.Magic, 0x20B if X64 else 0x10B)
        self.assertTrue(pe.FILE_HEADER.Characteristics & 0x2000, "not a DLL")

    def test_one_undecorated_export(self):
        pe = module().pe
        names = [s.name.decode() for s in pe.DIRECTORY_ENTRY_EXPORT.symbols]
        self.assertEqual(names, ["PluginMain"])

    def test_imports_only_system_libraries(self):
        pe = module().pe
        imports = {d.dll.decode().lower(): [i.name.decode() for i in d.imports if i.name]
                   for d in pe.DIRECTORY_ENTRY_IMPORT}
        self.assertLessEqual(set(imports), {"kernel32.dll", "user32.dll", "msvcrt.dll"})
        # The cursors are loaded and shown through USER32.
        self.assertIn("LoadCursorA", imports.get("user32.dll", []))
        self.assertIn("SetCursor", imports.get("user32.dll", []))

    def test_checksum_is_computed(self):
        # A stale or zero checksum makes the file fail the checks of loaders and signing tools that verify it.
        pe = module().pe
        self.assertNotEqual(pe.OPTIONAL_HEADER.CheckSum, 0)
        self.assertEqual(pe.OPTIONAL_HEADER.CheckSum, pe.generate_checksum())

    def test_time_stamps_agree(self):
        # All three come from the one commit the file was built from (cmake/pe_stamp.py), none from the clock.
        pe = module().pe
        stamps = {"file header": pe.FILE_HEADER.TimeDateStamp,
                  "export directory": pe.DIRECTORY_ENTRY_EXPORT.struct.TimeDateStamp,
                  "resource directory": pe.DIRECTORY_ENTRY_RESOURCE.struct.TimeDateStamp}
        self.assertEqual(len(set(stamps.values())), 1, stamps)

    def test_no_cpp_demangler(self):
        # The runtime's default terminate handler drags its demangler in (a third of the file); the module
        # brings its own handler, and the demangler's texts must not be in the file.
        if X64:
            self.skipTest("the twin keeps its debug information, whose type names hold the same texts")
        with open(MODULE_PATH, "rb") as f:
            data = f.read()
        for text in (b"(anonymous namespace)", b"decltype(nullptr)"):
            self.assertFalse(text in data, f"{text.decode()!r} found: the C++ demangler is linked in")


# The property list written out by hand from its layout: a 10-byte header and four properties,
# four-character codes stored as little-endian integers (so 'ADBE' reads "EBDA").
EXPECTED_PIPL = bytes.fromhex(
    "0100" "00000000" "04000000"
    "45424441" "646e696b" "00000000" "04000000" "41455053"
    "45424441" "73727669" "00000000" "04000000" "02000000"
    "45424441" "36387877" "00000000" "0c000000") + b"PluginMain\0\0" + bytes.fromhex(
    "45424441" "6d6e6970" "00000000" "18000000") + b"PellistraToolPLGName\0\0\0\0"


class PropertyList(unittest.TestCase):
    def setUp(self):
        self.pipl = module().get("PIPL", 16000)

    def test_bytes(self):
        self.assertEqual(len(EXPECTED_PIPL), 118)
        self.assertEqual(self.pipl, EXPECTED_PIPL)

    def test_properties_walk_to_the_end(self):
        header_word, version, count = struct.unpack_from("<Hii", self.pipl, 0)
        self.assertEqual((header_word, version, count), (1, 0, 4))
        at, keys = 10, []
        for _ in range(count):
            vendor, key, pid, length = struct.unpack_from("<IIii", self.pipl, at)
            self.assertEqual(vendor.to_bytes(4, "big"), b"ADBE")
            self.assertEqual(length % 4, 0)
            keys.append((at, key.to_bytes(4, "big").decode(), length))
            at += 16 + length
        self.assertEqual(at, len(self.pipl))
        self.assertEqual(keys, [(10, "kind", 4), (30, "ivrs", 4), (50, "wx86", 12), (78, "pinm", 24)])
        kind = struct.unpack_from("<I", self.pipl, 26)[0]
        self.assertEqual(kind.to_bytes(4, "big"), b"SPEA")


class Inventory(unittest.TestCase):
    EXPECTED = (
        {("PIPL", 16000), ("PNGI", 1801), (RT_VERSION, 1), (RT_MANIFEST, 2)}
        | {(RT_GROUP_CURSOR, i) for i in CURSOR_IDS}
        | {(RT_GROUP_ICON, i) for i in ICON_GROUP_IDS}
        | {(RT_DIALOG, i) for i in DIALOG_IDS}
        | {(RT_STRING, i // 16 + 1) for i in STRING_IDS}
    )

    def test_named_and_listed_resources(self):
        present = {k for k in module().resources if k[0] not in (RT_CURSOR, RT_ICON)}
        self.assertEqual(sorted(present, key=str), sorted(self.EXPECTED, key=str))

    def test_images_belong_to_groups(self):
        m = module()
        cursor_images = {struct.unpack_from("<H", m.get(RT_GROUP_CURSOR, i), 18)[0] for i in CURSOR_IDS}
        icon_images = set()
        for gid in ICON_GROUP_IDS:
            group = m.get(RT_GROUP_ICON, gid)
            icon_images |= {struct.unpack_from("<H", group, 6 + 14 * i + 12)[0] for i in range(2)}
        self.assertEqual({k[1] for k in m.resources if k[0] == RT_CURSOR}, cursor_images)
        self.assertEqual({k[1] for k in m.resources if k[0] == RT_ICON}, icon_images)
        self.assertEqual(len(cursor_images), len(CURSOR_IDS))  # 18009 has an image of its own

    def test_every_resource_is_english_us_only(self):
        for key, entries in module().resources.items():
            with self.subTest(resource=key):
                self.assertEqual([lang for lang, _ in entries], [ENGLISH_US])

    def test_absent_resources(self):
        m = module()
        for absent in [(RT_GROUP_ICON, 18050)] + [(RT_GROUP_ICON, i) for i in range(18052, 18057)]:
            with self.subTest(resource=absent):
                self.assertNotIn(absent, m.resources)
        self.assertIsNone(string_text(18100))
        self.assertIsNone(string_text(16063))  # the error list ends after entry 12


def string_text(sid):
    entries = module().resources.get((RT_STRING, sid // 16 + 1))
    if not entries:
        return None
    block = dict(entries)[ENGLISH_US]
    at = 0
    for _ in range(sid % 16):
        at += 2 + 2 * struct.unpack_from("<H", block, at)[0]
    length = struct.unpack_from("<H", block, at)[0]
    return block[at + 2:at + 2 + 2 * length].decode("utf-16-le") if length else None


STRINGS = {
    16000: "<First Mac index is 1>",
    16001: "Pellistra Filters",
    16002: "Pellistra Filter...",
    16050: "<Mac strings begin at index 1>",
    16051: "-108",
    16052: "The filter cannot complete because there isn't enough memory (RAM) available.",
    16053: "271",
    16054: "The filter cannot complete because there isn't enough memory (RAM) available.",
    16055: "SEGM",
    16056: "The filter cannot complete because a layer is locked or invisible.",
    16057: "NESS",
    16058: "The filter cannot complete because a path has too many anchor points.",
    16059: "!sel",
    16060: "The selection is not valid for this filter.",
    16061: "<Others>",
    16062: "The filter cannot complete because of an unknown error.",
    16100: "<First Mac index is 1>",
    18101: "Arrange Tool",
    18102: "Arrange Tool",
    18103: "Lock Tool",
    18104: "Lock Tool",
}


class Strings(unittest.TestCase):
    def test_texts(self):
        self.assertEqual(sorted(STRINGS), STRING_IDS)
        for sid, text in STRINGS.items():
            with self.subTest(id=sid):
                self.assertEqual(string_text(sid), text)

    def test_no_other_strings_in_the_blocks(self):
        blocks = {sid // 16 for sid in STRING_IDS}
        for block in blocks:
            for sid in range(block * 16, block * 16 + 16):
                if sid not in STRINGS:
                    with self.subTest(id=sid):
                        self.assertIsNone(string_text(sid))


BUTTON, EDIT, STATIC = 0x80, 0x81, 0x82
FILTER_DIALOG = dict(style=0x80C800C0, rect=(0, 0, 146, 73), title="Filter", items=[
    (1, BUTTON, 0x50010001, (89, 7, 50, 14), "OK"),
    (2, BUTTON, 0x50010000, (89, 25, 50, 14), "Cancel"),
    (-1, STATIC, 0x50020000, (7, 10, 24, 8), "Angle:"),
    (3, EDIT, 0x50810080, (33, 8, 40, 12), ""),
    (-1, STATIC, 0x50020000, (7, 45, 132, 20), "Note: Filter works best with lots of anchor points."),
])
DIALOGS = {
    17000: dict(style=0x80C800C0, rect=(0, 0, 100, 100), title="", items=[
        (1, STATIC, 0x50020000, (4, 4, 80, 8), "Pellistra 1.1"),
        (2, STATIC, 0x50020000, (4, 13, 140, 8), "Calvenard Software, 2007-2026"),
        (3, STATIC, 0x50020000, (4, 22, 80, 8), "www.calvenard.com"),
        (7, BUTTON, 0x50010000, (68, 246, 60, 20), "OK"),
        (9, BUTTON, 0x50010000, (132, 246, 60, 20), "Website"),
    ]),
    16050: dict(style=0x90C800C0, rect=(0, 0, 159, 80), title="About This Plug-in", items=[
        (1, BUTTON, 0x50010001, (109, 12, 40, 14), "OK"),
        (-1, STATIC, 0x50020000, (7, 12, 93, 27),
         "Pellistra is a plug-in built with the Adobe Illustrator SDK.\nwww.calvenard.com"),
        (-1, STATIC, 0x50020000, (11, 44, 129, 20), NOTICE),
    ]),
    16051: dict(style=0x90C800C0, rect=(0, 0, 185, 92), title="Plug-in Error", items=[
        (1, BUTTON, 0x50010001, (127, 65, 50, 14), "OK"),
        (2, STATIC, 0x50020000, (43, 12, 126, 28), "Message"),
        (3, STATIC, 0x50020000, (13, 66, 30, 8), "Code"),
        (4, STATIC, 0x50000007, (10, 10, 18, 20), ""),
    ]),
    16100: FILTER_DIALOG,
    16101: FILTER_DIALOG,
}


class Dialogs(unittest.TestCase):
    def test_templates(self):
        for did, want in DIALOGS.items():
            with self.subTest(dialog=did):
                data = module().get(RT_DIALOG, did)
                self.assertNotEqual(data[:4], b"\x01\x00\xff\xff", "an extended template")
                got = parse_dialog(data)
                self.assertEqual((got["style"], got["exstyle"]), (want["style"], 0))
                self.assertEqual(got["rect"], want["rect"])
                self.assertEqual((got["menu"], got["cls"]), ("", ""))  # no menu, no class
                self.assertEqual(got["title"], want["title"])
                self.assertEqual(got["font"], (8, "MS Sans Serif"))
                self.assertEqual([i[:5] for i in got["items"]], want["items"])
                self.assertTrue(all(i[5] == 0 for i in got["items"]), "an item has an extended style")


def cursor_hotspot(rid):
    return struct.unpack_from("<HH", cursor_image(rid), 0)


ARROW_BOX = (11, 19, 8, 22)
CHEVRONS, SQUARE, PADLOCK = (18, 24, 6, 12), (21, 25, 18, 22), (21, 29, 11, 23)
SIGNS = {
    18001: [], 18009: [], 18002: [CHEVRONS], 18003: [CHEVRONS], 18021: [SQUARE],
    18022: [CHEVRONS, SQUARE], 18023: [CHEVRONS, SQUARE], 18007: [PADLOCK], 18008: [PADLOCK],
}


def inside(p, box):
    return box[0] <= p[0] <= box[1] and box[2] <= p[1] <= box[3]


class Cursors(unittest.TestCase):
    def test_group_entries(self):
        for rid in CURSOR_IDS:
            with self.subTest(cursor=rid):
                group = module().get(RT_GROUP_CURSOR, rid)
                self.assertEqual(struct.unpack_from("<HHH", group, 0), (0, 2, 1))
                self.assertEqual(len(group), 6 + 14)
                w, h, planes, bits, size, _ = struct.unpack_from("<HHHHIH", group, 6)
                self.assertEqual((w, h, planes, bits, size), (32, 64, 1, 1, 308))
                image = cursor_image(rid)
                self.assertEqual(len(image), 308)
                self.assertEqual(struct.unpack_from("<IiiHH", image, 4), (40, 32, 64, 1, 1))
                self.assertEqual(image[4 + 40:4 + 48], bytes.fromhex("00000000 ffffff00"))

    def test_hot_spots(self):
        for rid in CURSOR_IDS:
            with self.subTest(cursor=rid):
                self.assertEqual(cursor_hotspot(rid), (15, 20) if rid == 18010 else (12, 9))

    def test_only_black_white_and_transparent_and_a_white_border(self):
        for rid in CURSOR_IDS:
            with self.subTest(cursor=rid):
                rows = cursor_pixels(rid)
                colours = {p for row in rows for p in row}
                self.assertLessEqual(colours, {None, BLACK, WHITE}, "a pixel inverts the screen")
                for y, row in enumerate(rows):
                    for x, p in enumerate(row):
                        if p == BLACK:
                            ring = [rows[y + dy][x + dx] for dy in (-1, 0, 1) for dx in (-1, 0, 1)]
                            self.assertNotIn(None, ring, f"black pixel ({x}, {y}) touches transparency")

    def test_18009_is_the_same_picture_as_18001(self):
        self.assertEqual(cursor_image(18009), cursor_image(18001))

    def test_arrow(self):
        arrow = cursor_pixels(18001)
        points = opaque(arrow)
        self.assertEqual(bbox(points), ARROW_BOX)
        self.assertEqual(arrow[9][12], BLACK, "tip")
        self.assertEqual(arrow[8][11], WHITE, "border beyond the tip")
        self.assertEqual([arrow[9 + k][12] for k in range(8)], [BLACK] * 8, "left edge")
        self.assertEqual([arrow[9 + k][12 + k] for k in range(1, 7)], [BLACK] * 6, "slanted edge")
        self.assertEqual(arrow[13][14], WHITE, "white inside")
        stem = [(x, y) for (x, y) in points if y >= 19 and arrow[y][x] == BLACK]
        self.assertTrue(stem and all(x >= 15 for x, _ in stem), "stem runs down and to the right")
        for y in range(19, 22):
            self.assertEqual(sum(1 for x in range(32) if arrow[y][x] == BLACK), 2, f"stem row {y}")

    def test_signs_beside_the_arrow(self):
        arrow = cursor_pixels(18001)
        arrow_points = opaque(arrow)
        for rid, boxes in SIGNS.items():
            with self.subTest(cursor=rid):
                rows = cursor_pixels(rid)
                for x, y in arrow_points:
                    self.assertEqual(rows[y][x], arrow[y][x], f"arrow pixel ({x}, {y})")
                rest = opaque(rows) - arrow_points
                self.assertTrue(all(any(inside(p, b) for b in boxes) for p in rest),
                                f"pixels outside the signs: {sorted(p for p in rest if not any(inside(p, b) for b in boxes))}")
                for box in boxes:
                    self.assertEqual(bbox({p for p in rest if inside(p, box)}), box)

    def test_sign_shapes(self):
        cases = [  # cursor, pixels that must be black, pixels that must not be black
            (18002, [(23, 9), (21, 9), (19, 7), (19, 11)], [(19, 9)]),       # >> tips on the right
            (18003, [(19, 9), (21, 9), (23, 7), (23, 11)], [(23, 9)]),       # << tips on the left
            (18022, [(23, 9), (22, 19), (24, 21)], [(19, 9), (23, 22)]),
            (18023, [(19, 9), (22, 19), (24, 21)], [(23, 9)]),
            (18021, [(x, y) for x in range(22, 25) for y in range(19, 22)], [(21, 18), (25, 22)]),
            (18007, [(23, 14), (27, 14), (25, 12), (22, 17), (28, 22)], [(25, 19), (25, 20), (25, 14)]),
            (18008, [(23, 14), (25, 12), (22, 17), (28, 22)], [(27, 14), (27, 15), (27, 16), (25, 19)]),
        ]
        for rid, black, not_black in cases:
            with self.subTest(cursor=rid):
                rows = cursor_pixels(rid)
                self.assertEqual([p for p in black if rows[p[1]][p[0]] != BLACK], [])
                self.assertEqual([p for p in not_black if rows[p[1]][p[0]] == BLACK], [])

    def test_padlock_body_and_keyhole(self):
        for rid in (18007, 18008):
            with self.subTest(cursor=rid):
                rows = cursor_pixels(rid)
                body = [(x, y) for x in range(22, 29) for y in range(17, 23)]
                keyhole = [p for p in body if rows[p[1]][p[0]] != BLACK]
                self.assertEqual(keyhole, [(25, 19), (25, 20)])
                self.assertEqual(rows[19][25], WHITE)

    def test_spare_cursor(self):
        rows = cursor_pixels(18010)
        self.assertEqual([rows[20][x] for x in (12, 13, 14)], [BLACK] * 3, "stroke left of the hot spot")
        self.assertNotEqual(rows[20][11], BLACK)
        shape = {(x, y) for (x, y) in opaque(rows) if x >= 15 and rows[y][x] == BLACK}
        x0, x1, y0, y1 = bbox(shape)
        self.assertTrue(12 <= x1 - x0 + 1 <= 16 and 10 <= y1 - y0 + 1 <= 14, bbox(shape))
        self.assertTrue(x0 >= 15 and y1 <= 20, "rises up and to the right from the hot spot")
        self.assertIsNone(rows[9][12], "no arrow")


STANDARD_16 = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0), (0, 0, 128), (128, 0, 128), (0, 128, 128),
    (192, 192, 192), (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0), (0, 0, 255),
    (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
ICON_BOXES = {  # group: bounding boxes of the 2-colour and the 16-colour image
    18051: [(4, 24, 7, 24), (5, 25, 8, 22)],
    18057: [(9, 23, 9, 27), (8, 23, 8, 23)],
}


class Icons(unittest.TestCase):
    def test_group_entries(self):
        for gid in ICON_GROUP_IDS:
            with self.subTest(icon=gid):
                group = module().get(RT_GROUP_ICON, gid)
                self.assertEqual(struct.unpack_from("<HHH", group, 0), (0, 1, 2))
                entries = [struct.unpack_from("<BBBBHHI", group, 6 + 14 * i) for i in range(2)]
                self.assertEqual(entries, [(32, 32, 2, 0, 1, 1, 304), (32, 32, 16, 0, 1, 4, 744)])
                self.assertEqual([len(i) for i in icon_images(gid)], [304, 744])

    def test_palettes(self):
        for gid in ICON_GROUP_IDS:
            with self.subTest(icon=gid):
                two, sixteen = icon_images(gid)
                self.assertEqual(two[40:48], bytes.fromhex("00000000 ffffff00"))
                pal = [tuple(sixteen[40 + 4 * i:43 + 4 * i][::-1]) for i in range(16)]
                self.assertEqual(pal, STANDARD_16)

    def test_pictures(self):
        for gid, boxes in ICON_BOXES.items():
            for image, box in zip(icon_images(gid), boxes):
                with self.subTest(icon=gid, bpp=image[14]):
                    rows = decode_image(image)
                    self.assertEqual(bbox(opaque(rows)), box)
                    colours = {p for row in rows for p in row}
                    self.assertLessEqual(colours, {None, BLACK, WHITE, GREY})

    def test_picture_details(self):
        two51, sixteen51 = (decode_image(i) for i in icon_images(18051))
        self.assertEqual({p for row in two51 for p in row}, {None, BLACK}, "solid black chevrons")
        # Chevrons pointing left: in every row the leftmost black pixel of each chevron comes
        # nearer the left edge towards the middle rows.
        self.assertEqual(min(x for x in range(32) if two51[15][x]), 4)
        self.assertGreater(min(x for x in range(32) if two51[7][x]), 4)
        self.assertEqual(sixteen51[15][5], BLACK)           # left chevron's tip, outlined
        self.assertEqual(sixteen51[15][25], BLACK)          # right chevron's tip
        self.assertEqual(sixteen51[15][6:9], [GREY] * 3)    # 3-pixel light grey band
        self.assertIsNone(sixteen51[15][15], "a gap between the two chevrons")

        two57, sixteen57 = (decode_image(i) for i in icon_images(18057))
        self.assertEqual(two57[16][9:24], [BLACK] * 15, "top edge of the body, 15 wide")
        self.assertEqual(two57[27][9:24], [BLACK] * 15, "bottom edge of the body")
        self.assertEqual(sixteen57[15][8:24], [BLACK] * 16, "body, 16 wide")
        self.assertIsNone(sixteen57[13][16], "transparent centre of the shackle")
        keyhole = [(x, y) for y in range(16, 23) for x in range(9, 23) if sixteen57[y][x] == BLACK]
        self.assertEqual(len(keyhole), 4)
        x0, x1, y0, y1 = bbox(keyhole)
        self.assertEqual((x0, x1), (15, 16), "2 x 2 keyhole in the middle of the body")
        self.assertEqual(y1 - y0, 1)
        self.assertTrue(16 < y0 and y1 < 22)


def version_blocks(data, at=0):
    """Parse one version block: (key, value bytes, children, end)."""
    length, value_len, vtype = struct.unpack_from("<HHH", data, at)
    key, p = utf16z(data, at + 6)
    p += -p % 4
    value_size = value_len * 2 if vtype == 1 else value_len
    value = data[p:p + value_size]
    p += value_size
    p += -p % 4
    children = []
    while p < at + length:
        child = version_blocks(data, p)
        children.append(child)
        p = child[3]
        p += -p % 4
    return key, value, children, at + length


class VersionInfo(unittest.TestCase):
    def setUp(self):
        self.key, self.fixed, self.children, _ = version_blocks(module().get(RT_VERSION, 1))

    def test_fixed_part(self):
        self.assertEqual(self.key, "VS_VERSION_INFO")
        fields = struct.unpack("<13I", self.fixed)
        numbers = [int(n) for n in VERSION.split(".")] + [0] * (4 - len(VERSION.split(".")))
        ms, ls = numbers[0] << 16 | numbers[1], numbers[2] << 16 | numbers[3]
        self.assertEqual(fields, (0xFEEF04BD, 0x00010000, ms, ls, ms, ls, 0x3F, 0, 4, 2, 0, 0, 0))

    def test_strings_in_order(self):
        kids = {c[0]: c for c in self.children}
        self.assertEqual([c[0] for c in kids["StringFileInfo"][2]], ["040904E4"])
        table = kids["StringFileInfo"][2][0][2]
        got = [(k, v.decode("utf-16-le").rstrip("\0")) for k, v, _, _ in table]
        self.assertEqual(got, [
            ("CompanyName", "Calvenard"),
            ("FileDescription", "Pellistra, a plug-in built with the Adobe Illustrator SDK"),
            ("FileVersion", VERSION),
            ("InternalName", "PellistraToolPLGName"),
            ("LegalCopyright", NOTICE),
            ("OriginalFilename", "PellistraToolPLGName.aip"),
            ("ProductName", "Adobe Illustrator"),
            ("ProductVersion", VERSION),
            ("Copyright", NOTICE),
        ])

    def test_translation(self):
        kids = {c[0]: c for c in self.children}
        translation = kids["VarFileInfo"][2][0]
        self.assertEqual(translation[0], "Translation")
        self.assertEqual(struct.unpack("<HH", translation[1]), (0x0409, 0x04E4))


class Manifest(unittest.TestCase):
    def test_bytes(self):
        data = module().get(RT_MANIFEST, 2)
        self.assertEqual(len(data), 146)
        self.assertEqual(data, b"\xef\xbb\xbf"
                         b'<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\r\n'
                         b'<assembly xmlns="urn:schemas-microsoft-com:asm.v1" manifestVersion="1.0">'
                         b"</assembly>\r\n")


class Logo(unittest.TestCase):
    def test_png(self):
        data = module().get("PNGI", 1801)
        self.assertEqual(len(data), 5429)
        self.assertEqual(data[:8], b"\x89PNG\r\n\x1a\n")
        at, chunks = 8, []
        while at < len(data):
            length = struct.unpack_from(">I", data, at)[0]
            kind, body = data[at + 4:at + 8], data[at + 8:at + 8 + length]
            crc = struct.unpack_from(">I", data, at + 8 + length)[0]
            self.assertEqual(crc, zlib.crc32(kind + body) & 0xFFFFFFFF, f"CRC of {kind}")
            chunks.append((kind, body))
            at += 12 + length
        self.assertEqual(at, len(data))
        self.assertEqual(chunks[0][0], b"IHDR")
        self.assertEqual(struct.unpack(">IIBBBBB", chunks[0][1]), (180, 218, 8, 6, 0, 0, 0))
        self.assertEqual(chunks[-1], (b"IEND", b""))
        for kind, _ in chunks[1:-1]:  # anything besides the image data must be ancillary
            self.assertTrue(kind == b"IDAT" or kind[0] & 0x20, kind)
        raw = zlib.decompress(b"".join(body for kind, body in chunks if kind == b"IDAT"))
        self.assertEqual(len(raw), 218 * (1 + 180 * 4))
        self.check_picture(unfilter(raw, 180, 218))

    def check_picture(self, rows):
        def px(x, y):
            return tuple(rows[y][4 * x:4 * x + 4])

        self.assertEqual(px(0, 0)[3], 0, "rounded corner, transparent")
        self.assertEqual(px(179, 217)[3], 0, "rounded corner, transparent")
        r, g, b, a = px(90, 5)
        self.assertTrue(a == 255 and b > 200 and b > r + 40, f"light blue tile, got {(r, g, b, a)}")
        self.assertEqual(px(40, 109), (255, 255, 255, 255), "the letter's left stroke is white")
        self.assertEqual(px(90, 109)[:3], (r, g, b), "the letter is open in the middle")


def unfilter(raw, width, height):
    """PNG scanline filters undone for 4 bytes per pixel."""
    stride, rows, prev = width * 4, [], bytearray(width * 4)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - 4] if i >= 4 else 0
            b, c = prev[i], (prev[i - 4] if i >= 4 else 0)
            if kind == 1:
                line[i] = (line[i] + a) & 0xFF
            elif kind == 2:
                line[i] = (line[i] + b) & 0xFF
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif kind == 4:
                p = a + b - c
                pred = min((abs(p - a), 0, a), (abs(p - b), 1, b), (abs(p - c), 2, c))[2]
                line[i] = (line[i] + pred) & 0xFF
        rows.append(line)
        prev = line
    return rows


def main(argv):
    global MODULE_PATH, X64
    args = argv[1:]
    if "--x64" in args:
        X64 = True
        args.remove("--x64")
    if not args or args[0].startswith("-"):
        sys.exit(__doc__)
    MODULE_PATH = args.pop(0)
    unittest.main(argv=[argv[0]] + args, verbosity=1)


if __name__ == "__main__":
    main(sys.argv)
