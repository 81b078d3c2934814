#!/usr/bin/env bash
# Builds the line monitor's fuzz target with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs it for a bounded time.
# Usage: scripts/fuzz.sh [seconds]   (default 60). The corpus it grows is kept
# in build-fuzz/corpus; a finding leaves a crash-* file there and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds="${1:-60}"
CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --parallel
mkdir -p build-fuzz/corpus
export QT_QPA_PLATFORM=offscreen
cd build-fuzz
./spectrum_fuzz -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=1 corpus
