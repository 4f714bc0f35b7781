#!/usr/bin/env bash
# Builds everything and runs the whole test suite through CTest:
#   1. the fuzzers, a short run each (tools/run-fuzzers.sh),
#   2. the suite on the AddressSanitizer/UndefinedBehaviorSanitizer build (the slow large-file test left out),
#   3. the suite on the normal build.
# The password store tests talk to a real Secret Service, so each suite runs in a
# private D-Bus session with its own unlocked keyring.
#   tools/test.sh            all of the above
#   tools/test.sh --quick    the normal build only, without the slow tests
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=$(nproc)

run_suite() { # build-dir ctest-arguments...
  local build=$1
  shift
  dbus-run-session -- tools/with-test-keyring.sh ctest --test-dir "$build" --output-on-failure -j"$jobs" "$@"
}

if [ "${1:-}" != "--quick" ]; then
  tools/run-fuzzers.sh 60
  cmake -S . -B build/test-asan -DCMAKE_BUILD_TYPE=Debug -DLUMO_SANITIZE=ON >/dev/null
  cmake --build build/test-asan -j"$jobs" >/dev/null
  run_suite build/test-asan -LE slow
fi

cmake -S . -B build/test -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build build/test -j"$jobs" >/dev/null
if [ "${1:-}" = "--quick" ]; then
  run_suite build/test -LE slow
else
  run_suite build/test
fi
