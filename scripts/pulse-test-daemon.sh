#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Starts a private PulseAudio daemon with a null sink "line" (22050 Hz mono
# s16le, its monitor the default source) in its own runtime folder, for
# trying the console by hand without touching a user's sound server.
#
#   eval "$(scripts/pulse-test-daemon.sh start)"   # exports the environment
#   ./build/talu
#   parec -d line.monitor --format=s16le --rate=22050 --channels=1 --raw > line.raw
#   scripts/pulse-test-daemon.sh stop
set -euo pipefail

case "${1:-}" in
start)
  dir=$(mktemp -d "${TMPDIR:-/tmp}/talu-pulse-XXXXXX")
  mkdir -p "$dir/home" "$dir/state"
  export HOME="$dir/home" XDG_RUNTIME_DIR="$dir" PULSE_RUNTIME_PATH="$dir/pulse" \
         PULSE_STATE_PATH="$dir/state" PULSE_COOKIE="$dir/cookie" PULSE_CLIENTCONFIG=/dev/null \
         PULSE_SERVER="unix:$dir/pulse/native"
  pulseaudio -n --daemonize=yes --exit-idle-time=-1 --log-target="file:$dir/daemon.log" \
    --load="module-native-protocol-unix auth-anonymous=1" \
    --load="module-null-sink sink_name=line rate=22050 channels=1 format=s16le norewinds=${NOREWINDS:-1}"
  pactl set-default-sink line
  for v in XDG_RUNTIME_DIR PULSE_RUNTIME_PATH PULSE_STATE_PATH PULSE_COOKIE PULSE_CLIENTCONFIG PULSE_SERVER; do
    echo "export $v='${!v}'"
  done
  echo "export TALU_PULSE_DIR='$dir'"
  ;;
stop)
  dir="${TALU_PULSE_DIR:?run eval \"\$(scripts/pulse-test-daemon.sh start)\" first}"
  if [ -f "$dir/pulse/pid" ]; then kill "$(cat "$dir/pulse/pid")" 2>/dev/null || true; fi
  sleep 0.2
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop" >&2
  exit 2
  ;;
esac
