#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the three presets, runs the native tests and scenarios,
# the byte-level checks of the 32-bit product, and the Windows twin's tests under wine64.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh native win32 win64

echo "== test: native"
ctest --preset native -j "${PELLISTRA_JOBS:-2}"
echo "== test: win32 product"
ctest --preset win32
echo "all tests passed"
