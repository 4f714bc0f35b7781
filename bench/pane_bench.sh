#!/usr/bin/env bash
# The panes with 100,000 items, offscreen, in one run: a listing of 100,000 entries received from a private
# vsftpd on 127.0.0.1 through the engine, parsed and shown in the remote pane; a local directory of 100,000
# entries shown in the local pane; re-sorting, scrolling and switching the view style; a 300 MiB file in
# the text viewer. curl lists the same directory for comparison.
#
#   bench/pane_bench.sh
#
# Environment (all optional):
#   LUMO_BENCH_BUILD    build directory (default build/bench)
#   LUMO_BENCH_ENTRIES  entries of the listed and the local directory (default 100000)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

tools/install-deps.sh --bench

build=${LUMO_BENCH_BUILD:-build/bench}
entries=${LUMO_BENCH_ENTRIES:-100000}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target pane-bench -j"$(nproc)" >/dev/null
bench=$repo/$build/bench/pane-bench

work=$(mktemp -d "${TMPDIR:-/tmp}/lumo-pane-bench-XXXXXX")
server_pid=
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

root=$work/root
mkdir -p "$root/many" "$work/empty"
chmod 0555 "$work/empty"
token=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
# shellcheck source=bench/vsftpd_server.sh
. bench/vsftpd_server.sh

echo "Creating a directory of $entries entries on the server ..."
/usr/bin/python3 - "$root/many" "$entries" <<'PY'
import os, sys
many, entries = sys.argv[1], int(sys.argv[2])
for i in range(entries):
    if i % 10 == 0:
        os.mkdir(os.path.join(many, "Dir%06d" % i))
    else:
        open(os.path.join(many, "entry%06d.txt" % i), "w").close()
PY
start_vsftpd

TIMEFORMAT='%3R'
curl_seconds=$({ time curl -sS --ftp-port 127.0.0.1 -u "anonymous:$token" \
  "ftp://127.0.0.1:$server_port/many/" >"$work/curl.txt"; } 2>&1)
if [ "$(wc -l <"$work/curl.txt")" -lt "$entries" ]; then
  echo "curl listed fewer than $entries lines" >&2
  exit 1
fi

echo
"$bench" --entries "$entries" --ftp "$server_port" "$token" many | tee "$work/ours.txt"
ours_ms=$(awk '/^  total/ { print $2; exit }' "$work/ours.txt")
echo
echo "curl, the same listing (login, LIST, quit; nothing parsed or shown): ${curl_seconds} s"
awk -v c="$curl_seconds" -v o="$ours_ms" 'BEGIN {
  printf "ratio curl / ours (received, parsed and shown): %.2f (above 1: we are faster)\n", (o > 0 ? c * 1000 / o : 0) }'
