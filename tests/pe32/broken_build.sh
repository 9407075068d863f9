#!/usr/bin/env bash
# Builds the shipped 32-bit module with one fault that only a 32-bit build has, plays a scenario on it under
# emulation, and passes only when the run fails with a violation that names the guest address and the module's
# code there. One build per fault, in a scratch copy of the tree (its own build folder; the compile cache makes
# the unchanged files cheap). The faults:
#
#   entry-stdcall    PluginMain defined __stdcall instead of __cdecl: it pops its own 12 bytes of arguments,
#                    and the host, which pops them too, is left with an unbalanced stack. Both conventions are
#                    the same on x86_64.
#   message-widened  the message record's first field (hostReserved) made 64 bits wide: on x86_64 the pointer
#                    after it is 8-aligned anyway and nothing moves; on i686 every later field moves by 4, so the
#                    module takes the wrong word for the basic suite.
#
#   tests/pe32/broken_build.sh [--only ID] [HOST]
#
# HOST is the Linux pellistra-host that runs the product (default build/native/bin/pellistra-host). The scratch
# tree lives in $PELLISTRA_BROKEN_DIR (default build/broken-pe32); each fault's full output is kept there as
# ID.out. Exit status 0 when every fault was caught as expected, 1 when one was not, 2 on a usage or build error.
set -euo pipefail
cd "$(dirname "$0")/../.."
top=$(pwd)
only=""
if [ "${1:-}" = --only ]; then only=$2; shift 2; fi
host=${1:-$top/build/native/bin/pellistra-host}
work=${PELLISTRA_BROKEN_DIR:-$top/build/broken-pe32}
tree=$work/tree
scenario=tests/scenarios/frame_startup.scn

# id | file | text to replace (exactly one line must hold it) | replacement | what the violation must say (ERE)
# The first line changes nothing: the scratch tree's own product must pass, or a failure below proves nothing.
FAULTS=(
  "unchanged|frame/PluginMain.cpp|||"
  "entry-stdcall|frame/PluginMain.cpp|ASErr HOSTAPI PluginMain(|ASErr __stdcall PluginMain(|unbalanced stack after PluginMain 0x[0-9A-F]{8} <PluginMain@12 \\(frame/PluginMain.cpp\\)>: it took 12 bytes of arguments off the stack, the caller expects 0"
  "record-widened|frame/hostapi/AITool.h|    ASInt32 helpID; |    int64_t helpID; |AI Tool Suite.AddTool: null icon handle \\[called from 0x[0-9A-F]{8} <AddStackingTools\\(PluginMessage\\*\\)\\+0x[0-9a-f]+ \\(tools/ToolSetup.cpp\\)>\\]"
)

die() { echo "broken_build: $*" >&2; exit 2; }
[ -x "$host" ] || die "no host at $host: build the native preset first"
command -v i686-w64-mingw32-g++ >/dev/null || die "no i686 MinGW compiler (scripts/setup.sh installs it)"

# The scratch tree: the source tree without its build folders (no git needed: it also runs inside another scratch
# copy). Only files whose bytes differ are written, with a fresh time, so the build there redoes what changed since
# the last run and nothing else.
mkdir -p "$tree"
/usr/bin/python3 - "$top" "$tree" <<'PY'
import filecmp, os, shutil, sys
top, tree = sys.argv[1:3]
for root, dirs, files in os.walk(top):
    if root == top:
        dirs[:] = [d for d in dirs if d not in ("build", "out", "dist", ".git")]
    dirs[:] = [d for d in dirs if d != "__pycache__"]
    for name in files:
        src = os.path.join(root, name)
        dest = os.path.join(tree, os.path.relpath(src, top))
        if os.path.islink(src) or not os.path.isfile(src):
            continue
        if not os.path.exists(dest) or not filecmp.cmp(src, dest, shallow=False):
            os.makedirs(os.path.dirname(dest), exist_ok=True)
            shutil.copy(src, dest)
PY
[ -f /root/.devenv ] && source /root/.devenv

# apply FILE TEXT REPLACEMENT: the one-line edit in the scratch tree, or a loud failure when the text is not on
# exactly one line (the code moved on: update the table).
apply() {
  /usr/bin/python3 - "$tree/$1" "$2" "$3" <<'PY'
import sys
path, old, new = sys.argv[1:4]
lines = open(path, encoding="utf-8").read().split("\n")
hits = [i for i, l in enumerate(lines) if old in l]
if len(hits) != 1:
    sys.exit(f"broken_build: {old!r} is on {len(hits)} lines of {path}, not one")
lines[hits[0]] = lines[hits[0]].replace(old, new, 1)
open(path, "w", encoding="utf-8").write("\n".join(lines))
PY
}

failed=0 ran=0
for f in "${FAULTS[@]}"; do
  IFS='|' read -r id file old new want <<<"$f"
  [ -z "$only" ] || [ "$only" = "$id" ] || continue
  ran=$((ran + 1))
  cp "$top/$file" "$tree/$file"
  if [ -n "$old" ]; then
    apply "$file" "$old" "$new" || exit 2
    echo "== $id: $file: '$old' -> '$new'"
  else
    echo "== $id: the tree as it is"
  fi
  if ! (cd "$tree" && { [ -f build/win32/build.ninja ] || cmake --preset win32 >/dev/null; } &&
        nice -n 19 cmake --build --preset win32 -j "${PELLISTRA_JOBS:-2}") >"$work/$id.build" 2>&1; then
    cp "$top/$file" "$tree/$file"
    tail -20 "$work/$id.build"
    die "$id: the broken product does not build (log: $work/$id.build)"
  fi
  cp "$top/$file" "$tree/$file"
  product=$work/$id/PellistraTool.aip
  mkdir -p "$work/$id"
  cp "$tree/build/win32/bin/PellistraTool.aip" "$product"
  cp "$tree/build/win32/bin/PellistraTool.aip.map" "$product.map"
  # The test the pe32 ctest runs for every scenario, on the broken product.
  set +e
  "$top/tests/pe32/same_as_native.sh" "$host" "$top/$scenario" "$product" >"$work/$id.out" 2>&1
  status=$?
  set -e
  if [ -z "$old" ]; then
    if [ "$status" = 0 ]; then echo "passes: $id"; else
      echo "BROKEN SET-UP: the unchanged product fails the scenario (status $status): $work/$id.out"; failed=1; fi
    continue
  elif [ "$status" = 0 ]; then
    echo "NOT CAUGHT: $id: the scenario passed on the broken product"; failed=1
  elif ! grep -Eq "$want" "$work/$id.out"; then
    echo "NOT AS EXPECTED: $id: the run failed (status $status) without a violation matching: $want"; failed=1
  else
    echo "caught: $id (status $status)"
  fi
  grep -E "violation|VIOLATION|FAIL|DIFFERENT" "$work/$id.out" | head -8
done
[ "$ran" -gt 0 ] || die "no fault named $only"
exit "$failed"
