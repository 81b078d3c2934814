#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# The include check against planted trees: a copy of src/ passes, and each
# planted include against the layers fails with its file and line named,
# while an include down the layers still passes.
#
#   include_check_test.sh SOURCE_DIR
set -euo pipefail

source_dir=$(cd "$1" && pwd)
check="$source_dir/scripts/include-check.sh"
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

status=0
fail() {
  echo "FAIL: $*" >&2
  status=1
}

# A fresh copy of the tree's sources with one line added to one file.
plant() {
  rm -rf "$work/tree"
  mkdir -p "$work/tree"
  cp -r "$source_dir/src" "$work/tree/src"
  [ $# -eq 0 ] || printf '%s\n' "$2" >>"$work/tree/src/$1"
}

plant
bash "$check" "$work/tree" >/dev/null || fail "the tree as it is does not pass"

# file to plant in | include | whether the check must pass
while IFS='|' read -r file include passes; do
  plant "$file" "$include"
  if out=$(bash "$check" "$work/tree" 2>&1); then
    [ "$passes" = yes ] || fail "$file with $include passed"
  else
    [ "$passes" = no ] || fail "$file with $include failed: $out"
    grep -q "^src/$file:[0-9]*: " <<<"$out" || fail "$file with $include: the finding does not name the file: $out"
  fi
done <<'CASES'
platform/audio/WaveOut.h|#include "calls/ModeTable.h"|no
platform/audio/PcmFormat.h|#include "platform/components/Stream.h"|no
platform/components/Stream.h|#include "platform/ui/Colors.h"|no
calls/CallTables.h|#include "tones/Audio.h"|no
tones/Sequences.cpp|#include "monitor/FrequencyText.h"|no
decoder/Event.h|#include "console/Unit4.h"|no
monitor/ALSpectrum.cpp|  #  include "console/CallModes.h"|no
console/Commands.cpp|#include "decoder/Event.h"|yes
decoder/Decoder.cpp|#include "calls/ModeTable.h"|yes
platform/ui/Colors.h|#include "platform/audio/PcmFormat.h"|yes
CASES
exit $status
