#!/usr/bin/env python3
"""Scripted sessions on real drawings, played by the simulated host with the module.

  session.py check HOST DRAWINGS --base DIR --list FILE --out DIR [--known FILE]
      For each drawing of the list: two objects of one layer that a click picks (asked of
      `pellistra-drawings plan`), A the backmost and B the frontmost; a scenario clicks A then B with the Arrange
      Tool (A moves directly above B), then A with the Lock Tool (A is locked; only this when the drawing has one
      object to click), and saves the drawing. The saved
      file's XML tree must equal the original tree with that edit made here (xml.etree: A's element moved to
      just after B's, sodipodi:insensitive="true" on it; elements, attributes, text and comments compared;
      whitespace between elements ignored). The saved file must also open in the other programs: librsvg
      (`rsvg-convert`) draws it, and Inkscape (`inkscape --query-all`) lists the host's objects in the host's
      order. Then Edit > Undo takes back the lock (the saved tree: the move alone) and the move (the saved file:
      the original's bytes exactly), and Edit > Redo makes both again (the saved file: the first save's bytes).
      Prints one line a drawing and the counts; exit 1 on any difference or failed run.

  session.py demo HOST DRAWINGS FILE --out SCENARIO [--save SAVED]
      Writes the demo's session on one drawing: a first click, a second click above, the same below with the
      placement key, across layers when another layer has an object to click (the question answered yes), then
      the Lock Tool locks and unlocks an object. Every step has a note that heads it in the story and pictures.

HOST is pellistra-host, DRAWINGS is pellistra-drawings.
"""
import argparse
import os
import subprocess
import sys
import xml.etree.ElementTree as ET

SODIPODI = "http://sodipodi.sourceforge.net/DTD/sodipodi-0.dtd"


def plan(drawings, path):
    """[(layer index, name, editable, shown, [(object, x, y)...])...] back to front."""
    out = subprocess.run([drawings, "plan", path], capture_output=True, text=True)
    if out.returncode != 0:
        raise RuntimeError(out.stderr.strip() or "plan failed")
    layers = []
    for line in out.stdout.splitlines():
        w = line.split(" ")
        if w[0] == "layer":
            layers.append((int(w[1]), " ".join(w[4:]), w[2] == "editable", w[3] == "shown", []))
        elif w[0] == "object":
            layers[-1][4].append((w[1], float(w[2]), float(w[3]), float(w[4])))
    return layers


def word(text):
    return '"' + text + '"' if (" " in text or not text) else text


def ids_of(path):
    return {e.get("id") for e in ET.parse(path).getroot().iter() if e.get("id")}


def usable(layers, ids):
    """Layers that can be worked on, with their objects that have an id of the file (not a made-up name)."""
    return [(i, name, [o for o in objs if o[0] in ids]) for i, name, editable, shown, objs in layers
            if editable and shown]


def parse(path):
    parser = ET.XMLParser(target=ET.TreeBuilder(insert_comments=True, insert_pis=True))
    return ET.parse(path, parser).getroot()


def canonical(e):
    text = (e.text or "").strip()
    return (e.tag if isinstance(e.tag, str) else repr(e.tag), sorted(e.attrib.items()), text,
            [canonical(c) for c in e], (e.tail or "").strip())


def first_difference(a, b, where="/"):
    if a[0] != b[0]:
        return f"{where}: element {a[0]} against {b[0]}"
    if a[1] != b[1]:
        return f"{where}{a[0]}: attributes {dict(a[1])} against {dict(b[1])}"
    if a[2] != b[2] or a[4] != b[4]:
        return f"{where}{a[0]}: text differs"
    if len(a[3]) != len(b[3]):
        return f"{where}{a[0]}: {len(a[3])} children against {len(b[3])}"
    for i, (x, y) in enumerate(zip(a[3], b[3])):
        d = first_difference(x, y, f"{where}{a[0]}[{i}]/")
        if d:
            return d
    return None


def sodipodi_uri(path):
    """The namespace the file binds the prefix sodipodi to (old drawings have an older one), or the usual."""
    for event, (prefix, uri) in ET.iterparse(path, events=["start-ns"]):
        if prefix == "sodipodi":
            return uri
    return SODIPODI


def expected_edit(path, moved, above, locked=True):
    root = parse(path)
    parents = {c: p for p in root.iter() for c in p}
    by_id = {e.get("id"): e for e in root.iter() if isinstance(e.tag, str) and e.get("id")}
    a = by_id[moved]
    if above:
        b = by_id[above]
        pa, pb = parents[a], parents[b]
        pa.remove(a)
        pb.insert(list(pb).index(b) + 1, a)
    if locked:
        a.set("{%s}insensitive" % sodipodi_uri(path), "true")
    return root


def known_findings(path, check):
    known = {}
    for line in open(path) if path else []:
        w = line.rstrip("\n").split(" ", 2)
        if len(w) == 3 and w[0] == check:
            known[w[1]] = w[2]
    return known


