#!/usr/bin/env bash
# The main job: builds the module and the simulated host, then plays the demo session with a transcript.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh native
./build/native/bin/pellistra-host run tests/scenarios/demo.scn "$@"

# The three dialogs as real Windows windows (wine64 under a virtual X server), as the README shows them.
./scripts/dialog-screenshots.sh docs/pictures
