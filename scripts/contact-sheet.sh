#!/usr/bin/env bash
# Renders every cursor (hot spot framed in red) and both images of both tool icons, enlarged
# and labelled, into one PNG.
#   scripts/contact-sheet.sh OUT.png [RESFILE]
# Without RESFILE the resources are compiled afresh from resources/ into a temporary folder.
set -euo pipefail
here="$(cd "$(dirname "$0")/.." && pwd)"
out="${1:?usage: contact-sheet.sh OUT.png [RESFILE]}"
res="${2:-}"
if [ -z "$res" ]; then
  tmp="$(mktemp -d)"
  trap 'rm -rf "$tmp"' EXIT
  /usr/bin/python3 -B "$here/resources/tools/mkres.py" "$here/resources/pictures" "$tmp"
  x86_64-w64-mingw32-windres -O res -I "$tmp" -I "$here/resources" \
    "$here/resources/PellistraTool.rc" -o "$tmp/PellistraTool.res"
  res="$tmp/PellistraTool.res"
fi
/usr/bin/python3 -B "$here/resources/tools/contact_sheet.py" "$out" "$res"
echo "contact sheet: $out"
