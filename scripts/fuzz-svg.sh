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
root=$(pwd)
build="${PELLISTRA_FUZZ_BUILD:-$root/build/asan}"
bin="$build/bin/pellistra_svg_fuzz"
mode=short seconds="" files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --short|--long|--campaign|--speed) mode=${1#--}; if [ $# -gt 1 ] && [[ "$2" =~ ^[0-9]+$ ]]; then seconds=$2; shift; fi ;;
    --seeds) mode=seeds; if [ $# -gt 1 ] && [ -d "$2" ]; then build=$2; bin="$build/bin/pellistra_svg_fuzz"; shift; fi ;;
    --replay) mode=replay ;;
    -h|--help) sed -n '2,19p' "$0"; exit 0 ;;
    *) files+=("$1") ;;
  esac
  shift
done
[ -x "$bin" ] || { echo "fuzz-svg: $bin is missing; build it with: cmake --preset asan && cmake --build --preset asan" >&2; exit 2; }
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
crashes="$build/fuzz-svg-crashes"
seeds="$build/fuzz-svg-seeds"
mkdir -p "$crashes" "$seeds"
clipart=/usr/share/openclipart/svg
if [ -d "$clipart" ] && [ -z "$(ls -A "$seeds")" ]; then
  find -L "$clipart" -name '*.svg' -type f -printf '%s %p\n' | sort -n -k1,1 -k2,2 | head -300 | cut -d' ' -f2- |
    while read -r f; do cp "$f" "$seeds/$(echo "${f#$clipart/}" | tr '/' '_')"; done || true  # head ends the list early
fi
given=("$root/fuzz/svg-corpus" "$seeds")
common=(-max_len=16384 -timeout=20 -rss_limit_mb=4096 -artifact_prefix="$crashes/" -print_final_stats=1
        -dict="$root/fuzz/svg.dict")
executions() { grep -o "stat::number_of_executed_units: [0-9]*" "$1" | grep -o "[0-9]*$" || echo 0; }
speed() { grep -o "stat::average_exec_per_sec: *[0-9]*" "$1" | grep -o "[0-9]*$" || echo 0; }

run() {  # seconds seed corpus log [nice]
  local secs=$1 seed=$2 corpus=$3 log=$4 status=0
  mkdir -p "$corpus"
  ${5:-} "$bin" "${common[@]}" -seed="$seed" -max_total_time="$secs" "$corpus" "${given[@]}" 2>"$log" || status=$?
  return $status
}
report() {  # mode log seconds status
  grep -E "^(#[0-9]+ *DONE|==[0-9]+==|SUMMARY|pellistra svg fuzz)" "$2" | tail -10 || true
  echo "fuzz-svg ($1): $(executions "$2") executions in $3 s ($(speed "$2") per second); seed $(grep -o "INFO: Seed: [0-9]*" "$2" | head -1 | grep -o "[0-9]*$")"
  if [ "$4" -ne 0 ]; then
    echo "fuzz-svg: FAILED; the input is in $crashes (scripts/fuzz-svg.sh --replay FILE); log: $2"
    return 1
  fi
}

case "$mode" in
  seeds) "$bin" -runs=0 "${common[@]}" "${given[@]}" ;;
  replay)
    [ ${#files[@]} -gt 0 ] || { echo "fuzz-svg: --replay FILE..." >&2; exit 2; }
    PELLISTRA_SVG_FUZZ_VERBOSE=1 "$bin" "${files[@]}"
    ;;
  short|long)
    if [ "$mode" = short ]; then seed=${PELLISTRA_FUZZ_SEED:-1214}; seconds=${seconds:-10}; else seed=${PELLISTRA_FUZZ_SEED:-0}; seconds=${seconds:-3600}; fi
    start=$(date +%s) status=0
    run "$seconds" "$seed" "$build/fuzz-svg-corpus" "$build/fuzz-svg-$mode.log" || status=$?
    report "$mode" "$build/fuzz-svg-$mode.log" $(( $(date +%s) - start )) $status
    ;;
  campaign)
    seconds=${seconds:-3600}
    log="$build/fuzz-svg-campaign-$(date +%Y%m%d-%H%M%S).log"
    start=$(date +%s) status=0
    run "$seconds" "${PELLISTRA_FUZZ_SEED:-0}" "$build/fuzz-svg-campaign" "$log" "nice -n 19" || status=$?
    used=$(( $(date +%s) - start ))
    echo "$(date -Iseconds) seconds=$used executions=$(executions "$log") status=$status log=$log" >> "$build/fuzz-svg-campaign.log"
    report campaign "$log" "$used" "$status" || true
    echo "fuzz-svg: campaign executions in $build/fuzz-svg-campaign.log: $(grep -o "executions=[0-9]*" "$build/fuzz-svg-campaign.log" | grep -o "[0-9]*" | paste -sd+ | bc)"
    exit $status
    ;;
  speed)
    seconds=${seconds:-30}
    rates=()
    for k in 1 2 3; do
      dir=$(mktemp -d) status=0
      run "$seconds" "$k" "$dir" "$build/fuzz-svg-speed-$k.log" || status=$?
      rates+=("$(speed "$build/fuzz-svg-speed-$k.log")")
      echo "fuzz-svg speed: run $k: $(executions "$build/fuzz-svg-speed-$k.log") executions, ${rates[-1]} per second (status $status, load $(cut -d' ' -f1 /proc/loadavg))"
      rm -rf "$dir"
    done
    echo "fuzz-svg speed: median $(printf "%s\n" "${rates[@]}" | sort -n | sed -n 2p) executions per second"
    ;;
esac
