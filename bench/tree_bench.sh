#!/usr/bin/env bash
# Transfer sets through the main window against lftp's mirror (a tree of 1,000 small files both ways; one
# of 300 through the latency relay, with transfer connections) and lumoftp-cli (a 1 GiB download), in one
# run, on a private vsftpd on 127.0.0.1. See bench/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --bench
build=${LUMO_BENCH_BUILD:-build/bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target tree_bench lumoftp-cli -j"$(nproc)" >/dev/null
QT_QPA_PLATFORM=offscreen "$build/bench/tree_bench" "$build/tools/lumoftp-cli"
