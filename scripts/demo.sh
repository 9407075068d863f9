#!/usr/bin/env bash
# The main job: builds the module and the simulated host, then plays the demo session tests/scenarios/demo.scn.
# The terminal gets the story (each step in words); build/native/demo/ gets a picture of the artboard after each
# step (SVG and PNG), the cursor and icon contact sheet, and index.html, which shows it all in order.
#
#   scripts/demo.sh                    story and pictures
#   scripts/demo.sh --full             the full host-call transcript instead of the story
#   scripts/demo.sh --pictures DIR     pictures into DIR
#   scripts/demo.sh --refresh-docs     also make the tracked pictures again: the README's and the user guide's
#                                      steps and cursors (docs/demo/, docs/guide/), and the dialog screenshots
#                                      (docs/pictures/, which builds the Windows twin and runs it under wine64)
#   scripts/demo.sh --drawing FILE.svg a session made for that drawing instead (tests/drawings/session.py): a first
#                                      click, a second click above and below, across layers when it has two, lock
#                                      and unlock; the pictures show the drawing as librsvg renders it, and the
#                                      edited drawing is saved as edited.svg beside them
# Without --refresh-docs nothing tracked is written and only the native preset is built.
# Other options go to `pellistra-host demo` (see build/native/bin/pellistra-host --help).
set -euo pipefail
cd "$(dirname "$0")/.."

pictures=build/native/demo
refresh_docs=0
drawing=""
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --pictures) pictures="${2:?--pictures needs a folder}"; args+=("$1" "$2"); shift 2 ;;
    --refresh-docs) refresh_docs=1; shift ;;
    --drawing) drawing="${2:?--drawing needs an SVG file}"; shift 2 ;;
    *) args+=("$1"); shift ;;
  esac
done

./scripts/setup.sh
./scripts/build.sh native

mkdir -p "$pictures"
./scripts/contact-sheet.sh "$pictures/contact-sheet.png" build/native/bin/PellistraTool.res >/dev/null
if [ -n "$drawing" ]; then
  [ "$refresh_docs" = 0 ] || { echo "demo: --refresh-docs is for the demo's own story, not --drawing" >&2; exit 2; }
  scenario="$pictures/drawing.scn"
  /usr/bin/python3 -B tests/drawings/session.py demo build/native/bin/pellistra-host \
    build/native/bin/pellistra-drawings "$drawing" --out "$scenario" --save "$pictures/edited.svg"
  ./build/native/bin/pellistra-host demo "$scenario" --pictures "$pictures" "${args[@]}"
  exit 0
fi
./build/native/bin/pellistra-host demo tests/scenarios/demo.scn --pictures "$pictures" "${args[@]}"

# The steps the README and the user guide show, by number, and the guide's pictures of each cursor and icon.
if [ "$refresh_docs" = 1 ]; then
  mkdir -p docs/demo
  rm -f docs/demo/[0-9][0-9]-*.png
  for n in 01 04 06 10 12 14 18 21 22 24 25 27; do
    cp "$pictures/$n"-*.png docs/demo/
  done
  cp "$pictures/contact-sheet.png" docs/demo/
  echo "docs/demo/: $(ls docs/demo | tr '\n' ' ')"
  rm -f docs/guide/*.png
  /usr/bin/python3 -B resources/tools/contact_sheet.py --each docs/guide build/native/bin/PellistraTool.res
  echo "docs/guide/: $(ls docs/guide | tr '\n' ' ')"
  # The three dialogs as real Windows windows (wine64 under a virtual X server), as the README shows them.
  ./scripts/dialog-screenshots.sh docs/pictures
fi
