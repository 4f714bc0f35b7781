#!/usr/bin/env bash
# The SFTP engine and the driver (lumoftp-cli) against OpenSSH's sftp and curl: 1 GiB down and up on a private sshd on 127.0.0.1, in
# interleaved rounds. See bench/README.md.
set -euo pipefail
cd "$(dirname "$0")/.."
tools/install-deps.sh --bench
build=${LUMO_BENCH_BUILD:-build/bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target sftp_bench lumoftp-cli latency-relay -j"${LUMO_JOBS:-$(nproc)}" >/dev/null
"$build/bench/sftp_bench"
