#!/usr/bin/env bash
# The main job: builds the module and the simulated host, then plays the demo session with a transcript.
set -euo pipefail
cd "$(dirname "$0")/.."
./scripts/setup.sh
./scripts/build.sh native
./build/native/bin/pellistra-host run tests/scenarios/demo.scn "$@"
