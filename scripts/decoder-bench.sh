#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The call decoder's benchmark, in one run:
#  1. accuracy per condition (noise, offsets, levels, line filter, 48 and
#     8 kHz copies, speech), the latency of a paced run and the false events
#     on an hour of speech and noise (bench/decoder_corpus);
#  2. speed on one core from a file, against multimon-ng -a ZVEI1 on the
#     same 10 minutes of 22050 Hz audio;
#  3. CPU of a live run on one core against a private sound server (the
#     decoder's threads one by one, and the server's own CPU), the live
#     latency, and the names the server shows for its stream;
#  4. several lines: the 8 channels of one 8-channel source (48 kHz, calls
#     on every channel) decoded by one talu-decode with --channel all, then
#     by 8 single-line processes (--channel 1 ... 8) side by side, on the
#     same core of a private PulseAudio server: % of a core per line.
#  --clock-minutes M instead: a long live run (60 for the hour) on a private
#     PulseAudio server, calls all along, and per 5 minutes how late each
#     event's line arrived after the end its own "time" gives: times that
#     drift from the wall clock show as a lateness that shrinks or grows.
#
#   scripts/decoder-bench.sh [BUILD_DIR] [--quick] [--live-only] [--lines-only] [--servers LIST]
#                            [--runs N] [--compare DECODER]
#   scripts/decoder-bench.sh [BUILD_DIR] --clock-minutes M
#
# --quick: no repeats of the short calls, 5 minutes of speech instead of an
# hour, 20 s of live run. --live-only: steps 3 and 4. --lines-only: step 4
# alone. --servers: pulse,
# pipewire or both (default pulse). --runs: live runs per server (default 1).
# --compare: another talu-decode binary, run live in turn with this build's
# (before/after in one run). Needs espeak-ng, multimon-ng, pulseaudio,
# sox with its MP3 format and opus-tools (scripts/setup.sh),
# and pipewire for --servers pipewire.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build_arg=""
quick=0
live_only=0
lines_only=0
servers=pulse
runs=1
compare=""
clock_minutes=""
while [ $# -gt 0 ]; do
  case "$1" in
  --quick) quick=1 ;;
  --live-only) live_only=1 ;;
  --lines-only) live_only=1; lines_only=1 ;;
  --servers) servers="${2:?--servers needs a list}"; shift ;;
  --runs) runs="${2:?--runs needs a number}"; shift ;;
  --compare) compare="${2:?--compare needs a binary}"; shift ;;
  --clock-minutes) clock_minutes="${2:?--clock-minutes needs a number}"; shift ;;
  -*) echo "unknown option $1" >&2; exit 2 ;;
  *) build_arg="$1" ;;
  esac
  shift
done
build=$(cd "${build_arg:-$here/../build}" && pwd)
decoder="$build/talu-decode"
[ -z "$compare" ] || [ -x "$compare" ] || { echo "no $compare to compare with" >&2; exit 1; }
corpus="$build/bench/decoder_corpus"
for f in "$decoder" "$corpus"; do [ -x "$f" ] || { echo "no $f: build the project first" >&2; exit 1; }; done
for tool in espeak-ng multimon-ng taskset pulseaudio pactl paplay python3; do
  command -v "$tool" >/dev/null || { echo "$tool is missing: run scripts/setup.sh" >&2; exit 1; }
done

work=$(mktemp -d "${TMPDIR:-/tmp}/talu-decoder-bench-XXXXXX")
live_pid=""
server=""
stop_server() {
  case "$server" in
  pulse) "$here/pulse-test-daemon.sh" stop >/dev/null 2>&1 || true ;;
  pipewire) "$here/pipewire-test-daemon.sh" stop >/dev/null 2>&1 || true ;;
  esac
  server=""
}
cleanup() {
  if [ -n "$live_pid" ]; then kill -TERM "$live_pid" 2>/dev/null || true; wait "$live_pid" 2>/dev/null || true; fi
  stop_server
  rm -rf "$work"
}
trap cleanup EXIT

# One core for every timed run: the last one, away from what the desktop uses first.
core=$(( $(nproc) - 1 ))

echo "talu-decode: $("$decoder" --version 2>&1 | head -1)"
echo "decoder commit: $(git -C "$here/.." log -1 --format='%h %s' -- src/decoder 2>/dev/null || echo unknown)"
echo

