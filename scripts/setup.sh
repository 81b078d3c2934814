#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the console needs, and those its tests need.
#
#   scripts/setup.sh run      what building and starting the console needs
#   scripts/setup.sh package  that, and what building its Debian package needs
#   scripts/setup.sh test     that, and everything the test rings, the
#                             sanitizers and the package check need (default)
#
# Idempotent: when everything is present it only checks and returns. Run it
# as your own user (it asks sudo for the installation) or as root.
#
# It never removes a package: apt's simulation of the installation comes
# first, and where it would remove anything nothing is installed (exit 1).
# The one exception it makes room for: on a PipeWire desktop, installing the
# PulseAudio daemon would remove the desktop's PipeWire sound set-up, so the
# test list goes without it and the end-to-end rings run on a private
# PipeWire server only.
set -euo pipefail

# Building and running talu and talu-decode.
run_packages=(
  build-essential cmake ninja-build pkg-config
  qt6-base-dev libgl-dev
  libpulse-dev
  libsndfile1-dev libcli11-dev nlohmann-json3-dev
  libmosquitto-dev
  fonts-dejavu-core fonts-liberation
)

# cpack's Debian package: dpkg-shlibdeps, file (which cpack runs on the
# programs) and rsvg-convert for the PNG icons.
package_packages=(dpkg-dev file librsvg2-bin)

# The test rings, the benchmarks, the sanitizers and the package check.
test_packages=(
  pulseaudio pulseaudio-utils
  pipewire pipewire-bin pipewire-pulse wireplumber dbus-daemon
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  desktop-file-utils
  lintian
  xdotool
  openbox
  x11-xkb-utils x11-utils
  at-spi2-core gir1.2-atspi-2.0 python3-gi
  libx11-dev
  clang
  libclang-rt-14-dev
  clang-format-14 clang-tidy-22 shellcheck
  xoscope libasound2-plugins
  multimon-ng
  espeak-ng
  sox libsox-fmt-mp3 opus-tools
  mosquitto mosquitto-clients
)

# Left out, with a note, where installing it would remove other packages.
optional_packages=(pulseaudio)

case "${1:-test}" in
  run) wanted=("${run_packages[@]}") ;;
  package) wanted=("${run_packages[@]}" "${package_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${package_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [run|package|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

# What apt would remove to install the given packages (one name a line);
# a simulation needs no root.
removals() {
  LC_ALL=C apt-get -s install --no-install-recommends "$@" | sed -n 's/^Remv \([^ ]*\).*/\1/p'
}
without() {  # NAME LIST... -> LIST without NAME
  local drop=$1 p
  shift
  for p in "$@"; do [ "$p" = "$drop" ] || echo "$p"; done
}
listed() { printf '%s\n' "${@:2}" | grep -qx -- "$1"; }

# Leaves out each optional package whose installation would remove others,
# where the rest removes nothing. Quietly does nothing while apt cannot
# simulate yet (no package lists).
drop_optional() {
  local p removed rest
  for p in "${optional_packages[@]}"; do
    listed "$p" "${missing[@]}" || continue
    removed=$(removals "${missing[@]}" 2>/dev/null) || return 0
    [ -n "$removed" ] || return 0
    mapfile -t rest < <(without "$p" "${missing[@]}")
    if [ ${#rest[@]} -eq 0 ] || [ -z "$(removals "${rest[@]}" 2>/dev/null)" ]; then
      echo "setup: left out $p: installing it would remove $(paste -sd ' ' <<<"$removed" | sed 's/ /, /g')." \
        "The end-to-end rings will run on a private PipeWire server only." >&2
      missing=("${rest[@]}")
    fi
  done
}

# First with the lists at hand, so that a desktop where only the optional
# package is missing is not asked for root at every run.
drop_optional
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

# Who installs: root itself, or sudo where it works without a password or
# can ask for one on this terminal. Anyone else is told what to run as root.
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null && { sudo -n true 2>/dev/null || { [ -t 0 ] && sudo -v; }; }; then
  as_root=(sudo)
else
  echo "setup: these packages are missing, and this user cannot install them (no sudo, or sudo refused); as root, run:" >&2
  echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
apt_root() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}

echo "setup: updating the package lists"
apt_root update -q
drop_optional
[ ${#missing[@]} -gt 0 ] || exit 0
removed=$(removals "${missing[@]}")
if [ -n "$removed" ]; then
  echo "setup: installing ${missing[*]} would remove $(paste -sd ' ' <<<"$removed" | sed 's/ /, /g');" \
    "nothing was installed. Install what you can keep by hand, or ask your administrator." >&2
  exit 1
fi

# What is coming, before apt's own progress: the count and the download.
new=$(LC_ALL=C apt-get -s install --no-install-recommends "${missing[@]}" | grep -c '^Inst ' || true)
size=$(LC_ALL=C apt-get --print-uris -qq install --no-install-recommends "${missing[@]}" |
  awk '{ s += $3 } END { printf "%.1f MB", s / 1e6 }')
word=packages
[ ${#missing[@]} -gt 1 ] || word=package
echo "setup: installing ${#missing[@]} $word ($new with what they need, $size to download): ${missing[*]}"
# --no-remove: should the archive change since the simulation, apt stops
# rather than remove anything.
apt_root install -y --no-remove --no-install-recommends "${missing[@]}"
