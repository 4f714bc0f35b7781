#!/usr/bin/env bash
# The main window against lumoftp-cli on the same work, in one run, on a private vsftpd on 127.0.0.1:
# a listing of 100,000 entries and a 1 GiB download with the progress window open. See bench/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh
build=${LUMO_BENCH_BUILD:-build/bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target window_bench lumoftp-cli -j"$(nproc)" >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/window_bench" "$build/tools/lumoftp-cli"