# The lateness of each event line after the event's end by its own "time"
# field: "ARRIVAL_S LATENESS_MS" per event of a stamped JSON Lines file.
lateness() {
  local arrived json start length
  while read -r arrived json; do
    start=$(sed -n 's/.*"time":"\([^"]*\)".*/\1/p' <<<"$json")
    length=$(sed -n 's/^{[^[]*"length_ms":\([0-9.]*\).*/\1/p' <<<"$json")
    if [ -z "$start" ] || [ -z "$length" ]; then continue; fi
    echo "$arrived $(date -d "$start" +%s.%N) $length"
  done <"$1" | awk '{printf "%.3f %.1f\n", $1, 1000*($1-$2)-$3}'
}

if [ -n "$clock_minutes" ]; then
  "$corpus" --speed-audio "$work/clock.raw" --minutes "$clock_minutes"
  eval "$("$here/pulse-test-daemon.sh" start)"
  server=pulse
  mkfifo "$work/clock.fifo"
  while IFS= read -r line; do printf '%s %s\n' "$(date +%s.%N)" "$line"; done <"$work/clock.fifo" >"$work/clock.stamped" &
  stamp_pid=$!
  "$decoder" --json >"$work/clock.fifo" 2>"$work/clock.err" &
  live_pid=$!
  sleep 2
  kill -0 "$live_pid" 2>/dev/null || { cat "$work/clock.err" >&2; echo "talu-decode did not stay up live" >&2; exit 1; }
  paplay --raw --format=s16le --rate=22050 --channels=1 "$work/clock.raw"
  sleep 2
  kill -TERM "$live_pid"
  wait "$live_pid" || true
  live_pid=""
  wait "$stamp_pid" || true
  stop_server
  echo "== live times against the wall clock: $clock_minutes min on PulseAudio, calls at +10 dB all along"
  echo "| minutes | events | lateness median ms | min ms | max ms |"
  echo "|---|---:|---:|---:|---:|"
  lateness "$work/clock.stamped" | sort -n | awk -v span=300 '
    NR == 1 {t0 = $1}
    {b = int(($1 - t0) / span); v[b, ++n[b]] = $2; if (b > last) last = b}
    END {
      for (b = 0; b <= last; b++) {
        if (!n[b]) continue
        m = n[b]; for (i = 1; i <= m; i++) a[i] = v[b, i]
        for (i = 2; i <= m; i++) { x = a[i]; for (j = i - 1; j >= 1 && a[j] > x; j--) a[j + 1] = a[j]; a[j + 1] = x }
        med = a[int((m + 1) / 2)]
        printf "| %d-%d | %d | %.1f | %.1f | %.1f |\n", b * span / 60, (b + 1) * span / 60, m, med, a[1], a[m]
        if (b == 0) first = med; lastmed = med
      }
      printf "drift of the median lateness, first to last 5 minutes: %+.1f ms (times within 20 ms of the wall clock: %s)\n",
             lastmed - first, (lastmed - first < 20 && first - lastmed < 20) ? "yes" : "NO"
    }'
  exit 0
fi

if [ "$live_only" -eq 0 ]; then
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
fi


# --- 3. live CPU and latency, the mixer's names ----------------------------------
live_seconds=60
[ "$quick" -eq 1 ] && live_seconds=20
# Calls on the line for 30 s, then silence for the rest.
"$corpus" --speed-audio "$work/live.raw" --minutes 0.5

# Nanoseconds on a CPU of all threads of a process (the scheduler's own
# count: finer than the 10 ms ticks of /proc/PID/stat).
cpu_ns() { cat /proc/"$1"/task/*/schedstat 2>/dev/null | awk '{s+=$1} END {printf "%.0f\n", s}'; }
# One line per thread: TID NAME NS WAITS PREEMPTIONS (voluntary and forced
# context switches: a thread that blocks and is woken, against one that was
# made to give way to another on its core).
thread_snapshot() {
  local t
  for t in /proc/"$1"/task/*; do
    awk -v tid="${t##*/}" -v name="$(cat "$t/comm")" \
      'FNR==NR {cpu=$1; next} /^voluntary_ctxt_switches/ {v=$2} /^nonvoluntary_ctxt_switches/ {n=$2}
       END {print tid, name, cpu, v, n}' "$t/schedstat" "$t/status"
  done
}
server_pids() {
  case "$server" in
  pulse) cat "$TALU_PULSE_DIR/pulse/pid" ;;
  pipewire) cat "$TALU_PIPEWIRE_DIR/pipewire.pid" "$TALU_PIPEWIRE_DIR/pipewire-pulse.pid" ;;
  esac
}
server_ns() {
  local p sum=0
  for p in $(server_pids); do sum=$((sum + $(cpu_ns "$p"))); done
  echo "$sum"
}

