#!/usr/bin/env python3
"""Chooses the fixed sample of openclipart drawings that the corpus check clicks on, and writes it (one path
relative to the corpus folder a line) to stdout. Run once; the list is committed (tests/drawings/sample.txt), so
the check clicks on the same drawings on every machine.

The rule: the drawings sorted by path (bytes), 24 at even steps through the list; then, for what an even step may
miss, the first drawing in that order (not already taken) with each of: two or more Inkscape layers, a locked
object, a clip path, a `use`, a transform nested three groups deep, text, a hidden object, an `image`.

  tests/drawings/choose_sample.py [/usr/share/openclipart/svg] > tests/drawings/sample.txt
"""
import os
import sys
import xml.etree.ElementTree as ET

SVG = "{http://www.w3.org/2000/svg}"
INK = "{http://www.inkscape.org/namespaces/inkscape}"
SODI = "{http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd}"


def features(path):
    try:
        root = ET.parse(path).getroot()
    except Exception:
        return set()
    got = set()
    layers = [g for g in root if g.tag == SVG + "g" and g.get(INK + "groupmode") == "layer"]
    if len(layers) >= 2:
        got.add("layers")

    def walk(e, depth, transformed):
        for c in e:
            if not isinstance(c.tag, str):
                continue
            if c.get(SODI + "insensitive") == "true" and c is not root:
                got.add("locked")
            if c.get("clip-path"):
                got.add("clip")
            if "display:none" in (c.get("style") or "").replace(" ", "") or c.get("display") == "none":
                got.add("hidden")
            t = transformed + (1 if c.get("transform") else 0)
            if c.tag == SVG + "use":
                got.add("use")
            elif c.tag == SVG + "text":
                got.add("text")
            elif c.tag == SVG + "image":
                got.add("image")
            elif c.tag == SVG + "g":
                if t >= 3:
                    got.add("nested-transform")
                walk(c, depth + 1, t)

    walk(root, 0, 0)
    return got


def main():
    base = sys.argv[1] if len(sys.argv) > 1 else "/usr/share/openclipart/svg"
    files = []
    for d, _, names in os.walk(base):
        files += [os.path.relpath(os.path.join(d, n), base) for n in names if n.endswith(".svg")]
    files.sort(key=lambda p: p.encode())
    steps = 24
    chosen = [files[(2 * k + 1) * len(files) // (2 * steps)] for k in range(steps)]
    wanted = ["layers", "locked", "clip", "use", "nested-transform", "text", "hidden", "image"]
    for want in wanted:
        for f in files:
            if f in chosen:
                continue
            if want in features(os.path.join(base, f)):
                chosen.append(f)
                print(f"# {want}: {f}", file=sys.stderr)
                break
    print("\n".join(chosen))


if __name__ == "__main__":
    main()
