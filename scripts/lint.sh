#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks the tree the way a reviewer would before reading it: the C++ files
# against .clang-format (clang-format 14, nothing is rewritten), the C++
# sources through clang-tidy with .clang-tidy and the build's
# compile_commands.json, every #include "layer/..." of src/ against the
# layers (scripts/include-check.sh, always the whole tree: it takes well
# under a second), and every tracked *.sh through shellcheck. Prints every
# finding and exits 1 when there is any (2 when a tool is missing).
#
# Usage: scripts/lint.sh [--staged | --changed [BASE]] [--no-tidy]
#   (none)          the whole tree
#   --staged        only the files staged for the next commit: the lines
#                   the commit changes (format), the scripts as staged
#                   (shellcheck), the staged sources as they are in the
#                   working tree (clang-tidy); what the pre-commit hook runs
#   --changed BASE  only the files that differ from BASE (default main),
#                   as they are in the working tree
#   --no-tidy       skip clang-tidy (the slow step: about a minute and a half
#                   for the whole tree on 8 cores)
# Environment: TALU_LINT_BUILD, the build folder whose compile_commands.json
# clang-tidy reads (default build-lint/, configured here without precompiled
# headers, which clang cannot read from GCC; only configured, never built);
# TALU_LINT_JOBS, parallel clang-tidy runs (default 8).
#
# As a pre-commit hook:
#   printf '#!/bin/sh\nexec bash scripts/lint.sh --staged\n' > "$(git rev-parse --git-common-dir)/hooks/pre-commit"
#   chmod +x "$(git rev-parse --git-common-dir)/hooks/pre-commit"
set -euo pipefail
cd "$(dirname "$0")/.."

mode=all
base=main
tidy=1
while [ $# -gt 0 ]; do
  case "$1" in
    --staged) mode=staged ;;
    --changed)
      mode=changed
      if [ $# -gt 1 ] && [ "${2#--}" = "$2" ]; then base="$2"; shift; fi
      ;;
    --no-tidy) tidy=0 ;;
    -h | --help) sed -n '2,27p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "lint: unknown argument $1" >&2; exit 2 ;;
  esac
  shift
done

build="${TALU_LINT_BUILD:-build-lint}"
jobs="${TALU_LINT_JOBS:-8}"

tool() {
  local name
  for name in "$@"; do
    if command -v "$name" >/dev/null 2>&1; then echo "$name"; return 0; fi
  done
  echo "lint: none of $* is installed (scripts/setup.sh installs them)" >&2
  exit 2
}
clang_format="$(tool clang-format-14 clang-format)"
git_clang_format="$(tool git-clang-format-14 git-clang-format)"
shellcheck="$(tool shellcheck)"
if [ "$tidy" = 1 ]; then
  clang_tidy="$(tool clang-tidy-22 clang-tidy-14 clang-tidy)"
  run_clang_tidy="$(tool run-clang-tidy-22 run-clang-tidy-14 run-clang-tidy)"
fi

# The files to look at, one per line, relative to the top of the tree.
candidates() {
  case "$mode" in
    all) git ls-files ;;
    staged) git diff --cached --name-only --diff-filter=ACMR ;;
    changed) git diff --name-only --diff-filter=ACMR "$base" -- ; git ls-files --others --exclude-standard ;;
  esac
}
cxx_files() { candidates | grep -E '^(src|tests|bench|fuzz)/.*\.(cpp|h)$' | sort -u || true; }
shell_files() { candidates | grep -E '\.sh$' | sort -u || true; }

findings=0

