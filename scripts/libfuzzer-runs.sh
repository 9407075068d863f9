# The runs of one libFuzzer target of the asan preset, for scripts/fuzz-svg.sh, fuzz-pathdata.sh and fuzz-server.sh,
# which set these and then source this file with their arguments:
#   name         the target's files in the build folder: fuzz-NAME-crashes, -corpus, -short.log, -campaign.log, ...
#   target       its program in the build folder's bin/
#   options      its own libFuzzer flags (length, time-out, memory, dictionary)
#   short_seed   the fixed seed of --short
#   banner       how the target's own lines in the log begin (shown in the report)
#   help_lines   the last line of the script's header (printed by --help)
#   verbose_env  (optional) set to 1 for --replay, to print what each input does
#   given_folders  a function that sets `given`, the seed folders (it may use $root and $build)
# Modes: --short [S], --long [S], --campaign [S], --speed [S], --seeds [BUILD], --replay FILE...
root=$(pwd)
build="${PELLISTRA_FUZZ_BUILD:-$root/build/asan}"
mode=short seconds="" files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --short|--long|--campaign|--speed) mode=${1#--}; if [ $# -gt 1 ] && [[ "$2" =~ ^[0-9]+$ ]]; then seconds=$2; shift; fi ;;
    --seeds) mode=seeds; if [ $# -gt 1 ] && [ -d "$2" ]; then build=$2; shift; fi ;;
    --replay) mode=replay ;;
    -h|--help) sed -n "2,${help_lines}p" "$0"; exit 0 ;;
    *) files+=("$1") ;;
  esac
  shift
done
bin="$build/bin/$target"
[ -x "$bin" ] || { echo "fuzz-$name: $bin is missing; build it with: cmake --preset asan && cmake --build --preset asan" >&2; exit 2; }
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
crashes="$build/fuzz-$name-crashes"
mkdir -p "$crashes"
given=()
given_folders
common=("${options[@]}" -artifact_prefix="$crashes/" -print_final_stats=1)
executions() { grep -o "stat::number_of_executed_units: [0-9]*" "$1" | grep -o "[0-9]*$" || echo 0; }
speed() { grep -o "stat::average_exec_per_sec: *[0-9]*" "$1" | grep -o "[0-9]*$" || echo 0; }

run() {  # seconds seed corpus log [nice]
  local secs=$1 seed=$2 corpus=$3 log=$4 status=0
  mkdir -p "$corpus"
  ${5:-} "$bin" "${common[@]}" -seed="$seed" -max_total_time="$secs" "$corpus" "${given[@]}" 2>"$log" || status=$?
  return $status
}
report() {  # mode log seconds status
  grep -E "^(#[0-9]+ *DONE|==[0-9]+==|SUMMARY|$banner)" "$2" | tail -10 || true
  echo "fuzz-$name ($1): $(executions "$2") executions in $3 s ($(speed "$2") per second); seed $(grep -o "INFO: Seed: [0-9]*" "$2" | head -1 | grep -o "[0-9]*$")"
  if [ "$4" -ne 0 ]; then
    echo "fuzz-$name: FAILED; the input is in $crashes (scripts/fuzz-$name.sh --replay FILE); log: $2"
    return 1
  fi
}

case "$mode" in
  seeds) "$bin" -runs=0 "${common[@]}" "${given[@]}" ;;
  replay)
    [ ${#files[@]} -gt 0 ] || { echo "fuzz-$name: --replay FILE..." >&2; exit 2; }
    if [ -n "${verbose_env:-}" ]; then env "$verbose_env=1" "$bin" "${files[@]}"; else "$bin" "${files[@]}"; fi
    ;;
  short|long)
    if [ "$mode" = short ]; then seed=${PELLISTRA_FUZZ_SEED:-$short_seed}; seconds=${seconds:-10}; else seed=${PELLISTRA_FUZZ_SEED:-0}; seconds=${seconds:-3600}; fi
    start=$(date +%s) status=0
    run "$seconds" "$seed" "$build/fuzz-$name-corpus" "$build/fuzz-$name-$mode.log" || status=$?
    report "$mode" "$build/fuzz-$name-$mode.log" $(( $(date +%s) - start )) $status
    ;;
  campaign)
    seconds=${seconds:-3600}
    log="$build/fuzz-$name-campaign-$(date +%Y%m%d-%H%M%S).log"
    start=$(date +%s) status=0
    run "$seconds" "${PELLISTRA_FUZZ_SEED:-0}" "$build/fuzz-$name-campaign" "$log" "nice -n 19" || status=$?
    used=$(( $(date +%s) - start ))
    echo "$(date -Iseconds) seconds=$used executions=$(executions "$log") status=$status log=$log" >> "$build/fuzz-$name-campaign.log"
    report campaign "$log" "$used" "$status" || true
    echo "fuzz-$name: campaign executions in $build/fuzz-$name-campaign.log: $(grep -o "executions=[0-9]*" "$build/fuzz-$name-campaign.log" | grep -o "[0-9]*" | paste -sd+ | bc)"
    exit $status
    ;;
  speed)
    seconds=${seconds:-30}
    rates=()
    for k in 1 2 3; do
      dir=$(mktemp -d) status=0
      run "$seconds" "$k" "$dir" "$build/fuzz-$name-speed-$k.log" || status=$?
      rates+=("$(speed "$build/fuzz-$name-speed-$k.log")")
      echo "fuzz-$name speed: run $k: $(executions "$build/fuzz-$name-speed-$k.log") executions, ${rates[-1]} per second (status $status, load $(cut -d' ' -f1 /proc/loadavg))"
      rm -rf "$dir"
    done
    echo "fuzz-$name speed: median $(printf "%s\n" "${rates[@]}" | sort -n | sed -n 2p) executions per second"
    ;;
esac
