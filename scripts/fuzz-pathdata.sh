#!/usr/bin/env bash
# The libFuzzer target comparing the host's path-data reader with lib2geom's parser (fuzz/pathdata_fuzz.cpp), built
# by the asan preset into build/asan/bin/pellistra_pathdata_fuzz (ASan + UBSan, the reader with coverage).
#
#   scripts/fuzz-pathdata.sh --short [SECONDS]     a short run from a fixed seed (default 10 s): the test command's
#   scripts/fuzz-pathdata.sh --campaign [SECONDS]  a long run, niced, one process, into its own corpus folder; its
#                                                  executions are added to build/asan/fuzz-pathdata-campaign.log
#   scripts/fuzz-pathdata.sh --seeds [BUILD]       every seed once (a ctest test)
#   scripts/fuzz-pathdata.sh --replay FILE...      inputs again
#
# Seeds: fuzz/pathdata-corpus. Crashes (a difference aborts) land in build/asan/fuzz-pathdata-crashes/.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
build="${PELLISTRA_FUZZ_BUILD:-$root/build/asan}"
mode=short seconds="" files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --short|--campaign) mode=${1#--}; if [ $# -gt 1 ] && [[ "$2" =~ ^[0-9]+$ ]]; then seconds=$2; shift; fi ;;
    --seeds) mode=seeds; if [ $# -gt 1 ] && [ -d "$2" ]; then build=$2; shift; fi ;;
    --replay) mode=replay ;;
    -h|--help) sed -n '2,11p' "$0"; exit 0 ;;
    *) files+=("$1") ;;
  esac
  shift
done
bin="$build/bin/pellistra_pathdata_fuzz"
[ -x "$bin" ] || { echo "fuzz-pathdata: $bin is missing; build it with: cmake --preset asan && cmake --build --preset asan" >&2; exit 2; }
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
crashes="$build/fuzz-pathdata-crashes"
mkdir -p "$crashes"
common=(-max_len=4096 -timeout=10 -artifact_prefix="$crashes/" -print_final_stats=1 -dict="$root/fuzz/pathdata.dict")
executions() { grep -o "stat::number_of_executed_units: [0-9]*" "$1" | grep -o "[0-9]*$" || echo 0; }
run() {  # seconds seed corpus log [nice]
  local status=0
  mkdir -p "$3"
  ${5:-} "$bin" "${common[@]}" -seed="$2" -max_total_time="$1" "$3" "$root/fuzz/pathdata-corpus" 2>"$4" || status=$?
  grep -E "^(#[0-9]+ *DONE|==[0-9]+==|SUMMARY|pellistra path-data fuzz)" "$4" | tail -6 || true
  echo "fuzz-pathdata: $(executions "$4") executions in $1 s (log $4)"
  [ "$status" -eq 0 ] || echo "fuzz-pathdata: FAILED; the input is in $crashes (--replay FILE)"
  return $status
}
case "$mode" in
  seeds) "$bin" -runs=0 "${common[@]}" "$root/fuzz/pathdata-corpus" ;;
  replay) "$bin" "${files[@]}" ;;
  short) run "${seconds:-10}" "${PELLISTRA_FUZZ_SEED:-1214}" "$build/fuzz-pathdata-corpus" "$build/fuzz-pathdata-short.log" ;;
  campaign)
    log="$build/fuzz-pathdata-campaign-$(date +%Y%m%d-%H%M%S).log" status=0
    start=$(date +%s)
    run "${seconds:-3600}" "${PELLISTRA_FUZZ_SEED:-0}" "$build/fuzz-pathdata-campaign" "$log" "nice -n 19" || status=$?
    echo "$(date -Iseconds) seconds=$(( $(date +%s) - start )) executions=$(executions "$log") status=$status log=$log" \
      >> "$build/fuzz-pathdata-campaign.log"
    exit $status
    ;;
esac
