#!/usr/bin/env bash
# Builds everything and runs the whole test suite through CTest.
#   tools/test.sh           the normal build
#   tools/test.sh --asan    the AddressSanitizer/UndefinedBehaviorSanitizer build
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh

build=build/test
options=(-DCMAKE_BUILD_TYPE=RelWithDebInfo)
if [ "${1:-}" = "--asan" ]; then
  build=build/test-asan
  options=(-DCMAKE_BUILD_TYPE=Debug -DLUMO_SANITIZE=ON)
fi
cmake -S . -B "$build" "${options[@]}" >/dev/null
cmake --build "$build" -j"$(nproc)" >/dev/null

# The password store tests talk to a real Secret Service: run the suite in a
# private D-Bus session with its own unlocked keyring.
exec dbus-run-session -- tools/with-test-keyring.sh \
  ctest --test-dir "$build" --output-on-failure -j"$(nproc)"
