#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the fuzz targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer) into build-fuzz/ and runs each for a bounded
# time: the line monitor's input, then the decoder's recording and raw
# inputs.
# Usage: scripts/fuzz.sh [seconds] [decoder-seconds]   (default 60 and 30:
# the monitor's target for the first, each decoder target for the second).
#        scripts/fuzz.sh --build-only
# Each target grows its corpus in build-fuzz/corpus*; a finding leaves a
# crash-* (or timeout-*, oom-*) file in build-fuzz/ and fails.
set -euo pipefail
cd "$(dirname "$0")/.."
CXX=clang++ cmake -S fuzz -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build-fuzz --parallel
[ "${1:-}" != --build-only ] || exit 0
seconds="${1:-60}"
decoder_seconds="${2:-30}"
mkdir -p build-fuzz/corpus build-fuzz/corpus-decoder-file build-fuzz/corpus-decoder-raw
export QT_QPA_PLATFORM=offscreen
cd build-fuzz

# Seeds for the decoder: short tones in the formats and sample types a
# recording comes in, so the fuzzer starts past the headers. The file
# target's first byte picks the channel; the raw target's first four bytes
# the rate (22050 here).
if command -v sox >/dev/null && [ -z "$(ls -A corpus-decoder-file)" ]; then
  seeds=$(mktemp -d)
  for kind in "wav -b 16" "wav -e floating-point -b 32" "flac -b 16" "aiff -b 16" "au -e u-law" "wav -e ms-adpcm"; do
    read -r ext rest <<<"$kind"
    # shellcheck disable=SC2086
    sox -n -r 8000 -c 2 $rest "$seeds/seed.$ext" synth 0.3 sine 1207 sine 3300 2>/dev/null || continue
    { printf '\001'; cat "$seeds/seed.$ext"; } >"corpus-decoder-file/seed-${ext}-${rest//[ -]/}"
  done
  sox -n -r 22050 -c 1 -b 16 -e signed -t raw "$seeds/seed.raw" synth 0.5 sine 1207 : synth 0.5 sine 1479 2>/dev/null &&
    { printf '\042\126\000\000'; cat "$seeds/seed.raw"; } >corpus-decoder-raw/seed-pair
  rm -rf "$seeds"
fi

# Each target is one process: the decoder's two run one after the other
# beside the monitor's, so that two cores fuzz for the time of the longest.
decoder_targets() {
  ./decoder_file_fuzz -max_total_time="$decoder_seconds" -max_len=32768 -timeout=20 -rss_limit_mb=4096 \
    -print_final_stats=1 corpus-decoder-file &&
    ./decoder_raw_fuzz -max_total_time="$decoder_seconds" -max_len=65536 -timeout=20 -rss_limit_mb=4096 \
      -print_final_stats=1 corpus-decoder-raw
}
decoder_targets >decoder-fuzz.log 2>&1 &
decoder=$!
status=0
./spectrum_fuzz -max_total_time="$seconds" -rss_limit_mb=4096 -print_final_stats=1 corpus || status=$?
wait "$decoder" || status=$?
cat decoder-fuzz.log
exit "$status"
