#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# scripts/setup.sh against stand-ins for dpkg-query, apt-get and sudo: which
# list each mode installs, that root installs without sudo, that a user goes
# through sudo, that a user without sudo (or whose sudo wants a password it
# cannot get) is told what to run, and that nothing is installed where apt
# would remove a package. The cases as another user run only as root (su);
# otherwise they are left out.
#
# apt's simulations are real: apt-get -s and --print-uris run against an
# archive of stand-in packages and a dpkg status of the case's own (nothing
# at all, or a GNOME desktop with PipeWire), so apt itself decides what would
# be removed. Every other apt-get call is only written down.
#
#   setup_script_test.sh SOURCE_DIR
set -euo pipefail

src=$(cd "$1" && pwd)
here=$(cd "$(dirname "$0")" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/talu-setup-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$src/scripts/setup.sh" "$work/setup.sh"

# The stand-ins see only the tools below: a real sudo (or apt-get) on the
# machine must never be reached.
mkdir -p "$work/tools"
for t in awk cat cp env grep id paste sed; do ln -s "$(command -v "$t")" "$work/tools/$t"; done

# Stand-ins. dpkg-query reports the packages named in $work/missing as not
# installed; apt-get writes what it was asked into $work/calls and answers
# simulations from the stand-in archive; sudo (bin-sudo) runs the command,
# sudo (bin-nopass) wants a password it cannot read.
mkdir -p "$work/bin" "$work/bin-sudo" "$work/bin-nopass"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for p in $(cat "$STUB_DIR/missing"); do
  for a in "$@"; do [ "$a" = "$p" ] && exit 1; done
done
echo "install ok installed"
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
umask 000
case " $* " in
  *" -s "* | *" --print-uris "*) ;;
  *) echo "apt-get uid=$(id -u) $*" >>"$STUB_DIR/calls"; exit 0 ;;
esac
apt="$STUB_DIR/apt"
# Any package asked for exists, 2.5 MB to download, unless the archive
# already has it.
for a in "$@"; do
  case $a in -* | install | *=*) continue ;; esac
  grep -qx "Package: $a" "$apt/Packages" ||
    printf 'Package: %s\nVersion: 1.0\nArchitecture: all\nFilename: pool/%s_1.0_all.deb\nSize: 2500000\nDescription: stand-in\n\n' \
      "$a" "$a" >>"$apt/Packages"
done
cp "$apt/Packages" "$apt/lists/stand-in.invalid_debian_._Packages"
exec /usr/bin/apt-get -o Dir::State::status="$STUB_DIR/status" -o Dir::State::Lists="$apt/lists" \
  -o Dir::State::extended_states="$apt/extended_states" -o Dir::Etc::SourceList="$apt/sources.list" \
  -o Dir::Etc::SourceParts="$apt/empty" -o Dir::Etc::Preferences=/dev/null \
  -o Dir::Etc::PreferencesParts="$apt/empty" -o Dir::Cache="$apt/cache" -o Dir::Cache::pkgcache= \
  -o Dir::Cache::srcpkgcache= -o Debug::NoLocking=1 -o APT::Architecture=amd64 \
  -o APT::Architectures=amd64 "$@"