# The whole tree: every file against the style, each named with how many of
# its lines would change. A change (--staged, --changed): only the lines it
# touches, shown as the diff clang-format wants, so that a commit is not
# held up by the older lines around it.
check_format() {
  local f bad=0 diff lines
  if [ "$mode" != all ]; then
    local range=("$base")
    [ "$mode" = staged ] && range=(--staged)
    diff="$("$git_clang_format" --binary "$(command -v "$clang_format")" --diff "${range[@]}" -- src tests bench fuzz)"
    case "$diff" in
      *"did not modify any files"* | *"no modified files to format"* | "") echo "format: changed lines follow .clang-format" ;;
      *) echo "$diff"; echo "format: changed lines differ from .clang-format (the diff above)"; findings=$((findings + 1)) ;;
    esac
    return
  fi
  while IFS= read -r f; do
    [ -n "$f" ] || continue
    diff="$(diff -u "$f" <("$clang_format" --style=file "$f") || true)"
    [ -n "$diff" ] || continue
    bad=$((bad + 1))
    lines=$(grep -c '^[-+][^-+]' <<<"$diff" || true)
    echo "$f: $lines line(s) differ"
  done < <(cxx_files)
  echo "format: $bad file(s) differ from .clang-format"
  findings=$((findings + bad))
}

compile_db() {
  if [ -n "${TALU_LINT_BUILD:-}" ] && [ -f "$build/compile_commands.json" ]; then return; fi
  cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DTALU_BUILD_TESTS=ON \
    -DTALU_BUILD_BENCHMARKS=ON -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
}

# The translation units to run: every changed source, and for a changed
# header the source of the same name beside it (or under tests/).
tidy_units() {
  local f
  while IFS= read -r f; do
    case "$f" in
      fuzz/*) ;;  # built by its own project (scripts/fuzz.sh), not in the database
      *.cpp) echo "$PWD/$f" ;;
      *.h) [ -f "${f%.h}.cpp" ] && echo "$PWD/${f%.h}.cpp" ;;
    esac
  done < <(cxx_files) | sort -u
}

check_tidy() {
  compile_db
  local units=() out=/tmp/lint-tidy.$$ count
  mapfile -t units < <(tidy_units)
  if [ "$mode" = all ]; then units=("$PWD/(src|tests|bench)/"); fi
  if [ "${#units[@]}" -eq 0 ]; then echo "clang-tidy: nothing to check"; return; fi
  # Warnings are findings; a header's finding is reported once per unit
  # that includes it, so the count is of distinct places.
  "$run_clang_tidy" -clang-tidy-binary "$(command -v "$clang_tidy")" -p "$build" -j "$jobs" -quiet \
    "${units[@]}" >"$out" 2>&1 || true
  sed 's/\x1b\[[0-9;]*m//g' "$out" | grep -E '(warning|error): ' | grep -v '^clang-tidy' | sed "s|$PWD/||" \
    | sort -u >"$out.found" || true
  count=$(wc -l <"$out.found")
  cat "$out.found"
  rm -f "$out" "$out.found"
  echo "clang-tidy: $count finding(s)"
  findings=$((findings + count))
}

check_shell() {
  local files=() f
  while IFS= read -r f; do [ -n "$f" ] && files+=("$f"); done < <(shell_files)
  if [ "${#files[@]}" -eq 0 ]; then echo "shellcheck: nothing to check"; return; fi
  if [ "$mode" = staged ]; then
    local bad=0
    for f in "${files[@]}"; do
      git show ":$f" | "$shellcheck" --external-sources - | sed "s|^In - |In $f |" || bad=$((bad + 1))
    done
    echo "shellcheck: $bad script(s) with findings"
    findings=$((findings + bad))
    return
  fi
  if "$shellcheck" --external-sources "${files[@]}"; then
    echo "shellcheck: ${#files[@]} script(s) clean"
  else
    echo "shellcheck: findings in the scripts above"
    findings=$((findings + 1))
  fi
}

check_includes() {
  if ! bash scripts/include-check.sh .; then findings=$((findings + 1)); fi
}

check_format
if [ "$tidy" = 1 ]; then check_tidy; fi
check_includes
check_shell

if [ "$findings" -ne 0 ]; then
  echo "lint: findings (see above)"
  exit 1
fi
echo "lint: clean"
