#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Regenerates the user guide's pictures, docs/screenshots/, from the window
# as it is built now: the screenshot widget test draws the real window on
# Qt's offscreen platform, once per calling mode and once at a scale factor
# of 2, and writes each picture whose pixels changed. Afterwards git shows
# which pictures changed, if any.
#
#   scripts/screenshots.sh      (uses and, if need be, configures build/)
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALU_BUILD_TESTS=ON >/dev/null
cmake --build build --parallel --target talu_widget_tests
TALU_UPDATE_SCREENSHOTS=1 QT_QPA_PLATFORM=offscreen \
  ctest --test-dir build -R '^Screenshots' --output-on-failure --timeout 120
changed=$(git status --porcelain -- docs/screenshots)
if [ -z "$changed" ]; then
  echo "docs/screenshots/: no picture changed"
else
  echo "docs/screenshots/: changed:"
  echo "$changed"
fi
