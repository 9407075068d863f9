#!/usr/bin/env bash
# Plays the scenario files that are not tests of their own yet: a file added since the build folder was last
# configured. Every scenario is one ctest test (scenario.NAME), listed when CMake configures; the list is
# checked again by the next build (a glob with CONFIGURE_DEPENDS), but `ctest` alone does not build. This test
# lists the folder when it runs, so a new file is played by ctest at once, and says to build to give it a test
# of its own.
#
#   unlisted_scenarios.sh HOST SCENARIO_DIR LISTED_FILE
set -uo pipefail
host=$1 dir=$2 listed=$3
worst=0 played=0
for f in "$dir"/*.scn; do
  [ -e "$f" ] || continue
  name=$(basename "$f")
  grep -qxF "$name" "$listed" && continue
  played=$((played + 1))
  echo "== $f is not a test of its own yet (build the preset to make it one); played here:"
  "$host" run "$f" --quiet
  status=$?
  [ "$status" -gt "$worst" ] && worst=$status
done
if [ "$played" = 0 ]; then
  echo "every scenario file in $dir is a test of its own ($(wc -l < "$listed") files)"
else
  echo "$played scenario file(s) played that are not tests of their own yet"
fi
exit "$worst"
