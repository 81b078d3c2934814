#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds into build/ (the programs land at build/talu and build/talu-decode).
#
#   scripts/build.sh [all]    the developer's build: installs every package
#                             the tests need, configures build/ with the tests
#                             and benchmarks and builds everything
#   scripts/build.sh programs installs only what the programs need and builds
#                             the two programs and their manual pages and
#                             icons, so that cpack can package them
#   scripts/build.sh package  that, with what the Debian package needs
#                             (scripts/setup.sh package), then cpack: the
#                             package lands at build/talu_VERSION_ARCH.deb
#
# A build/ set up before keeps its settings (and its tests); a new one made
# by programs or package gets the programs alone.
set -euo pipefail
cd "$(dirname "$0")/.."

configure_programs() {
  if [ -f build/CMakeCache.txt ]; then
    # Again, so that tools installed since (rsvg-convert) are found.
    cmake -S . -B build >/dev/null
  else
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTALU_BUILD_TESTS=OFF -DTALU_BUILD_BENCHMARKS=OFF >/dev/null
  fi
  cmake --build build --parallel --target talu talu-decode talu_packaging_files
}

case "${1:-all}" in
  all)
    bash scripts/setup.sh test
    cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
      -DTALU_BUILD_TESTS=ON -DTALU_BUILD_BENCHMARKS=ON >/dev/null
    cmake --build build --parallel
    ;;
  programs)
    bash scripts/setup.sh run
    configure_programs
    ;;
  package)
    bash scripts/setup.sh package
    configure_programs
    (cd build && cpack)
    ;;
  *)
    echo "usage: $0 [all|programs|package]" >&2
    exit 2
    ;;
esac
