#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Rewrites every tracked C++ file (src/, tests/, bench/, fuzz/) in place to
# .clang-format, with clang-format 14 (the version scripts/lint.sh checks
# with; another version lays out some lines differently). Blocks between
# "// clang-format off" and "// clang-format on" stay as written. Prints what
# changed; commit it as one change of its own, with nothing else in it.
#
# Usage: scripts/format-tree.sh
set -euo pipefail
cd "$(dirname "$0")/.."

clang_format="$(command -v clang-format-14 || true)"
if [ -z "$clang_format" ]; then
  echo "format-tree: clang-format-14 is not installed (scripts/setup.sh installs it)" >&2
  exit 2
fi

git ls-files -z -- 'src/*.cpp' 'src/*.h' 'tests/*.cpp' 'tests/*.h' 'bench/*.cpp' 'bench/*.h' \
  'fuzz/*.cpp' 'fuzz/*.h' | xargs -0 -r -n 16 -P "${TALU_FORMAT_JOBS:-8}" "$clang_format" -i --style=file
git diff --shortstat -- src tests bench fuzz
