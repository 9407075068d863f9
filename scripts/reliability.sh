#!/usr/bin/env bash
# The reliability part of the test command (scripts/test.sh calls it after the native tests):
#   1. the asan preset (clang-14, AddressSanitizer + UBSan for the module, the host and every test): all unit
#      tests, all scenarios, the fault sweep and the unload/reload runs, and the committed fuzz corpus through the
#      three fuzz targets;
#   2. valgrind memcheck of the scenario corpus with the native build (build/native, made by the test command;
#      PELLISTRA_VALGRIND_BUILD names another):
#      any memory error or definite leak in the host process fails it;
#   3. a short run of each fuzz target from a fixed seed: 45 s in-process, 15 s with the shared module, 15 s with
#      the shipped 32-bit product under emulation (PELLISTRA_FUZZ_SECONDS, PELLISTRA_FUZZ_SHARED_SECONDS and
#      PELLISTRA_FUZZ_PE32_SECONDS change them), 10 s of the SVG reader's, 10 s of the path-data reader's
#      against lib2geom's parser, 10 s of the play server's.
# PELLISTRA_RELIABILITY_SKIP=asan,valgrind,fuzz leaves parts out. Each part prints the time it took.
set -euo pipefail
cd "$(dirname "$0")/.."
jobs="${PELLISTRA_JOBS:-2}"
skip=",${PELLISTRA_RELIABILITY_SKIP:-},"
t_all=$(date +%s)

part() { echo "== reliability: $1"; t_part=$(date +%s); }
done_part() { echo "== reliability: $1 took $(( $(date +%s) - t_part )) s"; }

if [[ "$skip" != *,asan,* ]]; then
  part "asan build"
  cmake --preset asan >/dev/null
  cmake --build --preset asan -j "$jobs"
  done_part "asan build"
  part "asan tests"
  ctest --preset asan -j "$jobs"
  done_part "asan tests"
fi

if [[ "$skip" != *,valgrind,* ]]; then
  part "valgrind memcheck of the scenario corpus"
  host="${PELLISTRA_VALGRIND_BUILD:-build/native}/bin/pellistra-host"
  [ -x "$host" ] || { echo "reliability: $host is missing (build the native preset first)" >&2; exit 2; }
  log="$(dirname "$(dirname "$host")")/valgrind"
  rm -rf "$log" && mkdir -p "$log"
  export host log
  # shellcheck disable=SC2016
  if ! ls tests/scenarios/*.scn | xargs -P "$jobs" -I{} bash -c '
      f={}; n=$(basename "$f" .scn)
      if valgrind --error-exitcode=99 --leak-check=full --errors-for-leak-kinds=definite,indirect \
           --show-leak-kinds=definite,indirect --track-origins=yes -q --log-file="$log/$n.log" \
           "$host" run "$f" --quiet >"$log/$n.out" 2>&1; then
        echo "valgrind ok   $n"
      else
        echo "valgrind FAIL $n (exit $?): see $log/$n.log"; cat "$log/$n.log" "$log/$n.out" | head -40; exit 1
      fi'; then
    echo "reliability: valgrind found memory errors or leaks"
    exit 1
  fi
  echo "valgrind: $(ls tests/scenarios/*.scn | wc -l) scenarios clean"
  done_part "valgrind"
fi

if [[ "$skip" != *,fuzz,* ]]; then
  part "short fuzz run"
  ./scripts/fuzz.sh --short
  ./scripts/fuzz-svg.sh --short  # the SVG reader, hit test and writer: 10 s from a fixed seed
  ./scripts/fuzz-pathdata.sh --short  # the path-data reader against lib2geom's parser: 10 s
  ./scripts/fuzz-server.sh --short  # the play server's request handling: 10 s from a fixed seed
  done_part "fuzz"
fi
echo "== reliability: all parts passed in $(( $(date +%s) - t_all )) s"
