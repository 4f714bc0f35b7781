#!/usr/bin/env bash
# Builds everything and runs the whole test suite through CTest, with the presets of CMakePresets.json
# (an IDE that opens the project builds the same trees):
#   1. the fuzzers, a short run each (tools/run-fuzzers.sh, preset fuzz),
#   2. the suite on the AddressSanitizer/UndefinedBehaviorSanitizer build (preset asan; the slow large-file
#      test left out),
#   3. the suite on the normal build (preset dev).
# The password store tests talk to a real Secret Service, so each suite runs in a
# private D-Bus session with its own unlocked keyring.
#   tools/test.sh            all of the above
#   tools/test.sh --quick    the normal build only, without the slow tests (test preset dev-quick)
# LUMO_JOBS sets the number of parallel build and test jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=${LUMO_JOBS:-$(nproc)} # parallel build and test jobs

run_suite() { # test-preset ctest-arguments...
  local preset=$1
  shift
  dbus-run-session -- tools/with-test-keyring.sh ctest --preset "$preset" -j"$jobs" "$@"
}

build() { # preset
  cmake --preset "$1" >/dev/null
  cmake --build --preset "$1" -j"$jobs" >/dev/null
}

if [ "${1:-}" != "--quick" ]; then
  tools/run-fuzzers.sh 60
  build asan
  run_suite asan
fi

build dev
if [ "${1:-}" = "--quick" ]; then
  run_suite dev-quick
else
  run_suite dev
fi
