#!/usr/bin/env bash
# The libFuzzer target of the play server's request handling (fuzz/server_fuzz.cpp), built by the asan preset into
# build/asan/bin/pellistra_server_fuzz (ASan + UBSan; the server's sources compiled into it with coverage).
#
#   scripts/fuzz-server.sh --short [SECONDS]     a short run from a fixed seed (default 10 s): what the test command does
#   scripts/fuzz-server.sh --long [SECONDS]      a long run (default 3600 s)
#   scripts/fuzz-server.sh --campaign [SECONDS]  a long run, niced, into its own corpus folder; its executions are
#                                                added to build/asan/fuzz-server-campaign.log
#   scripts/fuzz-server.sh --seeds               every seed once (a ctest test)
#   scripts/fuzz-server.sh --speed [SECONDS]     executions per second, three runs (default 30 s each)
#   scripts/fuzz-server.sh --replay FILE...      inputs again, with the answers each gets
#
# Seeds: fuzz/server-corpus (requests of the page and hostile ones: deep JSON, bodies past the bounds, control
# characters in paths, pipelined requests); words in fuzz/server.dict. Crashes land in build/asan/fuzz-server-crashes/.
# PELLISTRA_FUZZ_SEED picks the random seed.
set -euo pipefail
cd "$(dirname "$0")/.."
name=server target=pellistra_server_fuzz short_seed=2931 help_lines=15 banner="pellistra server fuzz"
verbose_env=PELLISTRA_SERVER_FUZZ_VERBOSE
options=(-max_len=8192 -timeout=20 -rss_limit_mb=4096 -dict=fuzz/server.dict)
given_folders() { given=("$root/fuzz/server-corpus"); }
source scripts/libfuzzer-runs.sh
