#!/usr/bin/env bash
# Runs a test of the shipped 32-bit product (the pe32.* tests) when the product is there, and skips it with the
# reason when it is not: the product comes from the win32 preset, which a native build alone does not make.
# The test command sets PELLISTRA_REQUIRE_WIN32=1, which turns a missing product into a failure: there it has just
# been built, so a missing file is a fault, not a skip.
#
#   with_product.sh PRODUCT COMMAND [ARG...]
set -uo pipefail
product=$1
shift
if [ ! -f "$product" ]; then
  if [ "${PELLISTRA_REQUIRE_WIN32:-0}" = 1 ]; then
    echo "FAIL: the 32-bit product $product is missing, and PELLISTRA_REQUIRE_WIN32=1 says it must be there"
    exit 1
  fi
  # ctest counts the exit status 77 as a skip (SKIP_RETURN_CODE).
  echo "SKIP: the 32-bit product $product is missing: build the win32 preset first (scripts/build.sh win32)"
  exit 77
fi
exec "$@"
