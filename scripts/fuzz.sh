#!/usr/bin/env bash
# The three libFuzzer targets, built by the asan preset into build/asan/bin (fuzz/README.md):
#   inprocess  pellistra_fuzz_inprocess: the module's sources linked in, with coverage (fast; the default)
#   shared     pellistra_fuzz: the real shared module, loaded per input (real unload and reload; slow)
#   pe32       pellistra_fuzz_pe32: the shipped 32-bit product (build/win32, scripts/build.sh win32) under
#              emulation, steered by the guest's basic blocks
#
#   scripts/fuzz.sh [--target T] --short [SECONDS]   a short run from a fixed seed (default 45 s in-process,
#                                                    15 s shared, 15 s pe32): what the test command does
#   scripts/fuzz.sh [--target T] --long [SECONDS]    a long run (default 3600 s), until a crash or the time is up
#   scripts/fuzz.sh [--target pe32] --campaign [SECONDS]  a long niced run that counts towards the campaign: its
#                                                    executions are added to build/asan/fuzz-campaign.log
#                                                    (pe32: build/asan/fuzz-campaign-pe32.log)
#   scripts/fuzz.sh --minimize                       merges what the campaign found into fuzz/campaign (minimized)
#   scripts/fuzz.sh [--target T] --replay FILE...    plays saved inputs again, printing what each does
#   scripts/fuzz.sh --seeds [BUILD_DIR]              plays the seeds once in the three targets (a ctest test)
#   scripts/fuzz.sh --speed [SECONDS]                executions per second of the three targets, three runs each
#   scripts/fuzz.sh --blocks                         the pe32 target's basic-block coverage of the module's own
#                                                    code by the seeds and by the pe32 campaign, by function
#   scripts/fuzz.sh --coverage [DIR...]              the module's line and branch coverage by the seeds, and by the
#                                                    seeds with the campaign's corpus (llvm-cov; preset fuzz-coverage)
#
# Inputs that crash or break a rule land in build/asan/fuzz-crashes/; new inputs in build/asan/fuzz-corpus-T/.
# The seeds (fuzz/corpus: the committed stories of fuzz/make_seeds.py; build/asan/fuzz-seeds: one per scenario,
# made afresh by make_seeds.py before every run with the dictionary build/asan/fuzz.dict; fuzz/campaign: the
# campaign's minimized corpus) are read, never written, except fuzz/campaign by --minimize.
# PELLISTRA_FUZZ_BUILD overrides the build folder. A short
# run starts from a fixed random seed, so that what the test command finds can be found again
# (PELLISTRA_FUZZ_SEED=N picks another; 0 lets libFuzzer choose, as the long runs do); every run prints its seed.
#
# Sanitizer options: the shared target, the replays and the seed runs also catch a stack frame used after its
# function returned (detect_stack_use_after_return, which halves the speed); the in-process runs leave it out,
# and --minimize plays the whole campaign corpus through the shared target with it.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
mode=short
target=inprocess
seconds=""
build="${PELLISTRA_FUZZ_BUILD:-$root/build/asan}"
files=()
while [ $# -gt 0 ]; do
  case "$1" in
    --short|--long|--campaign|--speed) mode=${1#--}; if [ $# -gt 1 ] && [[ "$2" =~ ^[0-9]+$ ]]; then seconds=$2; shift; fi ;;
    --target) target=$2; shift ;;
    --replay) mode=replay ;;
    --coverage) mode=coverage ;;
    --blocks) mode=blocks; target=pe32 ;;
    --minimize) mode=minimize ;;
    --seeds) mode=seeds; if [ $# -gt 1 ] && [ -d "$2" ]; then build=$2; shift; fi ;;
    -h|--help) sed -n '2,33p' "$0"; exit 0 ;;
    *) files+=("$1") ;;
  esac
  shift
done
binary() {
  case "$1" in
    inprocess) echo "$build/bin/pellistra_fuzz_inprocess" ;;
    shared) echo "$build/bin/pellistra_fuzz" ;;
    pe32) echo "$build/bin/pellistra_fuzz_pe32" ;;
  esac
}
case "$target" in
  inprocess|shared|pe32) bin=$(binary "$target") ;;
  *) echo "fuzz: --target inprocess, shared or pe32" >&2; exit 2 ;;
