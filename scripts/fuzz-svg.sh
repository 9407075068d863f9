#!/usr/bin/env bash
# The libFuzzer target of the SVG reader, the hit test and the writer (fuzz/svg_fuzz.cpp), built by the asan preset
# into build/asan/bin/pellistra_svg_fuzz (ASan + UBSan; the reader, the geometry, the writer and the document model
# compiled into it with coverage).
#
#   scripts/fuzz-svg.sh --short [SECONDS]     a short run from a fixed seed (default 10 s): what the test command does
#   scripts/fuzz-svg.sh --long [SECONDS]      a long run (default 3600 s)
#   scripts/fuzz-svg.sh --campaign [SECONDS]  a long run, niced, one process, into its own corpus folder; its
#                                             executions are added to build/asan/fuzz-svg-campaign.log
#   scripts/fuzz-svg.sh --speed [SECONDS]     executions per second, three runs (default 30 s each)
#   scripts/fuzz-svg.sh --seeds               every seed once (a ctest test)
#   scripts/fuzz-svg.sh --replay FILE...      inputs again, with what the reader says about each
#
# Seeds: fuzz/svg-corpus (small drawings made for it: layers, locks, use, symbols, clip paths, transforms, entities,
# text, images) and the 300 smallest drawings of openclipart (copied into build/asan/fuzz-svg-seeds when the
# package is installed). Crashes land in build/asan/fuzz-svg-crashes/. PELLISTRA_FUZZ_SEED picks the random seed.
set -euo pipefail
cd "$(dirname "$0")/.."
name=svg target=pellistra_svg_fuzz short_seed=1214 help_lines=16 banner="pellistra svg fuzz"
verbose_env=PELLISTRA_SVG_FUZZ_VERBOSE
options=(-max_len=16384 -timeout=20 -rss_limit_mb=4096 -dict=fuzz/svg.dict)
given_folders() {
  local seeds="$build/fuzz-svg-seeds" clipart=/usr/share/openclipart/svg
  mkdir -p "$seeds"
  if [ -d "$clipart" ] && [ -z "$(ls -A "$seeds")" ]; then
    find -L "$clipart" -name '*.svg' -type f -printf '%s %p\n' | sort -n -k1,1 -k2,2 | head -300 | cut -d' ' -f2- |
      while read -r f; do cp "$f" "$seeds/$(echo "${f#$clipart/}" | tr '/' '_')"; done || true  # head ends the list early
  fi
  given=("$root/fuzz/svg-corpus" "$seeds")
}
source scripts/libfuzzer-runs.sh