def host_order(host, path):
    """The host's objects in its order (back to front, members after their group), as `pellistra-host open` prints
    them: (id, an empty group) for each; names the host made up (with a '#') are left out, Inkscape names those
    its own way."""
    out = subprocess.run([host, "open", path], capture_output=True, text=True, check=True).stdout
    rows = []
    for line in out.splitlines()[2:]:
        if line.startswith("layer ") or not line.startswith("  "):
            continue
        rows.append((len(line) - len(line.lstrip(" ")), line.split()[0], " (group)" in line))
    objects = []
    for k, (depth, name, group) in enumerate(rows):
        empty = group and (k + 1 == len(rows) or rows[k + 1][0] <= depth)
        if "#" not in name:
            objects.append((name, empty))
    return objects


def other_programs(host, path, work):
    """What is wrong when librsvg and Inkscape open the saved drawing, or None. Inkscape lists only what has a
    bounding box, so it leaves out an empty group; every other object of the host's it must list, in the host's
    order."""
    png = os.path.join(work, "other-programs.png")
    r = subprocess.run(["rsvg-convert", path, "-o", png], capture_output=True, text=True)
    if r.returncode != 0 or not os.path.exists(png) or os.path.getsize(png) == 0:
        return "rsvg-convert does not draw it: " + (r.stderr.strip().splitlines() or ["no picture"])[-1]
    os.remove(png)
    r = subprocess.run(["inkscape", "--query-all", path], capture_output=True, text=True)
    if r.returncode != 0:
        return "Inkscape does not open it: " + (r.stderr.strip().splitlines() or [""])[-1]
    listed = [l.split(",")[0] for l in r.stdout.splitlines()]
    seen = set(listed)
    objects = host_order(host, path)
    missing = [name for name, empty in objects if name not in seen and not empty]
    if missing:
        return f"Inkscape does not list {missing[:3]}"
    ours = [name for name, _ in objects if name in seen]
    wanted = set(ours)
    theirs = [i for i in listed if i in wanted]
    if theirs != ours:
        k = next((i for i, (a, b) in enumerate(zip(ours, theirs)) if a != b), min(len(ours), len(theirs)))
        return (f"Inkscape's object order is not the host's from object {k + 1} on: host "
                f"{ours[k:k + 3]}, Inkscape {theirs[k:k + 3]}")
    return None


def undo_difference(path, saved, steps, moved, above):
    """What is wrong with the saves after Edit > Undo and Redo, or None: the lock undone leaves the move alone
    (or the original, without a move), everything undone is the original's bytes, everything redone the first
    save's bytes."""
    def data(f):
        with open(f, "rb") as h:
            return h.read()
    d = first_difference(canonical(parse(steps["lock-undone"])), canonical(expected_edit(path, moved, above, False)))
    if d:
        return f"with the lock undone the saved tree is not the move alone: {d}"
    if data(steps["undone"]) != data(path):
        return "with every step undone the saved file is not the original's bytes"
    if data(steps["redone"]) != data(saved):
        return "with every step redone the saved file is not the first save's bytes"
    return None


def check(args):
    files = [l.strip() for l in open(args.list) if l.strip() and not l.startswith("#")]
    known = known_findings(args.known, "session")
    known_seen = 0
    os.makedirs(args.out, exist_ok=True)
    same = different = skipped = failed = rearranged = 0
    for rel in files:
        path = os.path.join(args.base, rel)
        name = os.path.splitext(os.path.basename(rel))[0]
        try:
            layers = usable(plan(args.drawings, path), ids_of(path))
        except Exception as e:
            print(f"session FAIL {rel}: {e}")
            failed += 1
            continue
        layer = max(layers, key=lambda l: len(l[2]), default=None)
        if layer is None or not layer[2]:
            print(f"session skip {rel}: no layer has an object with an id that a click picks")
            skipped += 1
            continue
        # Two objects: A (the backmost) above B (the frontmost), then A locked; one object: only the lock.
        a, b = layer[2][0][0], (layer[2][-1][0] if len(layer[2]) > 1 else None)
        saved = os.path.abspath(os.path.join(args.out, name + ".saved.svg"))
        # After the edit, the lock undone, the move undone too, both redone.
        steps = {k: os.path.abspath(os.path.join(args.out, f"{name}.{k}.svg")) for k in ("lock-undone", "undone", "redone")}
        scn = os.path.join(args.out, name + ".scn")
        arrange = f"select Arrange\ndown Arrange on {word(a)}\ndown Arrange on {word(b)}\n" if b else ""
        with open(scn, "w") as f:
            f.write(f"drawing {word(os.path.abspath(path))}\nstartup\n{arrange}"
                    f"select Lock\ndown Lock on {word(a)}\n"
                    f"save {word(saved)}\n"
                    f"undo \"Lock Tool\"\nsave {word(steps['lock-undone'])}\n" +
                    (f"undo \"Arrange Tool\"\n" if b else "") +
                    f"expect undo nothing\nsave {word(steps['undone'])}\n" +
                    (f"redo \"Arrange Tool\"\n" if b else "") +
                    f"redo \"Lock Tool\"\nsave {word(steps['redone'])}\n")
        for f in [saved] + list(steps.values()):
            if os.path.exists(f):
                os.remove(f)
        run = subprocess.run([args.host, "run", scn, "--quiet"], capture_output=True, text=True)
        if run.returncode != 0 or not all(os.path.exists(f) for f in [saved] + list(steps.values())):
            print(f"session FAIL {rel}: the run ended with {run.returncode}: "
                  f"{(run.stdout + run.stderr).strip().splitlines()[-1:]}")
            failed += 1
            continue
        d = first_difference(canonical(parse(saved)), canonical(expected_edit(path, a, b)))
        undo = undo_difference(path, saved, steps, a, b)
        what = f"'{a}' above '{b}' in layer '{layer[1]}', then locked" if b else f"'{a}' locked" 
        if d and rel in known:
            print(f"session KNOWN {rel}: {what}: {d}: {known[rel]}")
            known_seen += 1
        elif d:
            print(f"session DIFFERENT {rel}: {what}: {d}")
            different += 1
        elif rel in known:
            print(f"session FAIL {rel}: in known.txt, but the saved tree is the expected edit now: take its line out")
            failed += 1
        elif undo:
            print(f"session FAIL {rel}: {what}: the saved tree is the expected edit, but {undo}")
            failed += 1
        elif (elsewhere := other_programs(args.host, saved, args.out)):
            print(f"session FAIL {rel}: {what}: the saved tree is the expected edit, but {elsewhere}")
            failed += 1
        else:
            print(f"session ok {rel}: {what}: the saved tree is the expected edit; librsvg draws it, Inkscape "
                  f"lists its objects in the host's order; undone, the original's bytes; redone, the edit's")
            same += 1
            rearranged += b is not None
    print(f"sessions: {len(files)} drawings: {same} saved the expected tree ({rearranged} re-stacked and locked, "
          f"{same - rearranged} locked only: one object to click), {different} another, "
          f"{known_seen} another as known.txt says, {failed} failed, "
          f"{skipped} skipped (no object with an id to click)")
    return 1 if different or failed else 0


