#!/usr/bin/env bash
# The libFuzzer target comparing the host's path-data reader with lib2geom's parser (fuzz/pathdata_fuzz.cpp), built
# by the asan preset into build/asan/bin/pellistra_pathdata_fuzz (ASan + UBSan, the reader with coverage).
#
#   scripts/fuzz-pathdata.sh --short [SECONDS]     a short run from a fixed seed (default 10 s): the test command's
#   scripts/fuzz-pathdata.sh --long [SECONDS]      a long run (default 3600 s)
#   scripts/fuzz-pathdata.sh --campaign [SECONDS]  a long run, niced, one process, into its own corpus folder; its
#                                                  executions are added to build/asan/fuzz-pathdata-campaign.log
#   scripts/fuzz-pathdata.sh --speed [SECONDS]     executions per second, three runs (default 30 s each)
#   scripts/fuzz-pathdata.sh --seeds [BUILD]       every seed once (a ctest test)
#   scripts/fuzz-pathdata.sh --replay FILE...      inputs again
#
# Seeds: fuzz/pathdata-corpus. Crashes (a difference aborts) land in build/asan/fuzz-pathdata-crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
name=pathdata target=pellistra_pathdata_fuzz short_seed=1214 help_lines=13 banner="pellistra path-data fuzz"
options=(-max_len=4096 -timeout=10 -dict=fuzz/pathdata.dict)
given_folders() { given=("$root/fuzz/pathdata-corpus"); }
source scripts/libfuzzer-runs.sh
