#!/usr/bin/python3
"""The release package's pieces, for scripts/release.sh.

    release.py clean-check TREE
        exit 0 when the git checkout TREE has no uncommitted changes (untracked files count, ignored
        ones do not); otherwise list them and exit 1; exit 2 when TREE is not a git checkout.

    release.py pack --tree TREE --version VERSION --epoch SECONDS --module AIP --out ZIP
        write ZIP: one folder Pellistra-VERSION-win32 holding the module, the user guide as HTML
        (TREE/docs/user-guide.md) with the pictures it shows, INSTALL.txt and NOTICE.txt (from
        TREE/docs/release/, with Windows line ends) and SHA256SUMS. Every entry carries the time
        SECONDS and the same permissions, in name order, so the same inputs give the same bytes.

Needs python3-markdown (Debian package) for the guide.
"""

import argparse
import hashlib
import html
import html.parser
import io
import os
import re
import subprocess
import sys
import time
import zipfile

GUIDE = os.path.join("docs", "user-guide.md")
TEXTS = [os.path.join("docs", "release", "INSTALL.txt"), os.path.join("docs", "release", "NOTICE.txt")]
ZIP_EPOCH_MIN = 315532800  # 1980-01-01, the earliest time a zip entry can hold

IMAGE = re.compile(r"!\[([^\]]*)\]\(([^)\s]+)\)")

PAGE = """<!DOCTYPE html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Pellistra {version} user guide</title>
<style>
body {{ font-family: "Segoe UI", Tahoma, Arial, sans-serif; max-width: 62em; margin: 2em auto; padding: 0 1em;
       line-height: 1.45; color: #1d2329; }}
h1, h2 {{ border-bottom: 1px solid #d4dae0; padding-bottom: 0.2em; }}
img {{ max-width: 100%; vertical-align: middle; }}
img[src^="pictures/cursor-"], img[src^="pictures/icon-"] {{ background: #d4dae0; }}
table {{ border-collapse: collapse; margin: 1em 0; }}
th, td {{ border: 1px solid #c2cad2; padding: 0.3em 0.6em; text-align: left; vertical-align: middle; }}
th {{ background: #eef1f4; }}
code {{ background: #eef1f4; padding: 0 0.2em; }}
.version {{ color: #5a6570; }}
</style>
</head>
<body>
<p class="version">Pellistra {version}, for Adobe Illustrator 13 on 32-bit Windows</p>
{body}
</body>
</html>
"""


class ReleaseError(Exception):
    pass


# ---- the tree ----

def uncommitted_changes(tree):
    """The lines of `git status --porcelain` for TREE: empty when everything is committed."""
    try:
        status = subprocess.run(["git", "-C", tree, "status", "--porcelain", "--untracked-files=normal"],
                                capture_output=True, text=True)
    except OSError as e:
        raise ReleaseError(f"git cannot run: {e}")
    if status.returncode != 0:
        raise ReleaseError(f"{tree} is not a git checkout: {status.stderr.strip()}")
    return [line for line in status.stdout.splitlines() if line]


# ---- the guide ----

def guide_pictures(markdown_text):
    """The pictures the guide shows, as paths relative to the guide's folder, in order of first use."""
    seen = []
    for _, path in IMAGE.findall(markdown_text):
        if path not in seen:
            seen.append(path)
    return seen


def package_name(path):
    return "pictures/" + os.path.basename(path)


class _Links(html.parser.HTMLParser):
    def __init__(self):
        super().__init__()
        self.hrefs, self.ids, self.images = [], set(), []

    def handle_starttag(self, tag, attrs):
        attrs = dict(attrs)
        if tag == "a" and "href" in attrs:
            self.hrefs.append(attrs["href"])
        if tag == "img":
            self.images.append(attrs.get("src", ""))
        if "id" in attrs:
            self.ids.add(attrs["id"])


