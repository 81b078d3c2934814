#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test ring: unit, widget
# (offscreen window with the virtual sound card) and end-to-end (a private
# PulseAudio daemon with a null sink, started and stopped by the tests).
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
ctest --test-dir build --output-on-failure --timeout 300 -j "$(nproc)"