esac
# The targets this mode runs: all three for the test command's short run, the seeds and the speed, else the one asked
# for (and both others that --minimize plays).
needed=("$bin")
case "$mode" in
  seeds|speed) needed=("$(binary inprocess)" "$(binary shared)" "$(binary pe32)") ;;
  short) [ -n "$seconds" ] || needed=("$(binary inprocess)" "$(binary shared)" "$(binary pe32)") ;;
  minimize|coverage) needed=("$(binary inprocess)" "$(binary shared)") ;;
  blocks) needed=("$(binary pe32)") ;;
esac
for b in "${needed[@]}"; do
  if [ ! -x "$b" ]; then
    echo "fuzz: $b is missing; build it with: cmake --preset asan && cmake --build --preset asan" >&2
    exit 2
  fi
done
strict="detect_leaks=1:detect_stack_use_after_return=1"
fast="detect_leaks=1"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"
asan_for() { if [ -n "${ASAN_OPTIONS:-}" ]; then echo "$ASAN_OPTIONS"; elif [ "$1" = inprocess ]; then echo "$fast"; else echo "$strict"; fi; }
crashes="$build/fuzz-crashes"
mkdir -p "$crashes"
# The seeds: the committed stories, the scenarios' seeds made afresh (with the dictionary), the campaign's corpus.
seeds="$build/fuzz-seeds"
/usr/bin/python3 "$root/fuzz/make_seeds.py" --scenarios "$seeds" --dictionary "$build/fuzz.dict" >/dev/null
given=("$root/fuzz/corpus" "$seeds")
[ -d "$root/fuzz/campaign" ] && given+=("$root/fuzz/campaign")
common=(-max_len=512 -timeout=20 -rss_limit_mb=4096 -artifact_prefix="$crashes/" -print_final_stats=1
        -dict="$build/fuzz.dict")

# One fuzzing run of target $1 for $2 seconds from seed $3 into corpus folder $4; prints the executions.
run() {
  local t=$1 secs=$2 seed=$3 corpus=$4 log=$5 b status
  b=$(binary "$t")
  mkdir -p "$corpus"
  set +e
  ASAN_OPTIONS=$(asan_for "$t") "$b" "${common[@]}" -seed="$seed" -max_total_time="$secs" "$corpus" "${given[@]}" \
    2>"$log"
  status=$?
  set -e
  return $status
}
executions() { grep -o "stat::number_of_executed_units: [0-9]*" "$1" | grep -o "[0-9]*$" || echo 0; }
speed() { grep -o "stat::average_exec_per_sec: *[0-9]*" "$1" | grep -o "[0-9]*$" || echo 0; }
report() {  # target mode log seconds-used status
  local t=$1 m=$2 log=$3 used=$4 status=$5 seed
  grep -E "^(stat::|#[0-9]+ *DONE|==[0-9]+==|SUMMARY|pellistra fuzz)" "$log" | tail -20 || true
  seed=$(grep -o "INFO: Seed: [0-9]*" "$log" | head -1 | grep -o "[0-9]*$" || echo "?")
  echo "fuzz ($t, $m): $(executions "$log") executions in $used s ($(speed "$log") per second); seed $seed"
  echo "fuzz: run it again with PELLISTRA_FUZZ_SEED=$seed scripts/fuzz.sh --target $t --$m ${seconds:-} (same corpus folder)"
  if [ "$status" -ne 0 ]; then
    echo "fuzz: FAILED; the input is in $crashes (replay: scripts/fuzz.sh --target $t --replay FILE); log: $log"
    return 1
  fi
}

