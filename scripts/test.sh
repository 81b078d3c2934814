#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test ring: unit, widget
# (offscreen window with the virtual sound card) and end-to-end (a private
# PulseAudio daemon with a null sink, started and stopped by the tests).
# Then the rings again under the sanitizers, each in a build folder of its
# own: AddressSanitizer + UndefinedBehaviorSanitizer (unit, widget) and
# ThreadSanitizer (unit, widget, end-to-end: every test that starts a
# thread), and a bounded fuzz run of the line monitor's input. Any finding
# of a sanitizer fails its test and so the script.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/build.sh
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"
ctest --test-dir build --output-on-failure --timeout 300 -j "$jobs"

build_sanitized() {
  local dir="$1" sanitizers="$2"
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DTALU_SANITIZE="$sanitizers" -DTALU_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$dir" --parallel
}

build_sanitized build-asan address,undefined
ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
  ctest --test-dir build-asan -L 'unit|widget' --output-on-failure --timeout 600 -j "$jobs"

# A bounded fuzz run of the line monitor's input.
bash scripts/fuzz.sh 60

build_sanitized build-tsan thread
# Qt Core's mutexes are futexes that ThreadSanitizer cannot see, so what Qt
# copies and allocates inside itself while posting an event from a worker
# thread to the UI thread looks unordered. Only interceptors called from Qt
# Core are ignored; every access made by our own code is still checked.
# The X platform plugin (used by the whole-program tests under Xvfb) hands
# events from its reader thread to the UI thread the same way, inside Qt.
# GLib, under Qt's event dispatcher, wakes its loops through an eventfd with
# its own futex locks, equally invisible. libpulse's own lock, taken on its
# uninstrumented threads, is reported now and then when a test process runs
# a second mainloop (the recorder).
cat > build-tsan/qt-core.supp <<'SUPP'
called_from_lib:libQt6Core.so.6
called_from_lib:libglib-2.0.so.0
race:libQt6XcbQpa.so.6
race:pa_mutex_lock
SUPP
# The sanitizer slows every thread down several times; the end-to-end tests
# run one at a time after the others, so that a stall of the machine's few
# cores cannot starve a call being queued on the real sound server. The
# whole-program tests time real X strokes against what is heard, which a
# sanitized program on a busy machine makes meaningless; their threads are
# the ones the in-process tests run. The same holds for the decoder's
# whole-program test, which times its clicks against what the decoder hears.
export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/build-tsan/qt-core.supp"
ctest --test-dir build-tsan -L 'unit|widget' --output-on-failure --timeout 600 -j "$jobs"
ctest --test-dir build-tsan -L e2e -E '^(WholeProgramTest|Buttons/DecoderConsoleTest)\.' --output-on-failure --timeout 600 -j 1