# One live run of decoder $1 ("label" $2) on the server running now; prints
# a row of the table and the decoder's threads.
live_run() {
  local bin="$1" label="$2" run="$3"
  rm -f "$work/live.fifo"
  mkfifo "$work/live.fifo"
  # Each line gets the wall-clock time of its arrival in front of it.
  while IFS= read -r line; do printf '%s %s\n' "$(date +%s.%N)" "$line"; done <"$work/live.fifo" >"$work/live.stamped" &
  local stamp_pid=$!
  taskset -c "$core" "$bin" --json >"$work/live.fifo" 2>"$work/live.err" &
  live_pid=$!
  sleep 2
  kill -0 "$live_pid" 2>/dev/null || { cat "$work/live.err" >&2; echo "talu-decode did not stay up live" >&2; exit 1; }
  if [ "$run" -eq 1 ] && [ "$label" = this ]; then
    pactl list source-outputs | grep -E 'application.name|media.name|application.process.binary|Sample Specification' |
      sed 's/^[[:space:]]*/  /' >"$work/names.$server"
  fi
  local cpu0 srv0 t0 cpu1 srv1 t1
  thread_snapshot "$live_pid" >"$work/threads0"
  cpu0=$(cpu_ns "$live_pid"); srv0=$(server_ns); t0=$(date +%s.%N)
  paplay --raw --format=s16le --rate=22050 --channels=1 "$work/live.raw" &
  local play_pid=$!
  sleep "$live_seconds"
  wait "$play_pid" 2>/dev/null || true
  cpu1=$(cpu_ns "$live_pid"); srv1=$(server_ns); t1=$(date +%s.%N)
  thread_snapshot "$live_pid" >"$work/threads1"
  kill -TERM "$live_pid"
  local status=0
  wait "$live_pid" || status=$?
  live_pid=""
  wait "$stamp_pid" || true
  local latency
  # Latency: arrival of the line less the end of the event by its own time
  # stamp (start + length).
  latency=$(lateness "$work/live.stamped" | awk '{l=$2; n++; s+=l; if(l>m||n==1)m=l}
      END{if(n) printf "%d | %.0f | %.0f", n, s/n, m; else print "0 | - | -"}')
  local threads
  threads=$(awk -v k=1e9 -v a="$t0" -v b="$t1" 'FNR==NR {c[$1]=$3; w[$1]=$4; p[$1]=$5; next}
      ($1 in c) {printf "%s%s %.2f %% %.0f+%.0f/s", sep, $2, 100*($3-c[$1])/k/(b-a), ($4-w[$1])/(b-a),
                 ($5-p[$1])/(b-a); sep="; "}' \
      "$work/threads0" "$work/threads1")
  awk -v srv="$server" -v label="$label" -v run="$run" -v c0="$cpu0" -v c1="$cpu1" -v s0="$srv0" -v s1="$srv1" \
      -v a="$t0" -v b="$t1" -v k=1e9 -v st="$status" -v lat="$latency" -v th="$threads" \
      'BEGIN{printf "| %s | %s | %d | %.1f | %.2f | %.2f | %s | %s | %s |\n", srv, label, run, b-a,
             100*(c1-c0)/k/(b-a), 100*(s1-s0)/k/(b-a), lat, st, th}'
  if [ "$run" -eq 1 ] && [ "$label" = this ]; then cut -d' ' -f2- "$work/live.stamped" | head -2 >"$work/events.$server"; fi
}

if [ "$lines_only" -eq 0 ]; then
echo "== live on private sound servers, CPU $core; $live_seconds s or more a run (30 s of calls at +10 dB, then silence)"
echo "| server | decoder | run | s | CPU % of one core | server CPU % | events | latency mean ms | latency max ms | exit | threads (CPU, wake-ups+preemptions) |"
echo "|---|---|---:|---:|---:|---:|---:|---:|---:|---:|---|"
for s in ${servers//,/ }; do
  case "$s" in
  pulse) eval "$("$here/pulse-test-daemon.sh" start)" ;;
  pipewire) eval "$("$here/pipewire-test-daemon.sh" start 2>/dev/null)" ;;
  *) echo "unknown server $s" >&2; exit 2 ;;
  esac
  server="$s"
  for r in $(seq 1 "$runs"); do
    live_run "$decoder" this "$r"
    [ -z "$compare" ] || live_run "$compare" compare "$r"
  done
  stop_server
