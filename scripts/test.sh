#!/usr/bin/env bash
# SPDX-License-Identifier: Apache-2.0
# Installs what is missing, builds, and runs the test rings: unit, widget
# (offscreen window with the virtual sound card) and end-to-end (a private
# PulseAudio daemon with a null sink, started and stopped by the tests).
# Then the rings again under the sanitizers, each in a build folder of its
# own: AddressSanitizer + UndefinedBehaviorSanitizer (unit, widget) and
# ThreadSanitizer (unit, widget, end-to-end: every test that starts a
# thread), and a bounded fuzz run of the line monitor's input. Any finding
# of a sanitizer fails its test and so the script.
#
# Usage: scripts/test.sh [MODE...]   (default: all, what CI runs)
#   lint   scripts/lint.sh: format check, clang-tidy (a compile database
#          of its own, build-lint/), shellcheck; then README.md and
#          README.ru.md have the same sections (scripts/readme-headings.sh)
#   quick  build/, the unit and widget rings (seconds)
#   plain  build/, every ring: unit, widget, end-to-end, package
#   pipewire  build/, the end-to-end ring on a private PipeWire server
#   asan   build-asan/, unit and widget under ASan + UBSan
#   fuzz   the line monitor's fuzz target for 60 s (scripts/fuzz.sh)
#   tsan   build-tsan/, unit and widget, then end-to-end, under TSan
#   clang  build-clang/, every library and program built by clang with its
#          lock analysis (compile only, no test run)
#   all    lint, plain, pipewire, asan, fuzz, tsan, clang, in that order;
#          the sanitizer and fuzz builds are made beside the plain and
#          PipeWire end-to-end rings, the clang build beside the TSan one,
#          at the idle scheduling policy
set -euo pipefail
cd "$(dirname "$0")/.."
export QT_QPA_PLATFORM=offscreen
jobs="$(nproc)"

# Builds only the rings named after the sanitizers (and the programs those
# rings start), not the link checks, packaging or rings it will not run.
# -O1 with line tables only (-g1), as the sanitizers' own guides suggest: a
# report still names file and line, and the build takes half the time of
# -O2 -g.
build_sanitized() {
  local dir="$1" sanitizers="$2"
  shift 2
  cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g1 -DNDEBUG" \
    -DTALU_SANITIZE="$sanitizers" -DTALU_BUILD_BENCHMARKS=OFF >/dev/null
  cmake --build "$dir" --parallel --target "$@"
}

# The packages, for the modes that do not build through scripts/build.sh
# (which installs them itself).
setup_once() {
  if [ -z "${talu_setup_done:-}" ]; then
    bash scripts/setup.sh
    talu_setup_done=1
  fi
}

# Where installing the PulseAudio daemon would have removed the desktop's
# PipeWire, setup.sh left it out: the end-to-end rings (and the package
# check) then run on a private PipeWire server only.
choose_server() {
  if ! command -v pulseaudio >/dev/null; then
    echo "test.sh: no pulseaudio here: the end-to-end rings run on a private PipeWire server only" >&2
    export TALU_TEST_SERVER=pipewire
  fi
}

# First in `all`: a finding costs a few minutes, not the whole run.
run_lint() {
  setup_once
  TALU_LINT_JOBS="$jobs" bash scripts/lint.sh
  bash scripts/readme-headings.sh
}

run_quick() {
  bash scripts/build.sh
  talu_setup_done=1
  ctest --test-dir build -L 'unit|widget' --output-on-failure --timeout 300 -j "$jobs"
}

# The end-to-end tests time real sound servers on a machine that runs as
# many of them at once as it has cores: a test that fails is run once more.
# The log keeps the first failure, and the end names every test that passed
# only when run again, so that a flaky test is seen rather than hidden.
ctest_rerun() {
  local log status=0 again name
  log=$(mktemp)
  ctest "$@" --repeat until-pass:2 2>&1 | tee "$log" || status=$?
  again=$(sed -nE 's/.*Test +#[0-9]+: ([^ ]+).*\*\*\*(Failed|Timeout|Exception).*/\1/p' "$log" | sort -u)
  rm -f "$log"
  if [ "$status" -eq 0 ] && [ -n "$again" ]; then
    echo "test.sh: passed only when run again (the first run's output is above):"
    while IFS= read -r name; do echo "  $name"; done <<<"$again"
  fi
  return "$status"
}

run_plain() {
  bash scripts/build.sh
  talu_setup_done=1
  choose_server
  ctest_rerun --test-dir build --output-on-failure --timeout 300 -j "$jobs"
}

