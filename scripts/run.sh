#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Builds the console and starts it: installs only what the programs need,
# builds talu and the decoder, talu-decode (scripts/build.sh programs; cpack
# in build/ can package them afterwards) and runs build/talu with the
# arguments given. Needs a desktop session and a running PulseAudio or
# PipeWire sound server. Run it as your own desktop user: the sound server
# is per user, and one started for root is not the desktop's.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh programs
exec ./build/talu "$@"
