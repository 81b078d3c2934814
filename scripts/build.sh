#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The developer's build: installs every package the tests need, configures
# build/ with the tests and benchmarks and builds everything (the console
# lands at build/talu). scripts/run.sh builds only the programs.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DTALU_BUILD_TESTS=ON -DTALU_BUILD_BENCHMARKS=ON >/dev/null
cmake --build build --parallel
