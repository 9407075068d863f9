#!/usr/bin/python3
"""Tests of the release package (scripts/release.py) and of the user guide it carries.

    test_release.py PATH/TO/PellistraTool.res [unittest options]

The .res file is the module's compiled resources (native build): the guide's cursor and icon pictures
and the texts it quotes are checked against it.
"""

import hashlib
import io
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

TOP = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
sys.path.insert(0, os.path.join(TOP, "scripts"))
sys.path.insert(0, os.path.join(TOP, "resources", "tools"))
import contact_sheet  # noqa: E402
import release  # noqa: E402
import restools  # noqa: E402

RES_PATH = None
TOOL_CURSORS = [18001, 18002, 18003, 18021, 18022, 18023, 18007, 18008, 18009]
TOOL_ICONS = [18051, 18057]


def write(path, data):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode("utf-8"))


def fixture_tree(root, guide="# Guide\n\n![a cursor](guide/cursor.png)\n"):
    """The smallest tree release.py packs: a guide with one picture and the two texts."""
    write(os.path.join(root, "docs", "user-guide.md"), guide)
    write(os.path.join(root, "docs", "guide", "cursor.png"), b"\x89PNG picture")
    write(os.path.join(root, "docs", "release", "INSTALL.txt"), "Install\nby copying\n")
    write(os.path.join(root, "docs", "release", "NOTICE.txt"), "Notice\n")
    return root


