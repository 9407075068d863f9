#!/usr/bin/env bash
# The libFuzzer target of the play server's request handling (fuzz/server_fuzz.cpp), built by the asan preset into
# build/asan/bin/pellistra_server_fuzz (ASan + UBSan; the server's sources compiled into it with coverage).
#
#   scripts/fuzz-server.sh --short [SECONDS]     a short run from a fixed seed (default 10 s): what the test command does
#   scripts/fuzz-server.sh --long [SECONDS]      a long run (default 3600 s)
#   scripts/fuzz-server.sh --campaign [SECONDS]  a long run, niced, into its own corpus folder; its executions are
#                                                added to build/asan/fuzz-server-campaign.log
#   scripts/fuzz-server.sh --seeds               every seed once (a ctest test)
#   scripts/fuzz-server.sh --replay FILE...      inputs again, with the answers each gets
#
# Seeds: fuzz/server-corpus (requests of the page and hostile ones: deep JSON, bodies past the bounds, control
# characters in paths, pipelined requests); words in fuzz/server.dict. Crashes land in build/asan/fuzz-server-crashes/.
# PELLISTRA_FUZZ_SEED picks the random seed.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${PELLISTRA_FUZZ_BUILD:-$root/build/asan}"
bin="$build/bin/pellistra_server_fuzz"
mode=short seconds="" files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --short|--long|--campaign) mode=${1#--}; if [ $# -gt 1 ] && [[ "$2" =~ ^[0-9]+$ ]]; then seconds=$2; shift; fi ;;
    --seeds) mode=seeds; if [ $# -gt 1 ] && [ -d "$2" ]; then build=$2; bin="$build/bin/pellistra_server_fuzz"; shift; fi ;;
    --replay) mode=replay ;;
    -h|--help) sed -n '2,15p' "$0"; exit 0 ;;
    *) files+=("$1") ;;
  esac
  shift
done
[ -x "$bin" ] || { echo "fuzz-server: $bin is missing; build it with: cmake --preset asan && cmake --build --preset asan" >&2; exit 2; }
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
crashes="$build/fuzz-server-crashes"
mkdir -p "$crashes"
given=("$root/fuzz/server-corpus")
common=(-max_len=8192 -timeout=20 -rss_limit_mb=4096 -artifact_prefix="$crashes/" -print_final_stats=1
        -dict="$root/fuzz/server.dict")
executions() { grep -o "stat::number_of_executed_units: [0-9]*" "$1" | grep -o "[0-9]*$" || echo 0; }
speed() { grep -o "stat::average_exec_per_sec: *[0-9]*" "$1" | grep -o "[0-9]*$" || echo 0; }

run() {  # seconds seed corpus log [nice]
  local secs=$1 seed=$2 corpus=$3 log=$4 status=0
  mkdir -p "$corpus"
  ${5:-} "$bin" "${common[@]}" -seed="$seed" -max_total_time="$secs" "$corpus" "${given[@]}" 2>"$log" || status=$?
  return $status
}
report() {  # mode log seconds status
  grep -E "^(#[0-9]+ *DONE|==[0-9]+==|SUMMARY|pellistra server fuzz)" "$2" | tail -10 || true
  echo "fuzz-server ($1): $(executions "$2") executions in $3 s ($(speed "$2") per second); seed $(grep -o "INFO: Seed: [0-9]*" "$2" | head -1 | grep -o "[0-9]*$")"
  if [ "$4" -ne 0 ]; then
    echo "fuzz-server: FAILED; the input is in $crashes (scripts/fuzz-server.sh --replay FILE); log: $2"
    return 1
  fi
}

case "$mode" in
  seeds) "$bin" -runs=0 "${common[@]}" "${given[@]}" ;;
  replay)
    [ ${#files[@]} -gt 0 ] || { echo "fuzz-server: --replay FILE..." >&2; exit 2; }
    PELLISTRA_SERVER_FUZZ_VERBOSE=1 "$bin" "${files[@]}"
    ;;
  short|long)
    if [ "$mode" = short ]; then seed=${PELLISTRA_FUZZ_SEED:-2931}; seconds=${seconds:-10}; else seed=${PELLISTRA_FUZZ_SEED:-0}; seconds=${seconds:-3600}; fi
    start=$(date +%s) status=0
    run "$seconds" "$seed" "$build/fuzz-server-corpus" "$build/fuzz-server-$mode.log" || status=$?
    report "$mode" "$build/fuzz-server-$mode.log" $(( $(date +%s) - start )) $status
    ;;
  campaign)
    seconds=${seconds:-3600}
    log="$build/fuzz-server-campaign-$(date +%Y%m%d-%H%M%S).log"
    start=$(date +%s) status=0
    run "$seconds" "${PELLISTRA_FUZZ_SEED:-0}" "$build/fuzz-server-campaign" "$log" "nice -n 19" || status=$?
    used=$(( $(date +%s) - start ))
    echo "$(date -Iseconds) seconds=$used executions=$(executions "$log") status=$status log=$log" >> "$build/fuzz-server-campaign.log"
    report campaign "$log" "$used" "$status" || true
    echo "fuzz-server: campaign executions in $build/fuzz-server-campaign.log: $(grep -o "executions=[0-9]*" "$build/fuzz-server-campaign.log" | grep -o "[0-9]*" | paste -sd+ | bc)"
    exit $status
    ;;
esac
