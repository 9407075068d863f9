#!/usr/bin/env bash
# Makes the release package dist/Pellistra-<version>-win32.zip from this checkout (the version is the file VERSION):
# PellistraTool.aip built afresh with the win32 preset (in build/release) and checked by the product checks, the
# user guide as HTML with its pictures, INSTALL.txt, NOTICE.txt and SHA256SUMS. The same commit gives the same zip,
# byte for byte.
#
#   scripts/release.sh                 refuses a tree with uncommitted changes (untracked files count)
#   scripts/release.sh --allow-dirty   packs it anyway, with a warning
set -euo pipefail
cd "$(dirname "$0")/.."

allow_dirty=0
for arg in "$@"; do
  case "$arg" in
    --allow-dirty) allow_dirty=1 ;;
    -h|--help) sed -n '2,8p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "release: unknown option $arg (see --help)" >&2; exit 2 ;;
  esac
done

./scripts/setup.sh

status=0
/usr/bin/python3 -B scripts/release.py clean-check . || status=$?
if [ "$status" = 2 ]; then
  exit 1
elif [ "$status" != 0 ]; then
  if [ "$allow_dirty" = 1 ]; then
    echo "release: WARNING: packing uncommitted changes (--allow-dirty); the package is not the commit's" >&2
  else
    echo "release: refused: commit or stash the changes above first, or pass --allow-dirty" >&2
    exit 1
  fi
fi

version=$(tr -d '[:space:]' <VERSION)
epoch=$(/usr/bin/python3 -B cmake/pe_stamp.py --epoch .)
build=build/release
out="dist/Pellistra-$version-win32.zip"

echo "== release: building PellistraTool.aip $version afresh in $build"
rm -rf "$build"
log=$(mktemp)
stage=$(mktemp -d)
trap 'rm -rf "$log" "$stage"' EXIT
if ! { cmake --preset win32 -B "$build" && cmake --build "$build" -j "${PELLISTRA_JOBS:-2}"; } >"$log" 2>&1; then
  cat "$log"
  exit 1
fi

# The checks run on the very file that goes into the package.
cp "$build/bin/PellistraTool.aip" "$stage/PellistraTool.aip"
echo "== release: product checks"
/usr/bin/python3 -B tests/product/check_product.py "$stage/PellistraTool.aip"

echo "== release: packing"
/usr/bin/python3 -B scripts/release.py pack --tree . --version "$version" --epoch "$epoch" \
  --module "$stage/PellistraTool.aip" --out "$out"
