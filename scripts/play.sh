#!/usr/bin/env bash
# Try Pellistra by hand: builds what is missing, starts the play page's server and prints the address to open.
# The drawing is the demo's (tests/scenarios/demo.scn) unless another scenario document or an SVG drawing is named.
#
#   scripts/play.sh                  the shipped 32-bit PellistraTool.aip, run under emulation ("what you try is
#                                    the file you would install")
#   scripts/play.sh --native         the native module (build/native/bin/PellistraTool.so)
#   scripts/play.sh DRAWING          another scenario document, or an SVG drawing, to start every session with
#   scripts/play.sh --port N         another port (default 8765)
# Other options go to `pellistra-host play` (see build/native/bin/pellistra-host --help). Ctrl+C stops it.
set -euo pipefail
cd "$(dirname "$0")/.."

native=0
drawing=tests/scenarios/demo.scn
args=()
while [ $# -gt 0 ]; do
  case "$1" in
    --native) native=1; shift ;;
    --port|--listen|--idle-timeout|--module) args+=("$1" "${2:?$1 needs a value}"); shift 2 ;;
    -*) args+=("$1"); shift ;;
    *) drawing="$1"; shift ;;
  esac
done

./scripts/setup.sh
# Up-to-date builds cost a second each; anything missing or stale is built.
./scripts/build.sh native >/dev/null
module=()
if [ "$native" = 0 ]; then
  ./scripts/build.sh win32 >/dev/null
  module=(--module build/win32/bin/PellistraTool.aip)
fi
echo "play: open the address below in a browser on this machine"
exec build/native/bin/pellistra-host play "$drawing" "${module[@]}" "${args[@]}"
