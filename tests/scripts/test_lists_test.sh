#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The test rings list their files by name. A *_test.cpp that no list names
# would never be built or run, so every one on disk must be in the list of
# the ring its place and name give it: tests/e2e/ -> e2e, *_widget_test.cpp
# -> widget, any other -> unit.
#
#   test_lists_test.sh TESTS_DIR
set -euo pipefail

tests=$(cd "$1" && pwd)

# The entries of one set(NAME ...) block of tests/CMakeLists.txt.
listed() {
  awk -v name="$1" '
    $0 ~ "^set\\(" name "$" { inside = 1; next }
    inside && /^\)/ { inside = 0 }
    inside { print $1 }' "$tests/CMakeLists.txt"
}

status=0
while IFS= read -r file; do
  case $file in
    e2e/*) ring=TALU_E2E_TESTS ;;
    *_widget_test.cpp) ring=TALU_WIDGET_TESTS ;;
    *) ring=TALU_UNIT_TESTS ;;
  esac
  if ! listed "$ring" | grep -qxF "$file"; then
    echo "tests/$file is not in $ring (tests/CMakeLists.txt)" >&2
    status=1
  fi
done < <(cd "$tests" && find . -name '*_test.cpp' | sed 's|^\./||' | sort)
exit $status
