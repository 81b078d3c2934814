#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# scripts/readme-headings.sh on two small guides: a faithful translation
# passes; a missing section, a heading of another level, a missing table or
# picture, or sections in another order fail, and the failure names the
# place. A '#' line in fenced code is no heading.
#
#   readme_headings_test.sh SOURCE_DIR
set -euo pipefail

check="$(cd "$1" && pwd)/scripts/readme-headings.sh"
work=$(mktemp -d "${TMPDIR:-/tmp}/talu-headings-test-XXXXXX")
trap 'rm -rf "$work"' EXIT

cat >"$work/en.md" <<'EOF_EN'
# Guide

## Installing

    sudo apt install ./talu.deb

## The window

![The window](window.png)

### Buttons

| Button | Does |
|---|---|
| A | a |

## Licence

```
# not a heading
```
EOF_EN
cat >"$work/ru.md" <<'EOF_RU'
# Руководство

## Установка

    sudo apt install ./talu.deb

## Окно

![Окно](window.png)

### Кнопки

| Кнопка | Что делает |
|---|---|
| A | a |

## Лицензия
EOF_RU

failures=0
# name @ sed program applied to the Russian guide @ expected status @ text the message must hold
while IFS='@' read -r name edit want says; do
  sed -e "$edit" "$work/ru.md" >"$work/case.md"
  status=0
  msg=$(bash "$check" "$work/en.md" "$work/case.md" 2>&1) || status=$?
  if [ "$status" -ne "$want" ] || ! grep -qF -- "$says" <<<"$msg"; then
    echo "FAIL: $name: status $status (want $want), message lacking '$says':" >&2
    echo "$msg" >&2
    failures=$((failures + 1))
  fi
done <<'CASES'
faithful translation@@0@the same 5 sections
a section missing@/^## Окно/,/^## Лицензия/{/^## Лицензия/!d}@1@part at heading 3
the last section missing@/^## Лицензия/d@1@part at heading 5
a subsection promoted@s/^### Кнопки/## Кнопки/@1@part at heading 4
a table missing@/^|/d@1@part at heading 4
a picture missing@/^!\[/d@1@part at heading 3
sections in another order@/^## Установка/,/^## Окно/{/^## Окно/!d};$a ## Установка@1@part at heading 2
CASES

[ $failures -eq 0 ] && echo "readme headings: all cases passed"
exit $((failures > 0))
