#!/usr/bin/env bash
# Measures what the running console costs while it monitors a line: starts a
# private PulseAudio daemon, plays a test tone into its sink, runs build/talu
# on the offscreen platform for 10 s and prints its CPU use (utime + stime
# from /proc/PID/stat over those 10 s, as a percentage of one core) and its
# resident memory (VmRSS, and the peak VmHWM). Targets: under 3 % of one core
# and under 60 MB. Build first (scripts/build.sh). Not part of ctest.
#
#   scripts/measure-console.sh [seconds]
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-10}"
talu=./build/talu
[ -x "$talu" ] || { echo "no $talu: run scripts/build.sh first" >&2; exit 2; }

eval "$(scripts/pulse-test-daemon.sh start)"
tone_pid="" talu_pid=""
# Ends only what this script started, by PID, and always stops the daemon.
cleanup() {
  set +e
  for pid in $talu_pid $tone_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  scripts/pulse-test-daemon.sh stop
}
trap cleanup EXIT

# 1000 Hz at a third of full scale, 22050 Hz mono s16le, long enough to
# outlast the start and the measurement.
tone="$TALU_PULSE_DIR/tone.raw"
perl -e 'my ($n) = @ARGV; binmode STDOUT;
         print pack("s<*", map { int(10000 * sin(2 * 3.14159265358979 * 1000 * $_ / 22050)) } 0 .. $n - 1);' \
  $(( (seconds + 20) * 22050 )) > "$tone"
pacat --playback -d line --format=s16le --rate=22050 --channels=1 --raw "$tone" &
tone_pid=$!

QT_QPA_PLATFORM=offscreen "$talu" 2>"$TALU_PULSE_DIR/talu.err" &
talu_pid=$!

# Up once its capture stream is on the server (at most 10 s).
for _ in $(seq 100); do
  pactl list source-outputs 2>/dev/null | grep -q 'media.name = "Line monitor"' && break
  kill -0 "$talu_pid" 2>/dev/null || { echo "talu ended early:" >&2; cat "$TALU_PULSE_DIR/talu.err" >&2; exit 1; }
  sleep 0.1
done
# Let the start settle (first capture buffers, first paints).
sleep 1

ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$talu_pid/stat"; }
hz=$(getconf CLK_TCK)
t0=$(date +%s.%N); c0=$(ticks)
sleep "$seconds"
t1=$(date +%s.%N); c1=$(ticks)
rss=$(awk '/^VmRSS:/ { print $2 }' "/proc/$talu_pid/status")
hwm=$(awk '/^VmHWM:/ { print $2 }' "/proc/$talu_pid/status")
kill -0 "$talu_pid" 2>/dev/null || { echo "talu ended during the measurement" >&2; exit 1; }

awk -v c0="$c0" -v c1="$c1" -v hz="$hz" -v t0="$t0" -v t1="$t1" -v rss="$rss" -v hwm="$hwm" 'BEGIN {
  wall = t1 - t0; cpu = (c1 - c0) / hz
  printf "talu over %.2f s: CPU %.2f s = %.2f %% of one core (target under 3 %%)\n", wall, cpu, 100 * cpu / wall
  printf "resident memory: VmRSS %.1f MB, peak VmHWM %.1f MB (target under 60 MB)\n", rss / 1024, hwm / 1024
}'
