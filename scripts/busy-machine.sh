#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Busy-machine figures for the console's sound: bench/whole_sound_bench
# (calls, a role tone cut by a call, the pilot keyed for 3 s, a role tone cut
# by closing) on a private PulseAudio daemon whose null sink has no rewinds,
# with every gap the server put into the sound counted in the recording.
#
#   idle     the machine as it is
#   busy     30 busy loops pinned to the CPU that every console thread is
#            pinned to (the daemon and the recorder stay free)
#   sigstop  the console stopped for 150 ms every 500 ms while it plays
#
# Usage: scripts/busy-machine.sh [idle|busy|sigstop|all] (default all)
# BENCH=path picks another build of the benchmark; TALU_BUSY_CPU the CPU
# (default the last one). Build first (scripts/build.sh). Not part of ctest;
# the targets are read from its table: call_gaps, role_gaps, pilot_gaps 0.
set -euo pipefail
cd "$(dirname "$0")/.."

bench="${BENCH:-./build/bench/whole_sound_bench}"
[ -x "$bench" ] || { echo "no $bench: run scripts/build.sh first" >&2; exit 2; }
cpu="${TALU_BUSY_CPU:-$(( $(nproc) - 1 ))}"
filter='WholeSound/rewinds:0/delay:-1/jitter:0/press:0/'
loads=()
bench_pid=""

# Ends only what this script started, by PID.
cleanup() {
  set +e
  [ -n "$bench_pid" ] && kill -CONT "$bench_pid" 2>/dev/null
  for pid in "${loads[@]}"; do kill "$pid" 2>/dev/null; done
  for pid in "${loads[@]}"; do wait "$pid" 2>/dev/null; done
  loads=()
}
trap cleanup EXIT

run_bench() {
  "$bench" --benchmark_filter="$filter" --benchmark_counters_tabular=true 2>&1 | grep -E '^(Benchmark|WholeSound|error box)'
}

idle() {
  echo "== idle"
  run_bench
}

busy() {
  echo "== 30 busy loops on CPU $cpu, the console pinned there too"
  for _ in $(seq 30); do
    timeout 600 taskset -c "$cpu" sh -c 'while :; do :; done' &
    loads+=($!)
  done
  TALU_BENCH_CPU="$cpu" run_bench
  cleanup
}

sigstop() {
  echo "== the console stopped for 150 ms every 500 ms"
  "$bench" --benchmark_filter="$filter" --benchmark_counters_tabular=true > "${TMPDIR:-/tmp}/busy-machine.$$" 2>&1 &
  bench_pid=$!
  while kill -0 "$bench_pid" 2>/dev/null; do
    sleep 0.35
    kill -STOP "$bench_pid" 2>/dev/null || break
    sleep 0.15
    kill -CONT "$bench_pid" 2>/dev/null || break
  done
  wait "$bench_pid" || true
  bench_pid=""
  grep -E '^(Benchmark|WholeSound|error box)' "${TMPDIR:-/tmp}/busy-machine.$$"
  rm -f "${TMPDIR:-/tmp}/busy-machine.$$"
}

case "${1:-all}" in
idle) idle ;;
busy) busy ;;
sigstop) sigstop ;;
all) idle; busy; sigstop ;;
*) echo "usage: $0 [idle|busy|sigstop|all]" >&2; exit 2 ;;
esac
