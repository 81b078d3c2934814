#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# scripts/setup.sh against stand-ins for dpkg-query, apt-get and sudo: which
# list each mode installs, that root installs without sudo, that a user goes
# through sudo, and that a user without sudo is told what to run. The cases
# as another user run only as root (su); otherwise they are left out.
#
#   setup_script_test.sh SOURCE_DIR
set -euo pipefail

src=$(cd "$1" && pwd)
work=$(mktemp -d "${TMPDIR:-/tmp}/talu-setup-test-XXXXXX")
trap 'rm -rf "$work"' EXIT
chmod 755 "$work"
cp "$src/scripts/setup.sh" "$work/setup.sh"

# Stand-ins. dpkg-query reports the packages named in $work/missing as not
# installed; apt-get and sudo write what they were asked into $work/calls.
mkdir -p "$work/bin" "$work/bin-sudo"
cat >"$work/bin/dpkg-query" <<'STUB'
#!/bin/sh
for p in $(cat "$STUB_DIR/missing"); do
  for a in "$@"; do [ "$a" = "$p" ] && exit 1; done
done
echo "install ok installed"
STUB
cat >"$work/bin/apt-get" <<'STUB'
#!/bin/sh
echo "apt-get uid=$(id -u) $*" >>"$STUB_DIR/calls"
STUB
cat >"$work/bin-sudo/sudo" <<'STUB'
#!/bin/sh
echo "sudo $1" >>"$STUB_DIR/calls"
exec "$@"
STUB
cp "$work/bin/dpkg-query" "$work/bin/apt-get" "$work/bin-sudo/"
chmod 755 "$work"/bin/* "$work"/bin-sudo/*

failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

# run_case USER(root: this one | nobody) BIN MODE MISSING -> status, calls, err
run_case() {
  local user=$1 bin=$2 mode=$3
  echo "$4" >"$work/missing"
  : >"$work/calls"
  chmod 666 "$work/calls"
  local cmd="STUB_DIR='$work' PATH='$work/$bin:/usr/bin:/bin' bash '$work/setup.sh' $mode"
  status=0
  if [ "$user" = root ]; then
    bash -c "$cmd" >"$work/out" 2>"$work/err" || status=$?
  else
    su nobody -s /bin/bash -c "$cmd" >"$work/out" 2>"$work/err" || status=$?
  fi
  calls=$(cat "$work/calls")
  err=$(cat "$work/err")
}

expect() {  # NAME CONDITION-DESCRIPTION RESULT
  [ "$3" = yes ] || fail "$1: $2 (status $status; calls: ${calls:-none}; stderr: ${err:-none})"
}
has() { grep -q -- "$1" <<<"$2" && echo yes || echo no; }
lacks() { grep -q -- "$1" <<<"$2" && echo no || echo yes; }

test_only="libgtest-dev libbenchmark-dev clang lintian xvfb xdotool pulseaudio"

if [ "$(id -u)" -eq 0 ]; then
  run_case root bin run ""
  expect "root, all present" "nothing installed" "$([ $status -eq 0 ] && [ -z "$calls" ] && echo yes || echo no)"

  run_case root bin run "ninja-build"
  expect "root, a start package missing" "apt-get as root, without sudo" \
    "$([ $status -eq 0 ] && [ "$(has 'apt-get uid=0 .*install .*ninja-build' "$calls")" = yes ] && [ "$(lacks sudo "$calls")" = yes ] && echo yes || echo no)"

  run_case root bin run "$test_only"
  expect "run" "installs none of the test tools" "$([ $status -eq 0 ] && [ -z "$calls" ] && echo yes || echo no)"

  run_case root bin test "$test_only"
  expect "test" "installs the test tools" "$(has "install .*libgtest-dev.*lintian" "$calls")"

  run_case nobody bin-sudo run "libpulse-dev"
  expect "a user with sudo" "apt-get through sudo" \
    "$([ $status -eq 0 ] && [ "$(has '^sudo env' "$calls")" = yes ] && [ "$(has 'install .*libpulse-dev' "$calls")" = yes ] && echo yes || echo no)"

  run_case nobody bin run "libpulse-dev"
  expect "a user without sudo" "exit 1, the command to run as root, no apt-get" \
    "$([ $status -eq 1 ] && [ -z "$calls" ] && [ "$(has 'apt-get install --no-install-recommends libpulse-dev' "$err")" = yes ] && echo yes || echo no)"

  run_case nobody bin test ""
  expect "a user, all present" "nothing to do, no sudo needed" "$([ $status -eq 0 ] && [ -z "$calls" ] && echo yes || echo no)"
else
  echo "not root: only the cases that need no other user"
  run_case root bin run "$test_only"
  expect "run" "installs none of the test tools" "$([ $status -eq 0 ] && [ -z "$calls" ] && echo yes || echo no)"
fi

run_case root bin bogus ""
expect "an unknown mode" "exit 2" "$([ $status -eq 2 ] && echo yes || echo no)"

[ $failures -eq 0 ] && echo "setup script: all cases passed"
exit $((failures > 0))
