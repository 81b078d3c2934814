#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the Debian package as a user would meet it: builds it from a build
# folder with CPack, unpacks it into a temporary root, runs Debian's own
# checkers on it, starts the installed program against a private PulseAudio
# daemon (a private PipeWire server where TALU_TEST_SERVER=pipewire, or where
# the PulseAudio daemon is not installed) and once more without any sound
# server. Leaves nothing behind. Needs a built BUILD_DIR (scripts/build.sh).
#
#   scripts/package-check.sh [BUILD_DIR]     (default: build)
#
# Exit status 0 when every check passed; otherwise 1 and the first failure.
set -euo pipefail

here=$(cd "$(dirname "$0")" && pwd)
build=$(cd "${1:-$here/../build}" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/talu-package-XXXXXX")
talu_pid=""
daemon=pulse-test-daemon.sh
if [ "${TALU_TEST_SERVER:-}" = pipewire ] || ! command -v pulseaudio >/dev/null; then
  daemon=pipewire-test-daemon.sh
fi

cleanup() {
  if [ -n "$talu_pid" ] && kill -0 "$talu_pid" 2>/dev/null; then
    kill -KILL "$talu_pid" 2>/dev/null || true
    wait "$talu_pid" 2>/dev/null || true
  fi
  if [ -n "${TALU_PULSE_DIR:-}${TALU_PIPEWIRE_DIR:-}" ]; then "$here/$daemon" stop >/dev/null 2>&1 || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

step() { echo "== $*"; }
fail() {
  echo "FAIL: $*" >&2
  exit 1
}
show() { sed 's/^/   | /' "$1"; }

servers=(pulseaudio)
[ "$daemon" = pulse-test-daemon.sh ] || servers=(pipewire wireplumber pipewire-pulse dbus-daemon)
for tool in cpack dpkg-deb dpkg-shlibdeps desktop-file-validate lintian file pactl "${servers[@]}"; do
  command -v "$tool" >/dev/null || fail "$tool is missing: run scripts/setup.sh"
done
[ -f "$build/CPackConfig.cmake" ] || fail "no CPackConfig.cmake in $build: configure the project first"
[ -x "$build/talu" ] || fail "no $build/talu: build the project first (scripts/build.sh)"

step "building the package"
cpack --config "$build/CPackConfig.cmake" -G DEB -B "$work/out" >"$work/cpack.log" 2>&1 ||
  { show "$work/cpack.log"; fail "cpack could not build the package"; }
debs=("$work"/out/talu_*.deb)
if [ ${#debs[@]} -ne 1 ] || [ ! -f "${debs[0]}" ]; then fail "expected one talu_*.deb, found: ${debs[*]}"; fi
deb=${debs[0]}
echo "   $(basename "$deb")"

step "control fields"
depends=$(dpkg-deb -f "$deb" Depends)
echo "   Depends: $depends"
for dep in libqt6widgets6 libqt6gui6 libqt6core6 libpulse0 fonts-dejavu-core fonts-liberation; do
  [[ ", $depends," == *", $dep "* || ", $depends," == *", $dep,"* ]] || fail "Depends lacks $dep"
done
for field in Maintainer Section Description; do
  [ -n "$(dpkg-deb -f "$deb" "$field")" ] || fail "control field $field is empty"
done

step "unpacking into a temporary root"
root="$work/root"
dpkg-deb -x "$deb" "$root"
expected=(
  usr/bin/talu
  usr/share/applications/talu.desktop
  usr/share/icons/hicolor/scalable/apps/talu.svg
  usr/share/man/man1/talu.1.gz
  usr/share/man/ru/man1/talu.1.gz
  usr/share/doc/talu/copyright
  usr/share/doc/talu/changelog.gz
)
for size in 16 32 48 64 128 256; do expected+=("usr/share/icons/hicolor/${size}x${size}/apps/talu.png"); done
decoder=0
if [ -x "$build/talu-decode" ]; then
  decoder=1
  expected+=(usr/bin/talu-decode usr/share/man/man1/talu-decode.1.gz usr/lib/systemd/user/talu-decode.service)
fi
for f in "${expected[@]}"; do [ -f "$root/$f" ] || fail "the package lacks /$f"; done
for size in 16 32 48 64 128 256; do
  png="$root/usr/share/icons/hicolor/${size}x${size}/apps/talu.png"
  file -b "$png" | grep -q "PNG image data, $size x $size," || fail "/${png#"$root"/} is not a $size x $size PNG: $(file -b "$png")"
done
file -b "$root/usr/bin/talu" | grep -q ', stripped' || fail "/usr/bin/talu is not stripped: $(file -b "$root/usr/bin/talu")"
gzip -t "$root/usr/share/man/man1/talu.1.gz" "$root/usr/share/man/ru/man1/talu.1.gz" "$root/usr/share/doc/talu/changelog.gz" || fail "a compressed file is damaged"
if [ "$decoder" -eq 1 ]; then
  file -b "$root/usr/bin/talu-decode" | grep -q ', stripped' || fail "/usr/bin/talu-decode is not stripped"
  gzip -t "$root/usr/share/man/man1/talu-decode.1.gz" "$root/usr/share/man/ru/man1/talu-decode.1.gz" || fail "talu-decode.1.gz is damaged"
  grep -qx 'ExecStart=/usr/bin/talu-decode' "$root/usr/lib/systemd/user/talu-decode.service" ||
    fail "talu-decode.service does not start /usr/bin/talu-decode"
  "$root/usr/bin/talu-decode" --version >"$work/decode-version.out" 2>&1 ||
    { show "$work/decode-version.out"; fail "the installed talu-decode --version failed"; }
  echo "   $(head -1 "$work/decode-version.out")"
fi

step "desktop-file-validate"
if ! desktop-file-validate "$root/usr/share/applications/talu.desktop" >"$work/desktop.log" 2>&1 ||
  grep -q 'error:' "$work/desktop.log"; then
  show "$work/desktop.log"
  fail "desktop-file-validate found errors"
fi
if [ -s "$work/desktop.log" ]; then show "$work/desktop.log"; else echo "   no findings"; fi

step "lintian"
# Runs as root in CI, which lintian notes on standard error; errors fail the
# check, warnings and notes are shown.
if ! lintian --fail-on error --display-info "$deb" >"$work/lintian.log" 2>&1; then
  show "$work/lintian.log"
  fail "lintian found errors"
fi
grep -E '^[EWIPX]: ' "$work/lintian.log" | sed 's/^/   /' || echo "   no tags"

export QT_QPA_PLATFORM=offscreen

step "without a sound server: exit 1 and the device error"
nosrv="$work/no-server"
mkdir -p "$nosrv"
chmod 700 "$nosrv"
status=0
env XDG_RUNTIME_DIR="$nosrv" PULSE_RUNTIME_PATH="$nosrv/pulse" PULSE_CLIENTCONFIG=/dev/null \
  PULSE_SERVER="unix:$nosrv/pulse/native" HOME="$nosrv" \
  timeout 30 "$root/usr/bin/talu" >"$work/no-server.out" 2>"$work/no-server.err" || status=$?
[ "$status" -eq 1 ] || { show "$work/no-server.err"; fail "exit status $status, expected 1"; }
grep -q "Can't open audio device\." "$work/no-server.err" ||
  { show "$work/no-server.err"; fail "standard error lacks \"Can't open audio device.\""; }
show "$work/no-server.err"

step "with a private sound server: comes up and keeps running"
daemon_env=$("$here/$daemon" start 2>"$work/daemon.err") || { show "$work/daemon.err"; fail "no private daemon"; }
eval "$daemon_env"
"$root/usr/bin/talu" >"$work/run.out" 2>"$work/run.err" &
talu_pid=$!
sleep 2
if ! kill -0 "$talu_pid" 2>/dev/null; then
  status=0
  wait "$talu_pid" || status=$?
  talu_pid=""
daemon=pulse-test-daemon.sh
if [ "${TALU_TEST_SERVER:-}" = pipewire ] || ! command -v pulseaudio >/dev/null; then
  daemon=pipewire-test-daemon.sh
fi
  show "$work/run.err"
  fail "the program ended within 2 s (exit status $status)"
fi
pactl list sink-inputs >"$work/sink-inputs.txt"
pactl list source-outputs >"$work/source-outputs.txt"
grep -q 'application.name = "TALU"' "$work/sink-inputs.txt" || fail "no playback stream of TALU on the server"
grep -q 'media.name = "Tone output"' "$work/sink-inputs.txt" || fail "no \"Tone output\" stream on the server"
grep -q 'media.name = "Line monitor"' "$work/source-outputs.txt" || fail "no \"Line monitor\" stream on the server"
echo "   running after 2 s; streams \"Tone output\" and \"Line monitor\" on the server"
kill -TERM "$talu_pid"
for _ in $(seq 50); do kill -0 "$talu_pid" 2>/dev/null || break; sleep 0.1; done
kill -0 "$talu_pid" 2>/dev/null && fail "the program did not end within 5 s of SIGTERM"
wait "$talu_pid" 2>/dev/null || true
talu_pid=""
daemon=pulse-test-daemon.sh
if [ "${TALU_TEST_SERVER:-}" = pipewire ] || ! command -v pulseaudio >/dev/null; then
  daemon=pipewire-test-daemon.sh
fi

echo "package check passed"
