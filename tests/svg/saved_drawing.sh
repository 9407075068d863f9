#!/usr/bin/env bash
# A drawing saved by the host opens in other programs, and Inkscape's object order is the host's: plays
# svg_arrange_save.scn (two Arrange moves across groups, a lock, save), then
#   - Inkscape (`inkscape --query-all`: every element with an id, in document order) must list the host's objects
#     in the host's order (back to front, members after their group: the order `pellistra-host open` prints);
#   - librsvg (`rsvg-convert`) must draw it;
#   - the drawing opened and saved with no change must be the same bytes;
#   - svg_undo_save.scn's save after three edits undone and redone must be the bytes of its save before.
#
#   saved_drawing.sh HOST SCENARIO_DIR WORK_DIR
set -euo pipefail
host=$1 scenarios=$2 work=$3
mkdir -p "$work"
cd "$work"
rm -f svg_arrange_save.svg
"$host" run "$scenarios/svg_arrange_save.scn" --quiet
saved=svg_arrange_save.svg

# The host's objects in its order; made-up names (with a #) are the host's own, Inkscape names those elements
# its own way.
"$host" open "$saved" | sed -n 's/^ *\([^ ]*\).*  line [0-9]*$/\1/p' | grep -v '^layer$' | grep -v '#' > host-order.txt
# Inkscape prints id,x,y,w,h; a GTK warning on stderr is harmless.
inkscape --query-all "$saved" 2>/dev/null | cut -d, -f1 > inkscape-all.txt
grep -x -F -f host-order.txt inkscape-all.txt > inkscape-order.txt || true
echo "host:     $(tr '\n' ' ' < host-order.txt)"
echo "Inkscape: $(tr '\n' ' ' < inkscape-order.txt)"
if ! diff -q host-order.txt inkscape-order.txt >/dev/null; then
  echo "FAIL: Inkscape's object order is not the host's"
  exit 1
fi
[ -s host-order.txt ] || { echo "FAIL: no objects compared"; exit 1; }

rsvg-convert "$saved" -o saved.png
[ -s saved.png ] || { echo "FAIL: rsvg-convert drew nothing"; exit 1; }
echo "rsvg-convert: drew $(stat -c %s saved.png) bytes of PNG"

# No change: the same bytes (a scenario that only opens and saves).
printf 'drawing %s\nsave unchanged.svg\n' "$scenarios/drawings/layers.svg" > unchanged.scn
"$host" run unchanged.scn --quiet
cmp "$scenarios/drawings/layers.svg" unchanged.svg

# Three edits undone (the scenario checks the file's own bytes then) and redone: the same bytes as saved before.
rm -f svg_undo_save.svg svg_undo_redone.svg
"$host" run "$scenarios/svg_undo_save.scn" --quiet
cmp svg_undo_save.svg svg_undo_redone.svg
echo "PASS: saved drawing opened by Inkscape (same order) and librsvg; an unchanged save is the same bytes; three edits undone and redone save the same bytes again"