done
for s in ${servers//,/ }; do
  echo "$s: the stream as the server shows it, and the first events"
  cat "$work/names.$s"
  sed 's/^/  /' "$work/events.$s"
done
fi

# --- 4. several lines: one process for 8 channels against 8 processes ------------
# The live calls on each of 8 channels, each channel 1.7 s later than the one
# before, so that every line has calls of its own at its own moments.
python3 - "$work/live.raw" "$work/lines.raw" <<'PY'
import array, sys
mono = array.array("h")
with open(sys.argv[1], "rb") as f:
    mono.frombytes(f.read())
shift = int(1.7 * 22050)
frames = len(mono) + 7 * shift
out = array.array("h", bytes(2 * 8 * frames))
for c in range(8):
    out[8 * c * shift + c : 8 * (c * shift + len(mono)) : 8] = mono
with open(sys.argv[2], "wb") as f:
    f.write(out.tobytes())
PY
aux8=aux0,aux1,aux2,aux3,aux4,aux5,aux6,aux7
# CPU of the given decoder processes together while the 8 channels play;
# prints a table row.
lines_run() {
  local label="$1"; shift
  local pids=() n=0 a
  for a in "$@"; do
    n=$((n + 1))
    # shellcheck disable=SC2086
    taskset -c "$core" "$decoder" --json --device card8.monitor $a >"$work/lines.$n.out" 2>"$work/lines.$n.err" &
    pids+=("$!")
  done
  sleep 2
  local p cpu0=0 cpu1=0 srv0 srv1 t0 t1
  for p in "${pids[@]}"; do
    kill -0 "$p" 2>/dev/null || { cat "$work"/lines.*.err >&2; echo "talu-decode did not stay up live" >&2; exit 1; }
    cpu0=$((cpu0 + $(cpu_ns "$p")))
  done
  srv0=$(server_ns); t0=$(date +%s.%N)
  paplay --raw --format=s16le --rate=22050 --channels=8 --channel-map="$aux8" -d card8 "$work/lines.raw" &
  local play_pid=$!
  sleep "$live_seconds"
  wait "$play_pid" 2>/dev/null || true
  for p in "${pids[@]}"; do cpu1=$((cpu1 + $(cpu_ns "$p"))); done
  srv1=$(server_ns); t1=$(date +%s.%N)
  local status=0
  for p in "${pids[@]}"; do kill -TERM "$p"; wait "$p" || status=$?; done
  local events
  events=$(cat "$work"/lines.*.out | grep -c '"kind"' || true)
  rm -f "$work"/lines.*.out "$work"/lines.*.err
  awk -v label="$label" -v procs="${#pids[@]}" -v c0="$cpu0" -v c1="$cpu1" -v s0="$srv0" -v s1="$srv1" \
      -v a="$t0" -v b="$t1" -v k=1e9 -v ev="$events" -v st="$status" \
      'BEGIN{cpu=100*(c1-c0)/k/(b-a); printf "| %s | %d | 8 | %.1f | %.2f | %.3f | %.2f | %d | %s |\n",
             label, procs, b-a, cpu, cpu/8, 100*(s1-s0)/k/(b-a), ev, st}'
}

echo
echo "== several lines: 8 channels of one 48 kHz source on PulseAudio, CPU $core; $live_seconds s a run"
echo "| decoder | processes | lines | s | CPU % of one core | CPU % per line | server CPU % | events | exit |"
echo "|---|---:|---:|---:|---:|---:|---:|---:|---:|"
eval "$("$here/pulse-test-daemon.sh" start)"
server=pulse
pactl load-module module-null-sink sink_name=card8 channels=8 channel_map="$aux8" rate=48000 >/dev/null
lines_run "one, --channel all" "--channel all"
lines_run "8, --channel N" "--channel 1" "--channel 2" "--channel 3" "--channel 4" "--channel 5" "--channel 6" \
  "--channel 7" "--channel 8"
stop_server
