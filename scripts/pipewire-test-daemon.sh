#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Starts a private PipeWire server with its PulseAudio service, the way a
# current desktop runs it, for the end-to-end tests and for trying the
# console by hand: pipewire, wireplumber and pipewire-pulse on a private
# session bus, in their own runtime folder with configuration written there,
# so a user's own sound setup is never read or touched. The graph runs at
# 22050 Hz with one mono null sink "line" as the default sink; its monitor
# "line.monitor" is the default source.
#
#   eval "$(scripts/pipewire-test-daemon.sh start)"   # exports the environment
#   ./build/talu
#   parec -d line.monitor --format=s16le --rate=22050 --channels=1 --raw > line.raw
#   scripts/pipewire-test-daemon.sh stop
#
# The test kit uses the lower-level commands on a folder of its own:
#   start-in DIR   writes the configuration (once) and starts whatever of
#                  dbus-daemon, pipewire, wireplumber, pipewire-pulse is not
#                  running; each PID lands in DIR/NAME.pid
#   env DIR        prints the environment of a client, one NAME=VALUE a line
set -euo pipefail

# The processes in start order; they are stopped in the reverse order.
services=(dbus pipewire wireplumber pipewire-pulse)

client_env() {
  local dir="$1"
  cat <<EOF
HOME=$dir/home
XDG_RUNTIME_DIR=$dir
XDG_CONFIG_HOME=$dir/config
XDG_STATE_HOME=$dir/state
XDG_DATA_HOME=$dir/data
PIPEWIRE_RUNTIME_DIR=$dir
PIPEWIRE_REMOTE=pipewire-0
DBUS_SESSION_BUS_ADDRESS=unix:path=$dir/bus
PULSE_RUNTIME_PATH=$dir/pulse
PULSE_STATE_PATH=$dir/state
PULSE_COOKIE=$dir/cookie
PULSE_CLIENTCONFIG=/dev/null
PULSE_SERVER=unix:$dir/pulse/native
EOF
}

write_config() {
  local dir="$1" conf="$1/config/pipewire" wp="$1/config/wireplumber"
  mkdir -p "$dir/home" "$dir/state" "$dir/data" "$conf" "$wp/main.lua.d"
  [ -f "$conf/pipewire.conf" ] && return 0

  # The smallest quantum: 128 frames (5.8 ms), near a desktop's 256/48000
  # for PulseAudio clients, when the server's data threads may run with
  # real-time priority as a desktop's do (rtkit). Below it (64 frames when a
  # recorder asks for 5 ms), or at 128 frames without real-time priority on
  # a busy machine, the server misses cycles and a quantum of every stream
  # is lost, pacat's as well; without that priority 256 frames (11.6 ms).
  local quantum=256
  if chrt -f 1 true 2>/dev/null; then quantum=128; fi
  echo "$quantum" >"$dir/min-quantum"

  # The graph's clock at the line's own rate and nothing else, so a 22050 Hz
  # stream is neither resampled nor converted on its way to the monitor.
  cat >"$conf/pipewire.conf" <<'EOF'
context.properties = {
    core.daemon = true
    core.name = pipewire-0
    link.max-buffers = 16
    default.clock.rate = 22050
    default.clock.allowed-rates = [ 22050 ]
    default.clock.quantum = 512
    default.clock.min-quantum = @QUANTUM@
    default.clock.max-quantum = 2048
    mem.allow-mlock = false
    log.level = 2
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt
        args = { nice.level = -11 rt.prio = 88 rt.time.soft = -1 rt.time.hard = -1 }
        flags = [ ifexists nofail ]
    }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-profiler }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-spa-device-factory }
    { name = libpipewire-module-spa-node-factory }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-client-device }
    { name = libpipewire-module-access args = { } }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-link-factory }
    { name = libpipewire-module-session-manager }
]
context.objects = [
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Dummy-Driver
            node.group = pipewire.dummy
            priority.driver = 20000
        }
    }
    { factory = spa-node-factory
        args = {
            factory.name = support.node.driver
            node.name = Freewheel-Driver
            priority.driver = 19000
            node.group = pipewire.freewheel
            node.freewheel = true
        }
    }
    { factory = adapter
        args = {
            factory.name = support.null-audio-sink
            node.name = line
            node.description = "line"
            media.class = Audio/Sink
            audio.rate = 22050
            audio.channels = 1
            audio.position = [ MONO ]
            priority.session = 2000
            priority.driver = 21000
            node.driver = true
            monitor.channel-volumes = false
            object.linger = true
        }
    }
]
EOF

  # The PulseAudio service without the fallback sink it makes when it finds
  # none: the line is the only sink.
  cat >"$conf/pipewire-pulse.conf" <<'EOF'
