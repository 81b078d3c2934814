#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The lock analysis refuses what it is there to refuse. A small file with the
# tree's lock habits compiles clean under the flags the clang build uses;
# each mistake planted in it (an unlocked access, the locks taken against
# their order, ...) must fail to compile with the analysis's own complaint,
# not some other error.
#
#   lock_analysis_test.sh SOURCE_DIR FLAG...
# Exits 77 (skipped) where there is no clang++.
set -euo pipefail

src="$1"
shift
flags=("$@")
fixture="$src/tests/scripts/lock-analysis/LockMistakes.cpp"

if ! command -v clang++ >/dev/null; then
  echo "lock_analysis_test.sh: no clang++ (bash scripts/setup.sh test installs it)" >&2
  exit 77
fi

compile() {
  clang++ -std=c++20 -fsyntax-only -I"$src/src" "${flags[@]}" "$@" "$fixture" 2>&1
}

status=0
if ! out=$(compile); then
  echo "the file without a mistake does not compile:" >&2
  echo "$out" >&2
  status=1
fi

# macro | what clang must say about it
while IFS='|' read -r macro words; do
  if out=$(compile "-D$macro"); then
    echo "$macro: compiled, but the analysis should have refused it" >&2
    status=1
  elif ! grep -qF -- "$words" <<<"$out"; then
    echo "$macro: failed without saying \"$words\":" >&2
    echo "$out" >&2
    status=1
  fi
done <<'CASES'
MISTAKE_UNLOCKED_READ|reading variable 'm_balance' requires holding mutex 'm_mutex'
MISTAKE_UNLOCKED_WRITE|writing variable 'm_balance' requires holding mutex 'm_mutex' exclusively
MISTAKE_REQUIRES_NOT_HELD|calling function 'addLocked' requires holding mutex 'm_mutex' exclusively
MISTAKE_ORDER|mutex 'm_entry' must be acquired before 'm_mutex'
MISTAKE_EXCLUDED_HELD|cannot call function 'balance' while mutex 'm_mutex' is held
MISTAKE_WAIT_UNLOCKED|calling function 'wait' requires holding mutex 'm_mutex' exclusively
MISTAKE_LEFT_LOCKED|mutex 'm_mutex' is still held at the end of function
CASES
exit $status
