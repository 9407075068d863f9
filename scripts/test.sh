#!/usr/bin/env bash
# Runs every test: installs what is missing, builds the three presets, runs the native tests and scenarios (with
# the shipped 32-bit product run under emulation: the pe32.* tests, which need the win32 build made here first),
# the byte-level checks of the 32-bit product, the Windows twin's tests under wine64, and the scenario corpus's
# transcripts compared between the two.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh native win32 win64
# The product was just built: a pe32.* test that finds it missing fails instead of skipping.
export PELLISTRA_REQUIRE_WIN32=1

echo "== test: native"
ctest --preset native -j "${PELLISTRA_JOBS:-2}"
./scripts/reliability.sh  # sanitizers (asan preset), valgrind memcheck of the scenarios, a short fuzz run
echo "== test: win32 product"
ctest --preset win32
echo "== test: win64 twin under wine64"
# The prefix is made once per build directory; an interrupted run must not leave its wine server behind.
./scripts/wine-env.sh prefix build/win64
trap './scripts/wine-env.sh stop build/win64' EXIT
ctest --preset win64 -j "${PELLISTRA_JOBS:-2}"
echo "== test: the same transcripts natively and under wine64"
./scripts/same-transcripts.sh build/native build/win64
echo "all tests passed"