class Package(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        self.tree = fixture_tree(os.path.join(self.tmp, "tree"))
        self.module = os.path.join(self.tmp, "PellistraTool.aip")
        write(self.module, b"MZ module bytes")

    def pack(self, out_name, epoch=1797283718):
        out = os.path.join(self.tmp, out_name)
        release.pack(self.tree, "13.0", epoch, self.module, out)
        with open(out, "rb") as f:
            return f.read()

    def test_same_inputs_give_the_same_zip_whatever_the_files_times(self):
        first = self.pack("first.zip")
        for root, _, files in os.walk(self.tree):
            for name in files:
                os.utime(os.path.join(root, name), (time.time() + 3600, time.time() + 3600))
        os.utime(self.module, (1, 1))
        self.assertEqual(self.pack("second.zip"), first)

    def test_entries_have_fixed_times_permissions_and_order(self):
        with zipfile.ZipFile(io.BytesIO(self.pack("p.zip", epoch=1797283718))) as z:
            infos = z.infolist()
        names = [i.filename for i in infos]
        self.assertEqual(names, sorted(names))
        self.assertEqual(names, [f"Pellistra-13.0-win32/{n}" for n in [
            "INSTALL.txt", "NOTICE.txt", "PellistraTool.aip", "SHA256SUMS", "pictures/cursor.png",
            "user-guide.html"]])
        for info in infos:
            with self.subTest(entry=info.filename):
                self.assertEqual(info.date_time, time.gmtime(1797283718)[:6])  # UTC, whatever TZ says
                self.assertEqual(info.external_attr >> 16, 0o100644)
                self.assertEqual(info.compress_type, zipfile.ZIP_DEFLATED)

    def test_times_before_1980_are_held_at_1980(self):
        with zipfile.ZipFile(io.BytesIO(self.pack("p.zip", epoch=0))) as z:
            self.assertEqual({i.date_time for i in z.infolist()}, {(1980, 1, 1, 0, 0, 0)})

    def test_module_and_texts_as_packed(self):
        with zipfile.ZipFile(io.BytesIO(self.pack("p.zip"))) as z:
            read = lambda name: z.read(f"Pellistra-13.0-win32/{name}")  # noqa: E731
            self.assertEqual(read("PellistraTool.aip"), b"MZ module bytes")
            self.assertEqual(read("INSTALL.txt"), b"Install\r\nby copying\r\n")  # Notepad's line ends
            self.assertEqual(read("pictures/cursor.png"), b"\x89PNG picture")
            self.assertIn(b'<img alt="a cursor" src="pictures/cursor.png">', read("user-guide.html"))
            self.assertIn(b"<title>Pellistra 13.0 user guide</title>", read("user-guide.html"))

    def test_sha256sums_checks_the_unpacked_folder(self):
        unpacked = os.path.join(self.tmp, "unpacked")
        with zipfile.ZipFile(io.BytesIO(self.pack("p.zip"))) as z:
            z.extractall(unpacked)
        folder = os.path.join(unpacked, "Pellistra-13.0-win32")
        check = subprocess.run(["sha256sum", "-c", "SHA256SUMS"], cwd=folder, capture_output=True, text=True)
        self.assertEqual(check.returncode, 0, check.stdout + check.stderr)
        checked = sorted(line[:-len(": OK")] for line in check.stdout.splitlines())
        self.assertEqual(checked, ["INSTALL.txt", "NOTICE.txt", "PellistraTool.aip", "pictures/cursor.png",
                                   "user-guide.html"])
        # A changed file is caught.
        write(os.path.join(folder, "PellistraTool.aip"), b"MZ other bytes")
        self.assertNotEqual(subprocess.run(["sha256sum", "-c", "--quiet", "SHA256SUMS"], cwd=folder,
                                           capture_output=True).returncode, 0)


class Guide(unittest.TestCase):
    """What the guide may hold: each case is a guide and the fault release.py must refuse."""

    CASES = [
        ("a picture that is not there", "![x](guide/missing.png)\n", "not there"),
        ("a picture from outside the tree", "![x](/etc/picture.png)\n", "outside the tree"),
        ("a picture from the web", "![x](https://example.com/p.png)\n", "outside the tree"),
        ("two pictures with one file name", "![x](guide/cursor.png) ![y](other/cursor.png)\n", "two pictures"),
        ("a link to a file the package lacks", "[readme](../README.md)\n", "does not hold"),
        ("a link to a heading that is not there", "# Top\n\n[see](#elsewhere)\n", "no heading"),
    ]

    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        fixture_tree(self.tmp)
        write(os.path.join(self.tmp, "docs", "other", "cursor.png"), b"another")

    def test_refused(self):
        for what, guide, message in self.CASES:
            with self.subTest(what):
                with self.assertRaisesRegex(release.ReleaseError, message):
                    release.render_guide(guide, os.path.join(self.tmp, "docs"), "13.0")

    def test_accepted(self):
        guide = "# Top\n\n## Part two\n\n[up](#top) [part](#part-two) [site](https://www.calvenard.com/)\n" \
                "![x](guide/cursor.png) and ![x again](guide/cursor.png)\n"
        page, pictures = release.render_guide(guide, os.path.join(self.tmp, "docs"), "13.0")
        self.assertEqual(list(pictures), ["pictures/cursor.png"])
        self.assertEqual(page.count('src="pictures/cursor.png"'), 2)


class CleanTree(unittest.TestCase):
    def setUp(self):
        self.tmp = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.tmp)
        git = ["git", "-C", self.tmp, "-c", "user.name=t", "-c", "user.email=t@example.com"]
        subprocess.run(["git", "init", "-q", self.tmp], check=True)
        write(os.path.join(self.tmp, ".gitignore"), "/build/\n")
        write(os.path.join(self.tmp, "file.txt"), "one\n")
        subprocess.run(git + ["add", "."], check=True)
        subprocess.run(git + ["commit", "-q", "-m", "first"], check=True)

    def test_what_counts_as_uncommitted(self):
        cases = [  # what the tree gets, whether the release must refuse it
            ("nothing", lambda: None, False),
            ("a build folder (ignored)", lambda: write(os.path.join(self.tmp, "build", "x.o"), "o"), False),
            ("a changed file", lambda: write(os.path.join(self.tmp, "file.txt"), "two\n"), True),
            ("a new file", lambda: write(os.path.join(self.tmp, "new.cpp"), "int x;\n"), True),
            ("a deleted file", lambda: os.remove(os.path.join(self.tmp, "file.txt")), True),
        ]
        for what, change, refused in cases:
            with self.subTest(what):
                subprocess.run(["git", "-C", self.tmp, "checkout", "-q", "--", "."], check=True)
                subprocess.run(["git", "-C", self.tmp, "clean", "-qfdx"], check=True)
                change()
                self.assertEqual(bool(release.uncommitted_changes(self.tmp)), refused)

    def test_not_a_checkout(self):
        with tempfile.TemporaryDirectory() as plain:
            with self.assertRaisesRegex(release.ReleaseError, "not a git checkout"):
                release.uncommitted_changes(plain)


