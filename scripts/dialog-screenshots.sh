#!/usr/bin/env bash
# Screenshots of the module's three dialogs as real Windows windows: builds the Windows twin's screenshot program
# (preset win64), then runs it under wine64 and a virtual X server. Writes docs/pictures/ (or OUT_DIR).
#
#   scripts/dialog-screenshots.sh [OUT_DIR]
set -euo pipefail
cd "$(dirname "$0")/.."
out=${1:-docs/pictures}
log=$(mktemp)
trap 'rm -f "$log"' EXIT
echo "== dialog screenshots: building the Windows twin (preset win64)"
if ! { cmake --preset win64 && cmake --build --preset win64 --target pellistra-screenshots -j "${PELLISTRA_JOBS:-2}"; } >"$log" 2>&1; then
  cat "$log"
  exit 1
fi
./scripts/wine-env.sh screenshots build/win64 "$out"