# The end-to-end ring again against PipeWire with its PulseAudio service
# (pipewire, wireplumber, pipewire-pulse on a private session bus), which
# most current desktops run in place of PulseAudio. The console clicked
# under X with the decoder listening runs on PulseAudio only: what it adds to
# the live decoder's own tests here is the console's side, which does not
# depend on the server. So do the window's keys under X and its call stack
# read over the accessibility bus.
run_pipewire() {
  bash scripts/build.sh
  talu_setup_done=1
  TALU_TEST_SERVER=pipewire ctest_rerun --test-dir build -L e2e \
    -E '^(Buttons/DecoderConsoleTest\.|Desks/(KeysUnderX|TransmitLimitUnderX)\.|CallStackUnderX\.)' \
    --output-on-failure --timeout 300 -j "$jobs"
}

run_asan() {
  setup_once
  build_sanitized build-asan address,undefined talu_unit_tests talu_widget_tests
  ASAN_OPTIONS=halt_on_error=1:detect_leaks=1 UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    ctest --test-dir build-asan -L 'unit|widget' --output-on-failure --timeout 600 -j "$jobs"
}

# A bounded fuzz run of the line monitor's input.
run_fuzz() {
  setup_once
  bash scripts/fuzz.sh 60
}

run_tsan() {
  setup_once
  choose_server
  build_sanitized build-tsan thread talu_unit_tests talu_widget_tests talu_e2e_tests
  # What is suppressed, and why, is written in the file.
  # The sanitizer slows every thread down several times; the end-to-end tests
  # run one at a time after the others, so that a stall of the machine's few
  # cores cannot starve a call being queued on the real sound server. The
  # whole-program tests time real X strokes against what is heard, which a
  # sanitized program on a busy machine makes meaningless; their threads are
  # the ones the in-process tests run. The same holds for the decoder's
  # whole-program test, which times its clicks against what the decoder hears.
  # The accessibility test's extra threads are Qt's D-Bus connection, whose
  # lock hand-offs inside libdbus the sanitizer cannot see.
  export TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1 suppressions=$PWD/tests/tsan.supp"
  ctest --test-dir build-tsan -L 'unit|widget' --output-on-failure --timeout 600 -j "$jobs"
  ctest --test-dir build-tsan -L e2e \
    -E "^(WholeProgram(Test\.|/)|Buttons/DecoderConsoleTest\.|Desks/(KeysUnderX|TransmitLimitUnderX)\.|CallStackUnderX\.|AtSpiTest\.)" \
    --output-on-failure --timeout 600 -j 1
}

# Clang checks the lock annotations at compile time; a finding fails the
# build. Every library and both programs: each lock of the tree is annotated.
run_clang() {
  setup_once
  clang_configure
  cmake --build build-clang --parallel
}

clang_configure() {
  CC=clang CXX=clang++ cmake -S . -B build-clang -G Ninja -DCMAKE_BUILD_TYPE=Debug -DTALU_THREAD_SAFETY=ON \
    -DTALU_BUILD_TESTS=OFF -DTALU_BUILD_BENCHMARKS=OFF >/dev/null
}

# The builds the later modes need, for `all` to make while the plain and
# PipeWire end-to-end rings run: those wait on real time and leave the cores mostly idle. At
# the idle scheduling policy the builds take only what the rings leave, so
# the rings' timing sees no busier machine than their own load. The modes
# build again after it (then nothing is left to do), so a build error shows
# there, in its place; this log is only for the curious.
prebuild() {
  chrt --idle -p 0 "$BASHPID" >/dev/null 2>&1 || true
  build_sanitized build-asan address,undefined talu_unit_tests talu_widget_tests
  build_sanitized build-tsan thread talu_unit_tests talu_widget_tests talu_e2e_tests
  bash scripts/fuzz.sh --build-only
}

# The clang build, beside the TSan end-to-end ring (which also runs one test
# at a time on real time).
prebuild_clang() {
  chrt --idle -p 0 "$BASHPID" >/dev/null 2>&1 || true
  clang_configure
  cmake --build build-clang --parallel
}

run_all() {
  run_lint
  bash scripts/build.sh
  talu_setup_done=1
  local log=build/prebuild.log pid
  prebuild >"$log" 2>&1 &
  pid=$!
  echo "test.sh: the sanitizer and fuzz builds go on beside the end-to-end rings (log: $log)"
  run_plain
  run_pipewire
  wait "$pid" || echo "test.sh: a build beside the rings failed; the mode that needs it builds again below"
  run_asan
  run_fuzz
  prebuild_clang >build/prebuild-clang.log 2>&1 &
  pid=$!
  run_tsan
  wait "$pid" || echo "test.sh: the clang build beside the TSan ring failed; it is made again below"
  run_clang
}

modes=("$@")
[ ${#modes[@]} -gt 0 ] || modes=(all)
for mode in "${modes[@]}"; do
  case "$mode" in
    lint | quick | plain | pipewire | asan | fuzz | tsan | clang | all) ;;
    *) echo "test.sh: unknown mode '$mode' (lint, quick, plain, pipewire, asan, fuzz, tsan, clang, all)" >&2; exit 2 ;;
  esac
done
for mode in "${modes[@]}"; do
  "run_$mode"
done
