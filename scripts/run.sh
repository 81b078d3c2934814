#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the console and starts it: installs only what the programs need,
# builds only talu (and the decoder, talu-decode) and runs build/talu with
# the arguments given. Needs a desktop session and a running PulseAudio or
# PipeWire sound server. Run it as your own desktop user: the sound server
# is per user, and one started for root is not the desktop's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh run
# A folder the test command set up keeps its settings (and its tests); a
# new one gets the programs alone.
if [ ! -f build/CMakeCache.txt ]; then
  cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALU_BUILD_TESTS=OFF -DTALU_BUILD_BENCHMARKS=OFF >/dev/null
fi
targets=(talu)
# The decoder, where this tree has it.
help=$(cmake --build build --target help)
if grep -Eq '^talu-decode:' <<<"$help"; then targets+=(talu-decode); fi
cmake --build build --parallel --target "${targets[@]}"
exec ./build/talu "$@"