context.properties = {
    log.level = 2
}
context.spa-libs = {
    audio.convert.* = audioconvert/libspa-audioconvert
    support.* = support/libspa-support
}
context.modules = [
    { name = libpipewire-module-rt
        args = { nice.level = -11 rt.prio = 88 rt.time.soft = -1 rt.time.hard = -1 }
        flags = [ ifexists nofail ]
    }
    { name = libpipewire-module-protocol-native }
    { name = libpipewire-module-client-node }
    { name = libpipewire-module-adapter }
    { name = libpipewire-module-metadata }
    { name = libpipewire-module-protocol-pulse
        args = {
            server.address = [ "unix:native" ]
        }
    }
]
pulse.properties = {
    server.address = [ "unix:native" ]
    pulse.min.quantum = @QUANTUM@/22050
}
EOF

  sed -i -e "s/@QUANTUM@/$quantum/" "$conf/pipewire.conf" "$conf/pipewire-pulse.conf"

  # Only the session policy: no sound cards, cameras or Bluetooth to look for.
  cat >"$wp/main.lua.d/51-talu-test.lua" <<'EOF'
alsa_monitor.enabled = false
v4l2_monitor.enabled = false
libcamera_monitor.enabled = false
EOF
  mkdir -p "$wp/bluetooth.lua.d"
  echo 'bluez_monitor.enabled = false' >"$wp/bluetooth.lua.d/51-talu-test.lua"
}

# A process that ended but was not reaped yet (a zombie) counts as gone.
alive() {
  local f="$1" pid state
  [ -f "$f" ] || return 1
  pid=$(cat "$f")
  state=$(sed -e 's/^.*) \(.\).*$/\1/' "/proc/$pid/stat" 2>/dev/null) || return 1
  [ -n "$state" ] && [ "$state" != Z ]
}

wait_for() {
  local what="$1"; shift
  for _ in $(seq 1 500); do
    if "$@" >/dev/null 2>&1; then return 0; fi
    sleep 0.01
  done
  echo "pipewire-test-daemon: $what did not come up (see $dir/*.log)" >&2
  return 1
}

start_in() {
  dir="$1"
  write_config "$dir"
  set -a
  eval "$(client_env "$dir")"
  set +a
  export LC_ALL=C
  if ! alive "$dir/dbus.pid"; then
    rm -f "$dir/bus"
    dbus-daemon --session --address="unix:path=$dir/bus" --nofork --nopidfile \
      >>"$dir/dbus.log" 2>&1 </dev/null &
    echo $! >"$dir/dbus.pid"
    wait_for "the session bus" test -S "$dir/bus"
  fi
  if ! alive "$dir/pipewire.pid"; then
    rm -f "$dir/pipewire-0" "$dir/pipewire-0.lock"
    PIPEWIRE_CONFIG_DIR="$dir/config/pipewire" pipewire >>"$dir/pipewire.log" 2>&1 </dev/null &
    echo $! >"$dir/pipewire.pid"
    wait_for "pipewire" test -S "$dir/pipewire-0"
  fi
  if ! alive "$dir/wireplumber.pid"; then
    wireplumber >>"$dir/wireplumber.log" 2>&1 </dev/null &
    echo $! >"$dir/wireplumber.pid"
  fi
  if ! alive "$dir/pipewire-pulse.pid"; then
    rm -f "$dir/pulse/native" "$dir/pulse/pid"
    PIPEWIRE_CONFIG_DIR="$dir/config/pipewire" pipewire-pulse >>"$dir/pipewire-pulse.log" 2>&1 </dev/null &
    echo $! >"$dir/pipewire-pulse.pid"
    wait_for "pipewire-pulse" test -S "$dir/pulse/native"
  fi
  # The session manager links streams; the sink is usable once it is the
  # default and its monitor the default source. The default can be set once
  # wireplumber has made its metadata ("Not supported" before).
  wait_for "the line sink" sh -c 'pactl list short sinks | grep -q "^[0-9]*[[:space:]]line[[:space:]]"'
  wait_for "the session manager" pactl set-default-sink line
  # shellcheck disable=SC2016 # the inner shell expands it
  wait_for "the default source" sh -c '[ "$(pactl get-default-source)" = line.monitor ]'
}

stop_in() {
  local dir="$1" i
  for ((i = ${#services[@]} - 1; i >= 0; i--)); do
    local f="$dir/${services[i]}.pid"
    if alive "$f"; then kill "$(cat "$f")" 2>/dev/null || true; fi
  done
}

case "${1:-}" in
start)
  dir=$(mktemp -d "${TMPDIR:-/tmp}/talu-pipewire-XXXXXX")
  # Nothing stays behind when a part does not come up.
  trap 'stop_in "$dir"; rm -rf "$dir"' EXIT
  start_in "$dir" >&2
  trap - EXIT
  client_env "$dir" | sed -e "s/^\([A-Z_]*\)=\(.*\)$/export \1='\2'/"
  echo "export TALU_PIPEWIRE_DIR='$dir'"
  ;;
start-in)
  start_in "${2:?usage: $0 start-in DIR}"
  ;;
env)
  client_env "${2:?usage: $0 env DIR}"
  ;;
stop)
  dir="${TALU_PIPEWIRE_DIR:?run eval \"\$(scripts/pipewire-test-daemon.sh start)\" first}"
  stop_in "$dir"
  sleep 0.3
  rm -rf "$dir"
  ;;
*)
  echo "usage: $0 start|stop|start-in DIR|env DIR" >&2
  exit 2
  ;;
esac