def string_table(res):
    """{id: text} of every string in the .res file."""
    out = {}
    for (rtype, name, _), block in res.items():
        if rtype != restools.RT_STRING:
            continue
        at = 0
        for i in range(16):
            length = struct.unpack_from("<H", block, at)[0]
            if length:
                out[(name - 1) * 16 + i] = block[at + 2:at + 2 + 2 * length].decode("utf-16-le")
            at += 2 + 2 * length
    return out


class TheGuide(unittest.TestCase):
    """The real guide, against the module it describes."""

    @classmethod
    def setUpClass(cls):
        with open(os.path.join(TOP, release.GUIDE), encoding="utf-8") as f:
            cls.text = f.read()
        with open(RES_PATH, "rb") as f:
            cls.res = restools.read_res(f.read())

    def test_renders_with_every_picture_and_link(self):
        page, pictures = release.render_guide(self.text, os.path.join(TOP, "docs"), "13.0")
        self.assertIn("<h2 id=\"installing\">", page)
        self.assertTrue(all(data[:8] == b"\x89PNG\r\n\x1a\n" for data in pictures.values()))

    def test_cursor_and_icon_pictures_are_the_modules(self):
        # docs/guide/ is made by `scripts/demo.sh --refresh-docs`; a cursor or icon changed in resources/
        # without it shows here.
        made = contact_sheet.each_picture(self.res)
        kept = {}
        for name in os.listdir(os.path.join(TOP, "docs", "guide")):
            if name.endswith(".png"):
                with open(os.path.join(TOP, "docs", "guide", name), "rb") as f:
                    kept[name] = f.read()
        self.assertEqual(sorted(kept), sorted(made))
        for name in made:
            with self.subTest(picture=name):
                self.assertEqual(kept[name], made[name], "docs/guide/ is stale: scripts/demo.sh --refresh-docs")

    def test_every_tool_cursor_and_icon_is_shown(self):
        shown = set(release.guide_pictures(self.text))
        for rid in TOOL_CURSORS:
            with self.subTest(cursor=rid):
                self.assertIn(f"guide/cursor-{rid}.png", shown)
        for rid in TOOL_ICONS:
            with self.subTest(icon=rid):
                self.assertIn(f"guide/icon-{rid}.png", shown)

    def test_quoted_texts_are_the_modules(self):
        strings = string_table(self.res)
        texts = [strings[i] for i in range(16052, 16063, 2)]  # the error messages
        texts += [strings[18101], strings[18103]]  # the tools' names
        for source in ("tools/ArrangeTool.cpp", "tools/ArtPicking.cpp"):
            with open(os.path.join(TOP, source), encoding="utf-8") as f:
                texts += re.findall(r'const char k\w*Question\[\] = "([^"]*)";', f.read())
        self.assertGreaterEqual(len(texts), 10)
        for text in texts:
            with self.subTest(text=text):
                self.assertIn(text, self.text)


def main(argv):
    global RES_PATH
    args = argv[1:]
    if not args or args[0].startswith("-"):
        sys.exit(__doc__)
    RES_PATH = args.pop(0)
    unittest.main(argv=[argv[0]] + args, verbosity=1)


if __name__ == "__main__":
    main(sys.argv)