case "$mode" in
  replay)
    [ ${#files[@]} -gt 0 ] || { echo "fuzz: --replay FILE..." >&2; exit 2; }
    PELLISTRA_FUZZ_VERBOSE=1 ASAN_OPTIONS=${ASAN_OPTIONS:-$strict} "$bin" "${files[@]}"
    ;;
  seeds)
    # The committed corpus once through each target: a regression test of the inputs that once found something,
    # of the scenario seeds, and of the driver; the shared target plays them with the real loader.
    for t in inprocess shared pe32; do
      b=$(binary "$t")
      echo "== $t"
      ASAN_OPTIONS=${ASAN_OPTIONS:-$strict} "$b" -runs=0 "${common[@]}" "${given[@]}"
    done
    ;;
  short|long)
    if [ "$mode" = short ]; then seed=${PELLISTRA_FUZZ_SEED:-1214}; else seed=${PELLISTRA_FUZZ_SEED:-0}; fi
    if [ "$mode" = short ] && [ -z "$seconds" ] && [ -z "${files[*]:-}" ]; then
      # Both targets, as the test command runs them.
      failed=0
      for t in inprocess shared pe32; do
        case "$t" in
          inprocess) secs=${PELLISTRA_FUZZ_SECONDS:-45} ;;
          shared) secs=${PELLISTRA_FUZZ_SHARED_SECONDS:-15} ;;
          pe32) secs=${PELLISTRA_FUZZ_PE32_SECONDS:-15} ;;
        esac
        start=$(date +%s)
        status=0
        run "$t" "$secs" "$seed" "$build/fuzz-corpus-$t" "$build/fuzz-short-$t.log" || status=$?
        report "$t" short "$build/fuzz-short-$t.log" $(( $(date +%s) - start )) $status || failed=1
      done
      exit $failed
    fi
    [ -n "$seconds" ] || { [ "$mode" = short ] && seconds=45 || seconds=3600; }
    start=$(date +%s)
    status=0
    run "$target" "$seconds" "$seed" "$build/fuzz-corpus-$target" "$build/fuzz-$mode-$target.log" || status=$?
    report "$target" "$mode" "$build/fuzz-$mode-$target.log" $(( $(date +%s) - start )) $status
    ;;
  campaign)
    # The in-process target (or --target pe32: the shipped 32-bit product), niced, into the campaign's own corpus
    # folder; every run adds a line to the log: date, seconds, executions, exit status. scripts/fuzz.sh --minimize
    # brings what the in-process campaign found into fuzz/campaign.
    seconds=${seconds:-3600}
    seed=${PELLISTRA_FUZZ_SEED:-0}
    case "$target" in
      pe32) name=fuzz-campaign-pe32 ;;
      *) target=inprocess; name=fuzz-campaign ;;
    esac
    log="$build/$name-$(date +%Y%m%d-%H%M%S).log"
    mkdir -p "$build/$name"
    start=$(date +%s)
    status=0
    nice -n 19 env ASAN_OPTIONS="$(asan_for inprocess)" "$(binary "$target")" "${common[@]}" \
      -seed="$seed" -max_total_time="$seconds" "$build/$name" "${given[@]}" 2>"$log" || status=$?
    used=$(( $(date +%s) - start ))
    echo "$(date -Iseconds) seconds=$used executions=$(executions "$log") status=$status log=$log" \
      >> "$build/$name.log"
    total=$(grep -o "executions=[0-9]*" "$build/$name.log" | grep -o "[0-9]*" | paste -sd+ | bc)
    report "$target" campaign "$log" "$used" "$status" || true
    echo "fuzz: campaign executions in $build/$name.log: $total"
    exit $status
    ;;
  minimize)
    # What the campaign found, merged over the seeds: only inputs that add coverage to what the seeds reach are
    # kept (smallest first), and they become fuzz/campaign. Then every committed input through the shared target
    # with the strict options.
    mkdir -p "$build/fuzz-campaign"
    out=$(mktemp -d)
    cp "$root/fuzz/corpus/"* "$seeds/"scn_* "$out/"
    ASAN_OPTIONS=$fast "$build/bin/pellistra_fuzz_inprocess" -merge=1 "${common[@]}" "$out" \
      $([ -d "$root/fuzz/campaign" ] && echo "$root/fuzz/campaign") "$build/fuzz-campaign" 2>"$build/fuzz-minimize.log"
    for f in "$root/fuzz/corpus/"* "$seeds/"scn_*; do rm -f "$out/$(basename "$f")"; done
    rm -rf "$root/fuzz/campaign" && mkdir -p "$root/fuzz/campaign" && cp "$out/"* "$root/fuzz/campaign/" 2>/dev/null || true
    rm -rf "$out"
    echo "fuzz: fuzz/campaign holds $(ls "$root/fuzz/campaign" | wc -l) inputs ($(du -sk "$root/fuzz/campaign" | cut -f1) KB)"
    ASAN_OPTIONS=$strict "$build/bin/pellistra_fuzz" -runs=0 "${common[@]}" "$root/fuzz/corpus" "$seeds" \
      "$root/fuzz/campaign" 2>&1 | tail -3
    ;;
  coverage)
    # The module's lines and branches that inputs reach, measured by llvm-cov in a build of its own (preset
    # fuzz-coverage): the seeds alone, then the seeds with the campaign's corpus (fuzz/campaign and, when there,
    # build/asan/fuzz-campaign); the branches that went only one way are listed after each (FILES: other folders).
    cov="$root/build/fuzz-coverage"
    cmake --preset fuzz-coverage >/dev/null
    cmake --build --preset fuzz-coverage --target pellistra_fuzz_inprocess >/dev/null
    sources=("$root"/frame/*.cpp "$root"/tools/*.cpp "$root"/about/*.cpp)
    measure() {
      local name=$1
      shift
      rm -f "$cov/$name.profraw"
      LLVM_PROFILE_FILE="$cov/$name.profraw" ASAN_OPTIONS=$fast "$cov/bin/pellistra_fuzz_inprocess" -runs=0 \
        "${common[@]}" "$@" >"$cov/$name.log" 2>&1 || { echo "fuzz: an input failed, see $cov/$name.log"; return 1; }
      llvm-profdata-14 merge -o "$cov/$name.profdata" "$cov/$name.profraw"
      echo "== coverage of the module: $name ($(for d in "$@"; do ls "$d"; done | wc -l) inputs)"
      llvm-cov-14 export "$cov/bin/pellistra_fuzz_inprocess" -instr-profile="$cov/$name.profdata" "${sources[@]}" |
        /usr/bin/python3 "$root/fuzz/coverage_report.py" "$root" --missed
    }
    measure seeds "$root/fuzz/corpus" "$seeds"
    dirs=("${given[@]}")
    [ -d "$build/fuzz-campaign" ] && dirs+=("$build/fuzz-campaign")
    [ ${#files[@]} -gt 0 ] && dirs+=("${files[@]}")
    measure campaign "${dirs[@]}"
    ;;
  blocks)
    # The shipped product's basic blocks of the module's own code that inputs reach, by function
    # (fuzz/block_coverage.py, from the linker map beside the product): the seeds alone, then with the committed
    # campaign corpus (fuzz/campaign), then also with the pe32 campaign's corpus folder (build/asan/fuzz-campaign-pe32)
    # and FILES.
    out="$build/fuzz-blocks"
    mkdir -p "$out"
    product=${PELLISTRA_FUZZ_PE32_MODULE:-$root/build/win32/bin/PellistraTool.aip}
    PELLISTRA_FUZZ_BLOCKS="$out/seeds.txt" "$(binary pe32)" -runs=0 "${common[@]}" "$root/fuzz/corpus" "$seeds" \
      >"$out/seeds.log" 2>&1 || { echo "fuzz: an input failed, see $out/seeds.log"; exit 1; }
    PELLISTRA_FUZZ_BLOCKS="$out/committed.txt" "$(binary pe32)" -runs=0 "${common[@]}" "${given[@]}" \
      >"$out/committed.log" 2>&1 || { echo "fuzz: an input failed, see $out/committed.log"; exit 1; }
    dirs=("${given[@]}")
    [ -d "$build/fuzz-campaign-pe32" ] && dirs+=("$build/fuzz-campaign-pe32")
    [ ${#files[@]} -gt 0 ] && dirs+=("${files[@]}")
    PELLISTRA_FUZZ_BLOCKS="$out/campaign.txt" "$(binary pe32)" -runs=0 "${common[@]}" "${dirs[@]}" \
      >"$out/campaign.log" 2>&1 || { echo "fuzz: an input failed, see $out/campaign.log"; exit 1; }
    echo "== blocks of the module's own code in $product: the seeds ($(find "$root/fuzz/corpus" "$seeds" -type f | wc -l) inputs);" \
         "with fuzz/campaign ($(find "${given[@]}" -type f | wc -l)); with the pe32 campaign's corpus and FILES" \
         "($(find "${dirs[@]}" -type f | wc -l))"
    /usr/bin/python3 "$root/fuzz/block_coverage.py" "$product" seeds="$out/seeds.txt" "+fuzz/campaign=$out/committed.txt" \
      "+pe32 campaign=$out/campaign.txt" --missed
    ;;
  speed)
    # Three runs of each target from the committed corpus into an empty folder, side by side; the median of each.
    seconds=${seconds:-60}
    for t in shared inprocess pe32; do
      rates=()
      for k in 1 2 3; do
        dir=$(mktemp -d)
        status=0
        run "$t" "$seconds" "$k" "$dir" "$build/fuzz-speed-$t-$k.log" || status=$?
        rates+=("$(speed "$build/fuzz-speed-$t-$k.log")")
        echo "fuzz speed: $t run $k: $(executions "$build/fuzz-speed-$t-$k.log") executions, ${rates[-1]} per second (status $status, load $(cut -d' ' -f1 /proc/loadavg))"
        rm -rf "$dir"
      done
      median=$(printf "%s\n" "${rates[@]}" | sort -n | sed -n 2p)
      echo "fuzz speed: $t median ${median} executions per second"
    done
    ;;
esac
