#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks that two translations of a guide have the same sections in the same
# order: the same number of headings, each of the same level, and under each
# the same number of tables and pictures (the headings' words differ by
# language, the outline does not). On a difference prints both outlines from
# the first place they part and exits 1; 0 when they match.
#
#   scripts/readme-headings.sh [FIRST SECOND]   (default README.md README.ru.md)
set -euo pipefail
cd "$(dirname "$0")/.."
first="${1:-README.md}"
second="${2:-README.ru.md}"

# One line per heading: "## tables=N pictures=M<TAB>heading text". Fenced
# code holds no headings; indented code never starts with '#'.
outline() {
  awk '
    function put() { if (level != "") printf "%s tables=%d pictures=%d\t%s\n", level, tables, pictures, text }
    /^```/ { fenced = !fenced; next }
    fenced { next }
    /^#+ / {
      put()
      match($0, /^#+/)
      level = substr($0, 1, RLENGTH); text = substr($0, RLENGTH + 2); tables = 0; pictures = 0
      next
    }
    /^\|( *:?-+:? *\|)+ *$/ { tables++ }
    /!\[/ { pictures++ }
    END { put() }
  ' "$1"
}

mapfile -t a < <(outline "$first")
mapfile -t b < <(outline "$second")
count=$((${#a[@]} > ${#b[@]} ? ${#a[@]} : ${#b[@]}))
for ((i = 0; i < count; i++)); do
  if [ "${a[i]:-}" = "" ] || [ "${b[i]:-}" = "" ] || [ "${a[i]%%$'\t'*}" != "${b[i]%%$'\t'*}" ]; then
    echo "readme-headings: $first and $second part at heading $((i + 1)):" >&2
    for ((j = i; j < count && j < i + 6; j++)); do
      printf '  %-60s | %s\n' "${a[j]:-(none)}" "${b[j]:-(none)}" >&2
    done
    exit 1
  fi
done
echo "readme-headings: $first and $second have the same ${#a[@]} sections"
