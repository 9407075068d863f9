#!/usr/bin/env bash
# The scenario corpus reads the same natively and on Windows: every scenario, played by the native host and by
# the Windows host under wine64, gives the same transcript and the same verdict, line for line. Wine's CRLF line
# ends are normalised and the line naming the module's file is left out; nothing else is.
#
#   scripts/same-transcripts.sh [NATIVE_BUILD [WIN64_BUILD]]    default: build/native build/win64 (both built)
#
# Each host plays the whole corpus in one process (pellistra-host run FILE...), so the Windows side costs one
# start of Wine. Exit status 0 when they agree, 1 with the first differences printed.
set -euo pipefail
cd "$(dirname "$0")/.."
native=${1:-build/native}
win=${2:-build/win64}
for exe in "$native/bin/pellistra-host" "$win/bin/pellistra-host.exe"; do
    [ -x "$exe" ] || [ -f "$exe" ] || { echo "same-transcripts: $exe is missing (build the preset first)" >&2; exit 2; }
done
# Scenarios on SVG drawings (svg_*.scn) are the Linux host's only: the Windows host reads no SVG.
files=()
for f in tests/scenarios/*.scn; do
    case "$(basename "$f")" in svg_*) ;; *) files+=("$f") ;; esac
done
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# Verdicts are part of the transcripts, so a failing scenario is compared like any other (and reported by the
# scenario tests of each preset).
status_native=0
"$native/bin/pellistra-host" run "${files[@]}" >"$out/native.raw" 2>&1 || status_native=$?
status_win=0
./scripts/wine-env.sh exec "$win" "$win/bin/pellistra-host.exe" run "${files[@]}" >"$out/win.raw" 2>&1 || status_win=$?
normalise() { sed -e 's/\r$//' -e '/^module: /d' "$1"; }
normalise "$out/native.raw" >"$out/native.txt"
normalise "$out/win.raw" >"$out/win.txt"
lines=$(wc -l <"$out/native.txt")
if ! cmp -s "$out/native.txt" "$out/win.txt"; then
    echo "same-transcripts: the transcripts differ (< native, > wine64):"
    diff "$out/native.txt" "$out/win.txt" | head -40
    exit 1
fi
if [ "$status_native" != "$status_win" ]; then
    echo "same-transcripts: the exit status differs: native $status_native, wine64 $status_win"
    exit 1
fi
echo "same-transcripts: ${#files[@]} scenarios, $lines transcript lines, identical natively and under wine64 (exit status $status_native)"
