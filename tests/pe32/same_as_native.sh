#!/usr/bin/env bash
# Plays one scenario twice, with the native module and with the shipped 32-bit module under emulation, and
# fails unless both runs end the same way with the same transcript. Two differences are expected and removed:
# the module line, and the globals block the module allocates at startup (six fields of pointer size: 48 bytes
# natively on x86_64, 24 in the 32-bit product). The emulated run also names the module's code that made a
# host call a violation was found in ("[called from ...]"), which the native run cannot.
#
#   same_as_native.sh HOST SCENARIO PRODUCT
set -uo pipefail
host=$1 scenario=$2 product=$3
if [ ! -f "$product" ]; then
  echo "the 32-bit product $product is missing: build the win32 preset first (scripts/build.sh win32)"
  exit 1
fi
native=$("$host" run "$scenario" 2>&1); native_status=$?
emulated=$("$host" run "$scenario" --module "$product" 2>&1); emulated_status=$?
echo "$emulated"
normal() { sed -e '/^module: /d' -e 's/ \[called from [^]]*\]//' -e 's/SP Basic Suite\.AllocateBlock(48)/SP Basic Suite.AllocateBlock(24)/'; }
if [ "$native_status" != "$emulated_status" ]; then
  echo "DIFFERENT: the native run ended with status $native_status, the emulated one with $emulated_status"
  exit 1
fi
differences=$(diff <(printf '%s\n' "$native" | normal) <(printf '%s\n' "$emulated" | normal))
if [ -n "$differences" ]; then
  echo "DIFFERENT transcripts (< native, > emulated 32-bit product):"
  printf '%s\n' "$differences" | head -60
  exit 1
fi
echo "same as native (status $native_status)"
exit "$emulated_status"
