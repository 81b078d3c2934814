#!/usr/bin/env bash
# Builds the console and starts it. Needs a desktop session and a running
# PulseAudio or PipeWire sound server.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
exec ./build/talu "$@"
