#!/usr/bin/env bash
# Builds the bench preset and measures the module in the simulated host:
#   1. instruction counts per message under callgrind, split into module and host (repeatable on a busy machine);
#   2. wall-clock Google Benchmark runs (messages, tree walks of a million objects, the gate, the document model);
#   3. the shipped 32-bit module under emulation (when build/win32 holds one): guest instructions per message beside
#      the native module's own, the emulator's cost in time, the scenario corpus emulated against native;
#   4. the size of the shipped 32-bit module, as built and stripped;
#   5. real drawings: the 20 largest openclipart drawings opened by the host beside librsvg, a click on each, the
#      walk per object on a real group (bench/drawing_bench.cpp; needs openclip-svg, skipped without it).
# Results go to build/bench/results/. None of this is a test: it never fails on a slow figure.
#
#   scripts/bench.sh [--quick] [--no-callgrind] [--no-wallclock] [--no-pe32] [-- GOOGLE_BENCHMARK_ARGS...]
#
#   --quick          fewer messages, smaller trees under callgrind, short wall-clock runs (a few minutes in all)
#   PELLISTRA_JOBS   parallel build jobs (default 1: the machine is shared)
set -euo pipefail
cd "$(dirname "$0")/.."

quick=0 callgrind=1 wallclock=1 pe32=1
extra=()
while [ $# -gt 0 ]; do
  case "$1" in
    --quick) quick=1 ;;
    --no-callgrind) callgrind=0 ;;
    --no-wallclock) wallclock=0 ;;
    --no-pe32) pe32=0 ;;
    --) shift; extra=("$@"); break ;;
    *) echo "bench.sh: unknown option $1" >&2; exit 2 ;;
  esac
  shift
done

echo "== build: bench"
cmake --preset bench >/dev/null
cmake --build build/bench -j "${PELLISTRA_JOBS:-1}" --target PellistraTool pellistra_bench pellistra_msgcount \
  pellistra-host pellistra_drawing_bench

bin=build/bench/bin
out=build/bench/results
mkdir -p "$out"

{
  echo "date: $(date -u +%Y-%m-%dT%H:%M:%SZ)"
  echo "commit: $(git rev-parse --short HEAD 2>/dev/null || echo unknown)"
  echo "cpu: $(grep -m1 'model name' /proc/cpuinfo | cut -d: -f2- | sed 's/^ //') x $(nproc)"
  echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
  echo "compiler: $(c++ --version | head -1)"
  echo "valgrind: $(valgrind --version 2>/dev/null || echo none)"
} > "$out/machine.txt"
cat "$out/machine.txt"

if [ "$callgrind" = 1 ]; then
  echo "== instructions per message (callgrind)"
  if [ "$quick" = 1 ]; then
    /usr/bin/python3 -B bench/instructions.py "$bin" "$out" --messages 300 --walk-size 20000 --deep-size 20000 \
      --balanced-levels 5 --layers 2000
  else
    /usr/bin/python3 -B bench/instructions.py "$bin" "$out" --messages 2000 --walk-size 100000 --deep-size 100000 \
      --balanced-levels 6 --layers 10000
  fi
fi

if [ "$wallclock" = 1 ]; then
  echo "== wall clock (Google Benchmark)"
  args=(--benchmark_out="$out/wallclock.json" --benchmark_out_format=json)
  if [ "$quick" = 1 ]; then
    args+=(--benchmark_min_time=0.05 --benchmark_filter='^(frame_floor|track_cursor|mouse_down|gate|host/hit_test/)')
  else
    args+=(--benchmark_min_time=0.3)
  fi
  "$bin/pellistra_bench" "${args[@]}" "${extra[@]}" | tee "$out/wallclock.txt"
  echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)" | tee -a "$out/machine.txt"
fi

aip=build/win32/bin/PellistraTool.aip
if [ "$pe32" = 1 ]; then
  echo "== the shipped 32-bit module under emulation"
  if [ -f "$aip" ]; then
    pe32_args=()
    [ "$callgrind" = 1 ] || pe32_args+=(--no-callgrind)
    [ "$quick" = 1 ] && pe32_args+=(--messages 200 --rounds 5)
    /usr/bin/python3 -B bench/pe32_figures.py "$bin" "$bin/pellistra-host" "$aip" "$out" "${pe32_args[@]}"
  else
    echo "no $aip: build the win32 preset (scripts/build.sh win32) to measure it"
  fi
fi

echo "== shipped module size"
if [ -f "$aip" ]; then
  stripped="$out/PellistraTool.stripped.aip"
  i686-w64-mingw32-strip -o "$stripped" "$aip"
  printf 'build/win32, as built: %s bytes\nbuild/win32, stripped: %s bytes\n' \
    "$(stat -c %s "$aip")" "$(stat -c %s "$stripped")" | tee "$out/size.txt"
else
  echo "no $aip: build the win32 preset (scripts/build.sh win32) to measure it" | tee "$out/size.txt"
fi
# Where the bytes come from: the linker's map, which the win32 build writes beside the product.
if [ -f "$aip.map" ]; then
  /usr/bin/python3 -B bench/size_split.py "$aip.map" | tee -a "$out/size.txt"
fi
echo "== real drawings (the 20 largest of openclipart)"
clipart=/usr/share/openclipart/svg
if [ -d "$clipart" ]; then
  # By their own size, each file once (the package links some drawings under two names).
  find -L "$clipart" -name '*.svg' -type f -printf '%s %p\n' | sort -rn | while read -r size f; do
    echo "$size $(readlink -f "$f")"; done | awk '!seen[$2]++' | head -20 | cut -d' ' -f2- > "$out/largest.txt" || true
  rounds=5 clicks=101
  [ "$quick" = 1 ] && rounds=3 clicks=31
  mapfile -t largest < "$out/largest.txt"
  "$bin/pellistra_drawing_bench" --rounds "$rounds" --clicks "$clicks" "${largest[@]}" | tee "$out/drawings.md"
else
  echo "no $clipart: install openclipart-svg (scripts/setup.sh) to measure real drawings"
fi
echo "results: $out"
