#!/usr/bin/env bash
# The libFuzzer target (fuzz/session_fuzz.cpp), built by the asan preset into build/asan/bin/pellistra_fuzz.
#
#   scripts/fuzz.sh [--short [SECONDS]]     a short run (default 60 s): what the test command does
#   scripts/fuzz.sh --long [SECONDS]        a long run (default 3600 s), until a crash or the time is up
#   scripts/fuzz.sh --replay FILE...        plays saved inputs again, printing what each does
#   scripts/fuzz.sh --seeds [BUILD_DIR]     plays every committed seed once (a ctest test)
#
# Inputs that crash or break a rule land in build/asan/fuzz-crashes/; new interesting inputs in
# build/asan/fuzz-corpus/ (the committed seeds in fuzz/corpus/ are read, never written).
# PELLISTRA_FUZZ_BUILD overrides the build folder. The short run starts from a fixed random seed, so that what the
# test command finds can be found again (PELLISTRA_FUZZ_SEED=N picks another; 0 lets libFuzzer choose, as the long
# run does); every run prints its seed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
mode=short
seconds=""
build="${PELLISTRA_FUZZ_BUILD:-$root/build/asan}"
files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --short|--long) mode=${1#--}; if [ $# -gt 1 ] && [[ "$2" =~ ^[0-9]+$ ]]; then seconds=$2; shift; fi ;;
    --replay) mode=replay ;;
    --seeds) mode=seeds; if [ $# -gt 1 ] && [ -d "$2" ]; then build=$2; shift; fi ;;
    -h|--help) sed -n '2,13p' "$0"; exit 0 ;;
    *) files+=("$1") ;;
  esac
  shift
done
bin="$build/bin/pellistra_fuzz"
if [ ! -x "$bin" ]; then
  echo "fuzz: $bin is missing; build it with: cmake --preset asan && cmake --build --preset asan" >&2
  exit 2
fi
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1:detect_stack_use_after_return=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
crashes="$build/fuzz-crashes"
corpus="$build/fuzz-corpus"
mkdir -p "$crashes" "$corpus"
common=(-max_len=512 -timeout=20 -rss_limit_mb=4096 -artifact_prefix="$crashes/" -print_final_stats=1)

case "$mode" in
  replay)
    [ ${#files[@]} -gt 0 ] || { echo "fuzz: --replay FILE..." >&2; exit 2; }
    PELLISTRA_FUZZ_VERBOSE=1 "$bin" "${files[@]}"
    ;;
  seeds)
    # Every committed seed once: a regression test of the inputs that once found something, and of the driver.
    "$bin" -runs=0 "${common[@]}" "$root/fuzz/corpus"
    ;;
  short|long)
    if [ -z "$seconds" ]; then [ "$mode" = short ] && seconds=${PELLISTRA_FUZZ_SECONDS:-60} || seconds=3600; fi
    if [ "$mode" = short ]; then seed=${PELLISTRA_FUZZ_SEED:-1214}; else seed=${PELLISTRA_FUZZ_SEED:-0}; fi
    start=$(date +%s)
    set +e
    "$bin" "${common[@]}" -seed="$seed" -max_total_time="$seconds" "$corpus" "$root/fuzz/corpus" 2>"$build/fuzz-$mode.log"
    status=$?
    set -e
    grep -E "^(stat::|#[0-9]+ *DONE|==[0-9]+==|SUMMARY|pellistra fuzz)" "$build/fuzz-$mode.log" | tail -20 || true
    runs=$(grep -o "stat::number_of_executed_units: [0-9]*" "$build/fuzz-$mode.log" | grep -o "[0-9]*$" || echo "?")
    used=$(grep -o "INFO: Seed: [0-9]*" "$build/fuzz-$mode.log" | head -1 | grep -o "[0-9]*$" || echo "?")
    echo "fuzz ($mode): $runs executions in $(( $(date +%s) - start )) s; corpus $(ls "$corpus" | wc -l) inputs; seed $used"
    echo "fuzz: run it again with PELLISTRA_FUZZ_SEED=$used scripts/fuzz.sh --$mode $seconds (same corpus folder)"
    if [ $status -ne 0 ]; then
      echo "fuzz: FAILED; the input is in $crashes (replay: scripts/fuzz.sh --replay FILE); log: $build/fuzz-$mode.log"
      exit 1
    fi
    ;;
esac
