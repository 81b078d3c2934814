#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs the Debian packages the console needs, and those its tests need.
#
#   scripts/setup.sh run     what building and starting the console needs
#   scripts/setup.sh test    that, and everything the test rings, the
#                            sanitizers and the package check need (default)
#
# Idempotent: when everything is present it only checks and returns. Run it
# as your own user (it asks sudo for the installation) or as root.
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

# The test rings, the benchmarks, the sanitizers and the Debian package.
test_packages=(
  pulseaudio pulseaudio-utils
  pipewire pipewire-bin pipewire-pulse wireplumber dbus-daemon
  libgtest-dev libgmock-dev libbenchmark-dev
  xvfb xauth
  dpkg-dev
  desktop-file-utils
  lintian
  librsvg2-bin
  file
  xdotool
  openbox
  libx11-dev
  clang
  libclang-rt-14-dev
  clang-format-14 clang-tidy-14 shellcheck
  xoscope libasound2-plugins
  multimon-ng
  espeak-ng
  sox
  mosquitto mosquitto-clients
)

case "${1:-test}" in
  run) wanted=("${run_packages[@]}") ;;
  test) wanted=("${run_packages[@]}" "${test_packages[@]}") ;;
  *)
    echo "usage: $0 [run|test]" >&2
    exit 2
    ;;
esac

missing=()
for p in "${wanted[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

echo "Installing: ${missing[*]}"
if [ "$(id -u)" -eq 0 ]; then
  as_root=()
elif command -v sudo >/dev/null; then
  as_root=(sudo)
else
  echo "setup: these packages are missing and there is no sudo; as root, run:" >&2
  echo "  apt-get install --no-install-recommends ${missing[*]}" >&2
  exit 1
fi
apt() {
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get -o DPkg::Lock::Timeout=600 "$@"
}
apt update -qq
apt install -y -qq --no-install-recommends "${missing[@]}"