def demo(args):
    path = os.path.abspath(args.file)
    layers = usable(plan(args.drawings, path), ids_of(path))
    layers = [l for l in layers if l[2]]
    if not layers:
        sys.exit(f"demo: {args.file}: no layer has an object with an id that a click picks")
    main = max(layers, key=lambda l: len(l[2]))
    objs = main[2]
    # The picked object the smallest of the layer, the other one the largest: the pick moved in front of the other
    # one still leaves some of it to click on.
    a = min(objs, key=lambda o: o[3])[0]
    others = [o for o in objs if o[0] != a]
    b = max(others, key=lambda o: o[3])[0] if others else None
    other = next((l for l in layers if l is not main), None)
    lines = [f"# The demo on {os.path.basename(path)} (made by tests/drawings/session.py)",
             f"drawing {word(path)}", "note The host starts Pellistra on the drawing", "startup",
             "note The user chooses the Arrange Tool", "select Arrange",
             f"note Arrange Tool, first click: pick '{a}'", f"down Arrange on {word(a)}"]
    if b:
        lines += [f"note Arrange Tool, second click: '{a}' goes directly above '{b}'", f"down Arrange on {word(b)}",
                  f"note Arrange Tool, first click: pick '{a}' again", f"down Arrange on {word(a)}",
                  "modifiers placement",
                  f"note Arrange Tool, second click with the placement key: '{a}' goes directly below '{b}'",
                  f"down Arrange on {word(b)}", "modifiers none"]
    if other:
        c = other[2][-1][0]
        lines += [f"note Arrange Tool, first click: pick '{a}' on layer '{main[1]}'", f"down Arrange on {word(a)}",
                  "answer yes",
                  f"note Arrange Tool, second click on '{c}' on layer '{other[1]}': asked first, '{a}' moves across",
                  f"down Arrange on {word(c)}"]
    target = b or a
    lines += ["note The user chooses the Lock Tool", "select Lock",
              f"note Lock Tool: a click locks '{target}'", f"down Lock on {word(target)}",
              f"note Lock Tool: a second click unlocks '{target}' and selects it", f"down Lock on {word(target)}"]
    if args.save:
        lines.append(f"save {word(os.path.abspath(args.save))}")
    lines += ["note The host shuts Pellistra down", "shutdown"]
    def quoted(line):
        return 'note "' + line[5:].replace('"', "'") + '"' if line.startswith("note ") else line
    with open(args.out, "w") as f:
        f.write("\n".join(quoted(l) for l in lines) + "\n")
    return 0


def main():
    p = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    sub = p.add_subparsers(dest="mode", required=True)
    c = sub.add_parser("check")
    c.add_argument("host")
    c.add_argument("drawings")
    c.add_argument("--base", required=True)
    c.add_argument("--list", required=True)
    c.add_argument("--out", required=True)
    c.add_argument("--known", help="known findings (known.txt)")
    d = sub.add_parser("demo")
    d.add_argument("host")
    d.add_argument("drawings")
    d.add_argument("file")
    d.add_argument("--out", required=True)
    d.add_argument("--save")
    args = p.parse_args()
    return check(args) if args.mode == "check" else demo(args)


if __name__ == "__main__":
    sys.exit(main())
