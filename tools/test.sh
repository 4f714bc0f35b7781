#!/usr/bin/env bash
# Builds everything and runs every check and the whole test suite through CTest, with the presets of
# CMakePresets.json (an IDE that opens the project builds the same trees):
#   1. the format of every C++ file (tools/check-format.sh),
#   2. the build with every warning an error (preset ci), then the suite on that build (the layer check among
#      its tests) with clang-tidy beside it over the sources the work changed (tools/tidy.sh),
#   3. the fuzzers, a short run each (tools/run-fuzzers.sh, preset fuzz),
#   4. the suite on the AddressSanitizer/UndefinedBehaviorSanitizer build (preset asan; the slow large-file
#      test left out).
# The password store tests talk to a real Secret Service, so each suite runs in a
# private D-Bus session with its own unlocked keyring.
#   tools/test.sh            all of the above
#   tools/test.sh --quick    the format, and the ci build with its suite without the slow tests (test preset
#                            ci-quick)
#   tools/test.sh --tsan     the tests whose fixtures run threads, under ThreadSanitizer (preset tsan)
# LUMO_JOBS sets the number of parallel build and test jobs (default: the number of processors).
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
jobs=${LUMO_JOBS:-$(nproc)} # parallel build and test jobs
mode=${1:-}

run_suite() { # test-preset ctest-arguments...
  local preset=$1
  shift
  dbus-run-session -- tools/with-test-keyring.sh ctest --preset "$preset" -j"$jobs" "$@"
}

# Everything the build says but its progress lines: the compiler's warnings and errors stay in sight.
build() { # preset
  cmake --preset "$1" >/dev/null
  echo "Building preset $1"
  cmake --build --preset "$1" -j"$jobs" 2>&1 |
    sed -E -e '/^\[ *[0-9]+(%|\/[0-9]+)\] /d' -e '/^Consolidate compiler generated dependencies/d'
}

if [ "$mode" = "--tsan" ]; then
  build tsan
  run_suite tsan
  exit 0
fi

tools/check-format.sh
build ci
if [ "$mode" = "--quick" ]; then
  run_suite ci-quick
  exit 0
fi
# clang-tidy runs beside the suite, at the lowest priority: the suite mostly waits on servers and sockets,
# and its tests get the processors first. Its findings are printed when both are done.
tidy_log=$(mktemp)
nice -n 19 tools/tidy.sh >"$tidy_log" 2>&1 &
tidy_pid=$!
trap 'kill "$tidy_pid" 2>/dev/null || true; rm -f "$tidy_log"' EXIT
suite_status=0
run_suite ci || suite_status=$?
tidy_status=0
wait "$tidy_pid" || tidy_status=$?
cat "$tidy_log"
[ "$suite_status" -eq 0 ] && [ "$tidy_status" -eq 0 ] || exit 1

tools/run-fuzzers.sh 60
build asan
run_suite asan
