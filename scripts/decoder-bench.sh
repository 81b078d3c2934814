#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The call decoder's benchmark, in one run:
#  1. accuracy per condition (noise, offsets, levels, line filter, 48 and
#     8 kHz copies, speech), the latency of a paced run and the false events
#     on an hour of speech and noise (bench/decoder_corpus);
#  2. speed on one core from a file, against multimon-ng -a ZVEI1 on the
#     same 10 minutes of 22050 Hz audio;
#  3. CPU of a live run on one core against a private PulseAudio daemon, and
#     the names the server shows for its stream.
#
#   scripts/decoder-bench.sh [BUILD_DIR] [--quick]
#
# --quick: no repeats of the short calls, 5 minutes of speech instead of an
# hour, 20 s of live run. Needs espeak-ng, multimon-ng, pulseaudio (scripts/setup.sh).
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
quick=0
[ "${2:-}" = "--quick" ] && quick=1
decoder="$build/talu-decode"
corpus="$build/bench/decoder_corpus"
for f in "$decoder" "$corpus"; do [ -x "$f" ] || { echo "no $f: build the project first" >&2; exit 1; }; done
for tool in espeak-ng multimon-ng taskset pulseaudio pactl paplay; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/talu-decoder-bench-XXXXXX")
live_pid=""
cleanup() {
  if [ -n "$live_pid" ]; then kill -TERM "$live_pid" 2>/dev/null || true; wait "$live_pid" 2>/dev/null || true; fi
  if [ -n "${TALU_PULSE_DIR:-}" ]; then "$here/pulse-test-daemon.sh" stop >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

# One core for every timed run: the last one, away from what the desktop uses first.
core=$(( $(nproc) - 1 ))

echo "talu-decode: $("$decoder" --version 2>&1 | head -1)"
echo "decoder commit: $(git -C "$here/.." log -1 --format='%h %s' -- src/decoder 2>/dev/null || echo unknown)"
echo

# --- speech, rendered offline -----------------------------------------------
mkdir -p "$work/speech"
i=0
speak() {
  local voice="$1" text="$2"
  for variant in "-p 40 -s 150" "-p 70 -s 175" "-p 25 -s 125"; do
    i=$((i + 1))
    # shellcheck disable=SC2086
    espeak-ng -v "$voice" $variant -w "$work/speech/$(printf %03d $i).wav" "$text"
  done
}
speak en-us "Dispatcher, train twenty four has arrived at the station and is waiting on track two."
speak en-gb "Understood. Hold the signal at danger until the crossing is clear, then call me back."
speak en-us "Testing, one two three four five. Can you hear me? Say again, the line is very weak."
speak ru "Диспетчер, поезд номер двадцать четыре прибыл на станцию и стоит на втором пути."
speak ru "Вас понял. Держите сигнал закрытым, пока переезд не освободится, потом перезвоните."
speak ru "Проверка связи: раз, два, три, четыре, пять. Как слышите меня? Повторите, очень тихо."

# --- 1. accuracy --------------------------------------------------------------
args=(--decoder "$decoder" --work "$work" --speech "$work/speech")
[ "$quick" -eq 1 ] && args+=(--repeats 0 --hour-minutes 5)
echo "== accuracy per condition"
taskset -c "$core" "$corpus" "${args[@]}" || echo "(talu-decode failed on a condition, see above)"
echo

# --- 2. speed against multimon-ng ---------------------------------------------
echo "== speed on one core (CPU $core), 10 min of 22050 Hz audio, best of 3"
"$corpus" --speed-audio "$work/speed.raw" --minutes 10
best() { sort -n | head -1; }
# Wall seconds of a command whose output is dropped.
wall() {
  local TIMEFORMAT=%R
  { time "$@" >/dev/null 2>&1; } 2>&1
}
multimon=(); talu=()
for _ in 1 2 3; do
  s=$(wall taskset -c "$core" multimon-ng -q -a ZVEI1 -t raw "$work/speed.raw")
  multimon+=("$s")
  s=$(wall taskset -c "$core" "$decoder" --rate 22050 - <"$work/speed.raw")
  talu+=("$s")
done
m=$(printf '%s\n' "${multimon[@]}" | best)
t=$(printf '%s\n' "${talu[@]}" | best)
echo "| program | runs (s, wall) | best s | x real time |"
echo "|---|---|---:|---:|"
echo "| multimon-ng -a ZVEI1 -t raw | ${multimon[*]} | $m | $(awk -v s="$m" 'BEGIN{printf "%.0f", 600/(s>0?s:0.001)}') |"
echo "| talu-decode --rate 22050 - | ${talu[*]} | $t | $(awk -v s="$t" 'BEGIN{printf "%.0f", 600/(s>0?s:0.001)}') |"
echo "speed ratio (multimon-ng time / talu-decode time): $(awk -v m="$m" -v t="$t" 'BEGIN{printf "%.2f", m/(t>0?t:0.001)}')"
echo

# --- 3. live CPU and the mixer's names ------------------------------------------
echo "== live on a private PulseAudio daemon, CPU $core"
eval "$("$here/pulse-test-daemon.sh" start)"
live_seconds=60
[ "$quick" -eq 1 ] && live_seconds=20
# Each line gets the wall-clock time of its arrival in front of it.
mkfifo "$work/live.fifo"
while IFS= read -r line; do printf '%s %s\n' "$(date +%s.%N)" "$line"; done <"$work/live.fifo" >"$work/live.stamped" &
stamp_pid=$!
taskset -c "$core" "$decoder" --json >"$work/live.fifo" 2>"$work/live.err" &
live_pid=$!
sleep 2
kill -0 "$live_pid" 2>/dev/null || { cat "$work/live.err" >&2; echo "talu-decode did not stay up live" >&2; exit 1; }
pactl list source-outputs | grep -E 'application.name|media.name|application.process.binary' | sed 's/^[[:space:]]*/  /'
cpu0=$(awk '{print $14+$15}' "/proc/$live_pid/stat")
t0=$(date +%s.%N)
# Calls on the line for part of the time, silence for the rest.
"$corpus" --speed-audio "$work/live.raw" --minutes 0.5
paplay --raw --format=s16le --rate=22050 --channels=1 "$work/live.raw" &
play_pid=$!
sleep "$live_seconds"
wait "$play_pid" 2>/dev/null || true
cpu1=$(awk '{print $14+$15}' "/proc/$live_pid/stat")
t1=$(date +%s.%N)
kill -TERM "$live_pid"
status=0
wait "$live_pid" || status=$?
live_pid=""
wait "$stamp_pid" || true
cut -d' ' -f2- "$work/live.stamped" >"$work/live.jsonl"
tick=$(getconf CLK_TCK)
echo "live CPU over $(awk -v a="$t0" -v b="$t1" 'BEGIN{printf "%.1f", b-a}') s (30 s of calls at +10 dB, then silence):" \
  "$(awk -v c0="$cpu0" -v c1="$cpu1" -v a="$t0" -v b="$t1" -v k="$tick" 'BEGIN{printf "%.2f %%", 100*(c1-c0)/k/(b-a)}')" \
  "of one core; exit status after SIGTERM $status; $(wc -l <"$work/live.jsonl") events"
head -3 "$work/live.jsonl" | sed 's/^/  /'
# Latency live: arrival of the line less the end of the event by its own
# time stamp (start + length).
while read -r arrived json; do
  start=$(sed -n 's/.*"time":"\([^"]*\)".*/\1/p' <<<"$json")
  length=$(sed -n 's/^{[^[]*"length_ms":\([0-9.]*\).*/\1/p' <<<"$json")
  if [ -z "$start" ] || [ -z "$length" ]; then continue; fi
  echo "$arrived $(date -d "$start" +%s.%N) $length"
done <"$work/live.stamped" | awk '{l=1000*($1-$2)-$3; n++; s+=l; if(l>m||n==1)m=l} END{if(n) printf "live latency after the event end (arrival - time - length_ms): %d events, mean %.0f ms, max %.0f ms\n", n, s/n, m; else print "live latency: no events"}'
