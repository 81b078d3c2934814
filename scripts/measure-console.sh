#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Measures what the running console costs while the operator is idle and it
# monitors a line, side by side in one run with xoscope (a scope program
# reading a line through ALSA's pulse plugin): every program on its own
# private PulseAudio daemon with a 1000 Hz test tone played into its sink
# (one program's streams set the period of the sink they play on, so
# programs sharing a server would measure each other's settings), all on
# one private Xvfb server. Over the measured seconds it prints for each
# program its CPU use (utime + stime from /proc/PID/stat, as a percentage of
# one core) and resident memory (VmRSS at the end, peak VmHWM), their ratio,
# and for every thread of the console its wake-ups per second (voluntary +
# involuntary context switches from /proc/PID/task/TID/status). Pss shares
# each shared page among the processes that map it. Then the
# console's time from start to its first paint (first_paint_bench). Targets:
# console under 1.0 % of one core and under 1/10 of xoscope's, under 25 MB
# resident, first paint within 0.1 s. Several console programs (say the
# build of another branch) are measured side by side in the same run, which
# keeps the comparison fair on a busy machine. Build first
# (scripts/build.sh). Not part of ctest.
#
#   scripts/measure-console.sh [seconds] [program...]     (60, ./build/talu)
#
# LINE_AMPLITUDE (default 10000, a third of full scale) sets the tone's
# peak; 0 measures a silent line.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds="${1:-60}"
shift || true
programs=("$@")
[ ${#programs[@]} -gt 0 ] || programs=(./build/talu)
first_paint=./build/bench/first_paint_bench
for p in "${programs[@]}"; do
  [ -x "$p" ] || { echo "no $p: run scripts/build.sh first" >&2; exit 2; }
done
command -v xoscope >/dev/null || { echo "no xoscope: run scripts/setup.sh" >&2; exit 2; }

# One daemon per console and one for xoscope (the last): the environment
# that points a client at each.
servers=()
tone_pids=() talu_pids=() xoscope_pid="" xvfb_pid=""
# Ends only what this script started, by PID, and always stops the daemons.
cleanup() {
  set +e
  for pid in "${talu_pids[@]}" $xoscope_pid "${tone_pids[@]}" $xvfb_pid; do
    kill "$pid" 2>/dev/null
    wait "$pid" 2>/dev/null
  done
  for i in "${!servers[@]}"; do (on_server "$i" scripts/pulse-test-daemon.sh stop); done
}
trap cleanup EXIT
for _ in $(seq 0 ${#programs[@]}); do servers+=("$(scripts/pulse-test-daemon.sh start)"); done
dir=$(eval "${servers[0]}"; echo "$TALU_PULSE_DIR")
# Becomes a command run against server $1 (in the background, $! is then
# the command's own PID).
on_server() { eval "${servers[$1]}"; shift; exec "$@"; }

# 1000 Hz, 22050 Hz mono s16le, long enough to outlast the start and the
# measurement.
amplitude="${LINE_AMPLITUDE:-10000}"
tone="$dir/tone.raw"
perl -e 'my ($n, $a) = @ARGV; binmode STDOUT;
         print pack("s<*", map { int($a * sin(2 * 3.14159265358979 * 1000 * $_ / 22050)) } 0 .. $n - 1);' \
  $(( (seconds + 30) * 22050 )) "$amplitude" > "$tone"
for i in "${!servers[@]}"; do
  on_server "$i" pacat --playback -d line --format=s16le --rate=22050 --channels=1 --raw "$tone" &
  tone_pids+=($!)
done

Xvfb -displayfd 3 -screen 0 1280x1024x24 -nolisten tcp 3>"$dir/display" 2>"$dir/xvfb.err" &
xvfb_pid=$!
for _ in $(seq 100); do [ -s "$dir/display" ] && break; sleep 0.1; done
display="$(cat "$dir/display")"
export DISPLAY=":$display"

# xoscope records ALSA's default device; the pulse plugin takes it to its
# private server (PULSE_SERVER is in its environment).
mkdir -p "$dir/home"
printf 'pcm.!default { type pulse }\nctl.!default { type pulse }\n' > "$dir/home/.asoundrc"

for i in "${!programs[@]}"; do
  on_server "$i" env QT_QPA_PLATFORM=xcb "${programs[$i]}" 2>"$dir/talu$i.err" &
  talu_pids+=($!)
done
xo=${#programs[@]}
on_server "$xo" env HOME="$dir/home" xoscope >"$dir/xoscope.log" 2>&1 &
xoscope_pid=$!

# Up once every capture stream is on its server (at most 10 s).
up() {
  for i in "${!programs[@]}"; do
    (on_server "$i" pactl list source-outputs 2>/dev/null) | grep -q 'media.name = "Line monitor"' || return 1
  done
  (on_server "$xo" pactl list source-outputs 2>/dev/null) | grep -q 'xoscope'
}
for _ in $(seq 100); do
  up && break
  for i in "${!programs[@]}"; do
    kill -0 "${talu_pids[$i]}" 2>/dev/null || { echo "${programs[$i]} ended early:" >&2; cat "$dir/talu$i.err" >&2; exit 1; }
  done
  sleep 0.1
done
# Let the start settle (first capture buffers, first paints, start-up pages
# handed back).
sleep 3

ticks() { awk '{ sub(/^.*\) /, ""); print $12 + $13 }' "/proc/$1/stat"; }
# One line per thread: tid name switches on-CPU-nanoseconds.
switches() {
  for t in /proc/"$1"/task/*; do
    awk -v tid="${t##*/}" -v name="$(tr ' ' '_' <"$t/comm")" -v ns="$(cut -d' ' -f1 "$t/schedstat")" \
      '/^(non)?voluntary_ctxt_switches:/ { s += $2 } END { print tid, name, s, ns }' "$t/status"
  done 2>/dev/null
}
mem() { awk -v k="$2" '$1 == k":" { printf "%.1f", $2 / 1024 }' "/proc/$1/status"; }
pss() { awk '$1 == "Pss:" { printf "%.1f", $2 / 1024 }' "/proc/$1/smaps_rollup"; }
hz=$(getconf CLK_TCK)
all_pids=("${talu_pids[@]}" "$xoscope_pid")

t0=$(date +%s.%N)
for pid in "${all_pids[@]}"; do ticks "$pid" >"$dir/cpu0.$pid"; switches "$pid" >"$dir/sw0.$pid"; done
sleep "$seconds"
t1=$(date +%s.%N)
for pid in "${all_pids[@]}"; do ticks "$pid" >"$dir/cpu1.$pid"; switches "$pid" >"$dir/sw1.$pid"; done
for pid in "${all_pids[@]}"; do
  kill -0 "$pid" 2>/dev/null || { echo "a program ended during the measurement" >&2; exit 1; }
done
wall=$(awk -v a="$t0" -v b="$t1" 'BEGIN { print b - a }')

# name pid: one line of CPU and memory.
report() {
  awk -v name="$1" -v c0="$(cat "$dir/cpu0.$2")" -v c1="$(cat "$dir/cpu1.$2")" -v hz="$hz" -v wall="$wall" \
      -v rss="$(mem "$2" VmRSS)" -v hwm="$(mem "$2" VmHWM)" -v pss="$(pss "$2")" 'BEGIN {
    cpu = (c1 - c0) / hz
    printf "  %-28s CPU %6.2f s = %5.2f %% of one core; VmRSS %5.1f MB (Pss %5.1f), peak VmHWM %5.1f MB\n",
           name, cpu, 100 * cpu / wall, rss, pss, hwm
  }'
}
xcpu=$(( $(cat "$dir/cpu1.$xoscope_pid") - $(cat "$dir/cpu0.$xoscope_pid") ))
printf 'over %.2f s, idle operator, 1000 Hz line at peak %s, Xvfb:\n' "$wall" "$amplitude"
for i in "${!programs[@]}"; do report "${programs[$i]}" "${talu_pids[$i]}"; done
report xoscope "$xoscope_pid"
for i in "${!programs[@]}"; do
  pid=${talu_pids[$i]}
  cpu=$(( $(cat "$dir/cpu1.$pid") - $(cat "$dir/cpu0.$pid") ))
  awk -v n="${programs[$i]}" -v c="$cpu" -v x="$xcpu" \
    'BEGIN { printf "  %s / xoscope: CPU 1/%.1f (target 1/10 or less)\n", n, x / (c > 0 ? c : 1) }'
done
echo "  targets: console under 1.0 % of one core, under 25 MB resident"
for i in "${!programs[@]}"; do
  pid=${talu_pids[$i]}
  echo "wake-ups per second (context switches) and CPU of the threads of ${programs[$i]}:"
  awk -v wall="$wall" '
    NR == FNR { s0[$1] = $3; n0[$1] = $4; next }
    { d = $3 - ($1 in s0 ? s0[$1] : 0); c = $4 - ($1 in n0 ? n0[$1] : 0); total += d; ctotal += c
      printf "  %-8s %-16s %8.1f /s %6.2f %%\n", $1, $2, d / wall, c / wall / 1e7 }
    END { printf "  all threads               %8.1f /s %6.2f %%\n", total / wall, ctotal / wall / 1e7 }' \
    "$dir/sw0.$pid" "$dir/sw1.$pid"
done

for pid in "${all_pids[@]}"; do kill "$pid" 2>/dev/null; wait "$pid" 2>/dev/null || true; done
talu_pids=() xoscope_pid=""
if [ -x "$first_paint" ]; then
  for p in "${programs[@]}"; do echo "$p:"; (on_server 0 "$first_paint" "$p") || echo "  no first paint measured"; done
else
  echo "no $first_paint: build the benchmarks for the first paint"
fi
