#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Checks every #include "layer/..." under src/ against the layers' table:
# a file may include its own layer and the layers below it, never one above
# or beside it. The link checks only see calls across the arrows; an
# include of a header that holds nothing but data or inline code links
# cleanly, so the headers are checked here. Prints each finding as
# file:line and exits 1 when there is any.
#
#   include-check.sh [ROOT]   (default: the tree this script is in)
set -euo pipefail
root=$(cd "${1:-$(dirname "$0")/..}" && pwd)

# Each layer and what it may include besides itself. Inside platform the
# order is dsp, audio, thread, components, ui: each may include those
# before it.
platform="platform/dsp platform/audio platform/thread platform/components platform/ui"
table="platform/dsp:
platform/audio:platform/dsp
platform/thread:platform/dsp platform/audio
platform/components:platform/dsp platform/audio platform/thread
platform/ui:platform/dsp platform/audio platform/thread platform/components
calls:$platform
tones:calls $platform
monitor:calls $platform
decoder:calls $platform
console:tones monitor decoder calls $platform"

cd "$root"
grep -rnE '^[[:space:]]*#[[:space:]]*include[[:space:]]*"[a-z]+/' src --include='*.h' --include='*.cpp' | sort \
  | awk -v table="$table" '
    # The layer of a path under src/: "platform/<part>" or its first folder.
    function layer(path, parts, n) {
      n = split(path, parts, "/")
      if (parts[1] == "platform" && n > 2) return "platform/" parts[2]
      return parts[1]
    }
    BEGIN {
      n = split(table, rows, "\n")
      for (i = 1; i <= n; i++) {
        split(rows[i], kv, ":")
        known[kv[1]] = 1
        m = split(kv[2], below, " ")
        for (j = 1; j <= m; j++) allowed[kv[1], below[j]] = 1
      }
    }
    {
      split($0, f, ":")
      file = f[1]; line = f[2]
      header = $0
      sub(/^[^"]*"/, "", header); sub(/".*$/, "", header)
      from = layer(substr(file, 5)); to = layer(header)
      if (from == to) next
      if (!(from in known)) {
        printf "%s:%s: %s is no layer of the table (scripts/include-check.sh)\n", file, line, from; bad++
      } else if (!((from, to) in allowed)) {
        printf "%s:%s: %s includes %s; %s is not below %s\n", file, line, from, header, to, from; bad++
      }
    }
    END {
      if (bad) exit 1
      print "include-check: every include follows the layers"
    }'
