#!/usr/bin/env bash
# The sweep's default codes are -108 and 'S!Fd': a sweep without --codes injects exactly the faults of one with
# both given, and more than one with -108 alone (every call that returns a code fails once per code).
#   tests/reliability/sweep_codes.sh PELLISTRA_HOST SCENARIO
set -euo pipefail
host=$1 scenario=$2
injected() {
  "$host" sweep "$scenario" --quiet "$@" | sed -n 's/^sweep: .*, \([0-9]*\) faults injected, .*/\1/p'
}
default=$(injected) both=$(injected --codes "-108,'S!Fd'") one=$(injected --codes -108)
echo "faults injected: $default by default, $both with -108 and 'S!Fd', $one with -108 alone"
[ -n "$default" ] && [ "$default" = "$both" ] && [ "$default" -gt "$one" ]
