#!/usr/bin/env bash
# Two more builds of the product from the same sources, in other folders and at other times, must give the
# same PellistraTool.aip byte for byte as the build under test.
#
#   reproducible.sh SOURCE_DIR PRODUCT
#
# First build: SOURCE_DIR itself into a new build folder; the time stamps come from git. Second build, at least a
# second later: a copy of the tree (fresh file times, no .git, so the stamps come from SOURCE_DATE_EPOCH, set to
# the commit's time) at another path, into another build folder, in another time zone. Both use the win32
# preset and no compile cache. The three files must have the same SHA-256, carry the commit's time, and hold
# none of the folders' paths.
set -euo pipefail
src=$(cd "$1" && pwd)
product=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
epoch=$(/usr/bin/python3 -B "$src/cmake/pe_stamp.py" --epoch "$src")
tmp=$(mktemp -d "${TMPDIR:-/tmp}/pellistra-reproducible.XXXXXX")
trap 'rm -rf "$tmp"' EXIT

build() {  # SOURCE BUILD_DIR [VAR=VALUE...]: configure with the win32 preset and build; the log on failure
    local source=$1 dir=$2
    shift 2
    echo "build in $dir from $source at $(date -u '+%H:%M:%S') UTC"
    if ! (cd "$source" && env -u CMAKE_C_COMPILER_LAUNCHER -u CMAKE_CXX_COMPILER_LAUNCHER CCACHE_DISABLE=1 "$@" \
            bash -c 'cmake --preset win32 -B "$1" && cmake --build "$1" -j "${PELLISTRA_JOBS:-2}"' build "$dir") \
            >"$tmp/build.log" 2>&1; then
        cat "$tmp/build.log"
        exit 1
    fi
}

build "$src" "$tmp/first/b1"
copy="$tmp/second/a/longer/path/to/the/sources"
mkdir -p "$copy"
tar -C "$src" --exclude=./build --exclude=./dist --exclude=./.git -cf - . | tar -C "$copy" -xmf -
sleep 1
build "$copy" "$tmp/second/other-build" SOURCE_DATE_EPOCH="$epoch" TZ=Pacific/Kiritimati

/usr/bin/python3 -B - "$epoch" "$src" "$tmp" "$product" "$tmp/first/b1/bin/PellistraTool.aip" \
    "$tmp/second/other-build/bin/PellistraTool.aip" <<'EOF'
import hashlib, struct, sys
epoch, paths, files = int(sys.argv[1]), sys.argv[2:4], sys.argv[4:]
failed = False
digests = {}
for name in files:
    data = open(name, "rb").read()
    digests[name] = hashlib.sha256(data).hexdigest()
    print(f"{digests[name]}  {name}")
    stamp = struct.unpack_from("<I", data, struct.unpack_from("<I", data, 0x3C)[0] + 8)[0]
    if stamp != epoch:
        print(f"  time stamp {stamp}, not the commit's {epoch}"
              + (" (build the win32 preset again after a commit)" if name == files[0] else ""))
        failed = True
    for path in paths:
        for form in (path.encode(), path.encode("utf-16-le")):
            if form in data:
                print(f"  holds the path {path}")
                failed = True
if len(set(digests.values())) != 1:
    print("the builds differ")
    ref = open(files[0], "rb").read()
    for name in files[1:]:
        other = open(name, "rb").read()
        diff = [i for i in range(min(len(ref), len(other))) if ref[i] != other[i]]
        print(f"  {name}: {len(other)} bytes against {len(ref)}, {len(diff)} bytes differ, first at {diff[:8]}")
    failed = True
if failed:
    sys.exit(1)
print(f"the same file three times; time stamps {epoch} from the commit")
EOF
