#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Leaves the console running for a while against a private sound server and
# reports what it used: resident memory growth after a 30 s warm-up, CPU,
# dropped capture buffers and pilot underruns (bench/longrun_bench.cpp).
# A 1000 Hz test signal plays into the sink all along, so the line monitor
# has something to measure; a call goes out every 10 s and the pilot is keyed
# for 4 s of each cycle. Not part of the normal test run.
#
# Usage: scripts/longrun.sh [minutes]   (default 60)
set -euo pipefail
cd "$(dirname "$0")/.."
minutes="${1:-60}"
bash scripts/build.sh

eval "$(bash scripts/pulse-test-daemon.sh start)"
player=""
cleanup() {
  if [ -n "$player" ]; then kill "$player" 2>/dev/null || true; wait "$player" 2>/dev/null || true; fi
  bash scripts/pulse-test-daemon.sh stop
}
trap cleanup EXIT

# One second of 1000 Hz at about a quarter of full scale, s16le, looped.
signal="$TALU_PULSE_DIR/signal.raw"
LC_ALL=C awk 'BEGIN { for (n = 0; n < 22050; n++) { v = int(8000 * sin(2 * 3.14159265358979 * 1000 * n / 22050));
  if (v < 0) v += 65536; printf "%c%c", v % 256, int(v / 256) } }' > "$signal"
(while :; do cat "$signal"; done | pacat --raw --format=s16le --rate=22050 --channels=1 \
   --stream-name="Test signal" >/dev/null 2>&1) &
player=$!

export QT_QPA_PLATFORM=offscreen TALU_LONGRUN_MINUTES="$minutes"
./build/bench/longrun_bench --benchmark_counters_tabular=true
