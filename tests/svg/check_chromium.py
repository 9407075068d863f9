"""The reader's small drawings (tests/svg/hits) in a second renderer: headless Chromium draws each file onto a
canvas and the colour at every point its comments name (`hit` and `hit-chromium`) must be the one they say.

    check_chromium.py DIR
Exit status 0 when every point agrees, 1 otherwise (each disagreement printed), 77 when Chromium cannot start.
"""
import glob
import os
import re
import shutil
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "play"))

# Points marked hit-librsvg are where Chromium draws otherwise (librsvg and Inkscape agree with the comment).
HIT = re.compile(r"<!-- hit(?:-chromium)? ([-0-9.]+) ([-0-9.]+) (\S+) (#[0-9a-f]{6}|none) -->")

# The file's own text as an image, drawn 1:1 onto a canvas; the colours at the points, "#rrggbb" or "none".
DRAW = """
const [text, points, done] = arguments;
const img = new Image();
img.onload = () => {
  const c = document.createElement('canvas');
  c.width = 400; c.height = 400;
  const g = c.getContext('2d');
  g.drawImage(img, 0, 0, 400, 400);
  done(points.map(([x, y]) => {
    const d = g.getImageData(Math.floor(x), Math.floor(y), 1, 1).data;
    if (d[3] === 0) return 'none';
    const hex = '#' + [d[0], d[1], d[2]].map(v => v.toString(16).padStart(2, '0')).join('');
    return d[3] === 255 ? hex : 'partly ' + hex;
  }));
};
img.onerror = () => done(null);
img.src = 'data:image/svg+xml;base64,' + btoa(unescape(encodeURIComponent(text)));
"""


def main():
    files = sorted(glob.glob(os.path.join(sys.argv[1], "*.svg")))
    try:
        from browser import start_chromium
        driver, profile = start_chromium(400, 400)
    except Exception as e:  # no Chromium on this machine
        print("check_chromium: Chromium cannot start: %s" % e)
        return 77
    bad = checked = 0
    try:
        driver.get("about:blank")
        for f in files:
            text = open(f, encoding="utf-8").read()
            points = [(float(m.group(1)), float(m.group(2)), m.group(3), m.group(4)) for m in HIT.finditer(text)]
            got = driver.execute_async_script(DRAW, text, [[p[0], p[1]] for p in points])
            if got is None:
                print("%s: Chromium cannot draw it" % os.path.basename(f))
                bad += 1
                continue
            for (x, y, ident, colour), seen in zip(points, got):
                checked += 1
                if seen != colour:
                    bad += 1
                    print("%s at (%g, %g): Chromium draws %s, the fixture says %s (%s)" %
                          (os.path.basename(f), x, y, seen, colour, ident))
    finally:
        driver.quit()
        shutil.rmtree(profile, ignore_errors=True)
    print("check_chromium: %d files, %d points: %d agree, %d disagree" % (len(files), checked, checked - bad, bad))
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