STUB
cat >"$work/bin-sudo/sudo" <<'STUB'
#!/bin/sh
while [ $# -gt 0 ] && [ "${1#-}" != "$1" ]; do shift; done
[ $# -eq 0 ] || [ "$1" = true ] && exit 0
echo "sudo $1" >>"$STUB_DIR/calls"
exec "$@"
STUB
cat >"$work/bin-nopass/sudo" <<'STUB'
#!/bin/sh
echo "sudo: a password is required" >&2
exit 1
STUB
for b in bin-sudo bin-nopass; do cp "$work/bin/dpkg-query" "$work/bin/apt-get" "$work/$b/"; done
chmod 755 "$work"/bin/* "$work"/bin-sudo/* "$work"/bin-nopass/*

# The stand-in archive: every package plain, but for the PulseAudio daemon.
mkdir -p "$work/apt/lists/partial" "$work/apt/cache/archives/partial" "$work/apt/empty"
echo "deb [trusted=yes] http://stand-in.invalid/debian ./" >"$work/apt/sources.list"
: >"$work/apt/Packages"
chmod -R a+rwX "$work/apt"

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run_case USER(root: this one | nobody) BIN MODE MISSING [STATUS-FILE]
#   -> status, calls, out, err
run_case() {
  local user=$1 bin=$2 mode=$3
  echo "$4" >"$work/missing"
  if [ -n "${5:-}" ]; then cp "$5" "$work/status"; else : >"$work/status"; fi
  : >"$work/calls"
  chmod 666 "$work/calls" "$work/status"
  local cmd="STUB_DIR='$work' PATH='$work/$bin:$work/tools' /bin/bash '$work/setup.sh' $mode </dev/null"
  status=0
  if [ "$user" = root ]; then
    /bin/bash -c "$cmd" >"$work/out" 2>"$work/err" || status=$?
  else
    su nobody -s /bin/bash -c "$cmd" >"$work/out" 2>"$work/err" || status=$?
  fi
  calls=$(cat "$work/calls")
  out=$(cat "$work/out")
  err=$(cat "$work/err")
}

expect() {  # NAME CONDITION-DESCRIPTION RESULT
  [ "$3" = yes ] || fail "$1: $2 (status $status; calls: ${calls:-none}; stdout: ${out:-none}; stderr: ${err:-none})"
}
has() { grep -q -- "$1" <<<"$2" && echo yes || echo no; }
lacks() { grep -q -- "$1" <<<"$2" && echo no || echo yes; }
all() { for r in "$@"; do [ "$r" = yes ] || { echo no; return; }; done; echo yes; }
ok() { [ "$status" -eq "$1" ] && echo yes || echo no; }
none() { [ -z "$calls" ] && echo yes || echo no; }

test_only="libgtest-dev libbenchmark-dev clang lintian xvfb xdotool pulseaudio"

if [ "$(id -u)" -eq 0 ]; then
  run_case root bin run ""
  expect "root, all present" "nothing installed" "$(all "$(ok 0)" "$(none)")"

  run_case root bin run "ninja-build"
  expect "root, a start package missing" "apt-get as root, without sudo, never removing" \
    "$(all "$(ok 0)" "$(has 'apt-get uid=0 .*install .*--no-remove .*ninja-build' "$calls")" "$(lacks sudo "$calls")")"

  run_case root bin run "$test_only"
  expect "run" "installs none of the test tools" "$(all "$(ok 0)" "$(none)")"

  run_case root bin package "librsvg2-bin lintian"
  expect "package" "installs what cpack needs, not the test tools" \
    "$(all "$(ok 0)" "$(has 'install .*librsvg2-bin' "$calls")" "$(lacks lintian "$calls")")"

  run_case root bin test "$test_only"
  expect "test" "installs the test tools" "$(has "install .*libgtest-dev.*lintian" "$calls")"

  run_case root bin test "cmake libgtest-dev pulseaudio"
  expect "what is coming" "count and download size before apt's progress" \
    "$(has '^setup: installing 3 packages (3 with what they need, 7.5 MB to download)' "$out")"

  run_case nobody bin-sudo run "libpulse-dev"
  expect "a user with sudo" "apt-get through sudo" \
    "$(all "$(ok 0)" "$(has '^sudo env' "$calls")" "$(has 'install .*libpulse-dev' "$calls")")"

  for row in "bin:a user without sudo" "bin-nopass:a user whose sudo wants a password"; do
    run_case nobody "${row%%:*}" run "libpulse-dev"
    expect "${row#*:}" "exit 1, the command to run as root, no apt-get" \
      "$(all "$(ok 1)" "$(none)" "$(has 'apt-get install --no-install-recommends libpulse-dev' "$err")")"
  done

  run_case nobody bin test ""
  expect "a user, all present" "nothing to do, no sudo needed" "$(all "$(ok 0)" "$(none)")"
else
  echo "not root: only the cases that need no other user"
  run_case root bin run "$test_only"
  expect "run" "installs none of the test tools" "$(all "$(ok 0)" "$(none)")"
fi

# A GNOME desktop on PipeWire, whose pipewire-audio conflicts with the
# PulseAudio daemon: the daemon is left out with a note, the rest installed.
gnome="$here/gnome-desktop.status"
run_case root bin-sudo test "libgtest-dev pulseaudio pulseaudio-utils" "$gnome"
expect "GNOME, test" "pulseaudio left out and said so; the rest installed; nothing removed" \
  "$(all "$(ok 0)" "$(has 'install .*libgtest-dev' "$calls")" "$(has 'install .*pulseaudio-utils' "$calls")" \
    "$(lacks 'install .*pulseaudio\( \|$\)' "$calls")" \
    "$(has 'left out pulseaudio: installing it would remove .*pipewire-audio' "$err")" \
    "$(has 'private PipeWire server only' "$err")")"

# Not even the lists are updated: no root asked for at every run.
run_case root bin-sudo test "pulseaudio" "$gnome"
expect "GNOME, only pulseaudio missing" "nothing run as root, exit 0" \
  "$(all "$(ok 0)" "$(none)" "$(has 'left out pulseaudio' "$err")")"

run_case root bin-sudo run "ninja-build" "$gnome"
expect "GNOME, run" "what the console needs removes nothing there" \
  "$(all "$(ok 0)" "$(has 'install .*ninja-build' "$calls")")"

# A required package that conflicts with an installed one: refused whole.
printf 'Package: ninja-legacy\nStatus: install ok installed\nVersion: 1\nArchitecture: all\nConflicts: ninja-build\nDescription: stand-in\n' \
  >"$work/conflict.status"
run_case root bin-sudo run "cmake ninja-build" "$work/conflict.status"
expect "a removal" "exit 1 naming what would go, nothing installed" \
  "$(all "$(ok 1)" "$(lacks install "$calls")" "$(has 'would remove ninja-legacy; nothing was installed' "$err")")"

run_case root bin bogus ""
expect "an unknown mode" "exit 2" "$(ok 2)"

[ $failures -eq 0 ] && echo "setup script: all cases passed"
exit $((failures > 0))