def render_guide(markdown_text, guide_dir, version):
    """(HTML page, {package name: picture bytes}). Every picture must exist, no two may share a file name,
    and every link must lead to a heading of the guide or to a web address: the package holds nothing else."""
    import markdown  # python3-markdown

    pictures = {}
    for path in guide_pictures(markdown_text):
        name = package_name(path)
        if name in pictures:
            raise ReleaseError(f"two pictures of the guide are named {os.path.basename(path)}")
        if re.match(r"[a-z]+:", path) or os.path.isabs(path):
            raise ReleaseError(f"the guide shows a picture from outside the tree: {path}")
        try:
            with open(os.path.join(guide_dir, path), "rb") as f:
                pictures[name] = f.read()
        except OSError:
            raise ReleaseError(f"the guide shows a picture that is not there: {path}")
    text = IMAGE.sub(lambda m: f"![{m.group(1)}]({package_name(m.group(2))})", markdown_text)
    body = markdown.markdown(text, extensions=["tables", "toc"], output_format="html")
    links = _Links()
    links.feed(body)
    for href in links.hrefs:
        if href.startswith("#"):
            if href[1:] not in links.ids:
                raise ReleaseError(f"the guide links to {href}, which is no heading of it")
        elif not re.match(r"https?://", href):
            raise ReleaseError(f"the guide links to {href}, which the package does not hold")
    for src in links.images:
        if src not in pictures:
            raise ReleaseError(f"the guide shows {src}, which is not packed")
    return PAGE.format(version=html.escape(version), body=body), pictures


# ---- the package ----

def windows_lines(text):
    return text.replace("\r\n", "\n").replace("\n", "\r\n")


def sha256sums(members):
    """sha256sum's own format, so that `sha256sum -c SHA256SUMS` checks the unpacked folder."""
    return "".join(f"{hashlib.sha256(members[name]).hexdigest()}  {name}\n" for name in sorted(members))


def package_members(tree, version, module_bytes):
    """{path inside the package folder: bytes}."""
    with open(os.path.join(tree, GUIDE), encoding="utf-8") as f:
        page, pictures = render_guide(f.read(), os.path.dirname(os.path.join(tree, GUIDE)), version)
    members = {"PellistraTool.aip": module_bytes, "user-guide.html": page.encode("utf-8")}
    members.update(pictures)
    for text in TEXTS:
        with open(os.path.join(tree, text), encoding="utf-8") as f:
            members[os.path.basename(text)] = windows_lines(f.read()).encode("utf-8")
    members["SHA256SUMS"] = sha256sums(members).encode("ascii")
    return members


def zip_bytes(folder, members, epoch):
    """The zip file: every entry under folder/, in name order, with the time epoch (UTC, at least 1980),
    Unix permissions 644 and the deflate method at level 9."""
    date_time = time.gmtime(max(epoch, ZIP_EPOCH_MIN))[:6]
    out = io.BytesIO()
    with zipfile.ZipFile(out, "w") as z:
        for name in sorted(members):
            info = zipfile.ZipInfo(f"{folder}/{name}", date_time)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            info.external_attr = 0o100644 << 16
            z.writestr(info, members[name], compresslevel=9)
    return out.getvalue()


def pack(tree, version, epoch, module, out):
    with open(module, "rb") as f:
        module_bytes = f.read()
    folder = f"Pellistra-{version}-win32"
    members = package_members(tree, version, module_bytes)
    data = zip_bytes(folder, members, epoch)
    os.makedirs(os.path.dirname(os.path.abspath(out)), exist_ok=True)
    with open(out + ".part", "wb") as f:
        f.write(data)
    os.replace(out + ".part", out)
    return folder, members, data


def main(argv):
    if len(argv) == 3 and argv[1] == "clean-check":
        try:
            changes = uncommitted_changes(argv[2])
        except ReleaseError as e:
            print(f"release: {e}", file=sys.stderr)
            return 2
        if changes:
            print("release: uncommitted changes:", *changes, sep="\n  ", file=sys.stderr)
            return 1
        return 0
    if len(argv) > 1 and argv[1] == "pack":
        parser = argparse.ArgumentParser(prog="release.py pack")
        for option in ("--tree", "--version", "--module", "--out"):
            parser.add_argument(option, required=True)
        parser.add_argument("--epoch", required=True, type=int)
        args = parser.parse_args(argv[2:])
        try:
            folder, members, data = pack(args.tree, args.version, args.epoch, args.module, args.out)
        except (OSError, ReleaseError) as e:
            print(f"release: {e}", file=sys.stderr)
            return 1
        print(f"{args.out}: {len(data)} bytes, SHA-256 {hashlib.sha256(data).hexdigest()}")
        for name in sorted(members):
            print(f"  {len(members[name]):>9}  {folder}/{name}")
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
