#!/usr/bin/env bash
# Machine-readable listings and checksums, in one run: the driver lists a directory of 100,000 entries with
# MLSD and with LIST (--list-only), and downloads a 1 GiB file with --verify (SHA-256, computed while the
# bytes move, then XSHA256 on the server) and without, against a private pyftpdlib on 127.0.0.1 that offers
# MLSD and XSHA256 (bench/checksum_ftpd.py). curl asks XSHA256 alone, for the server's share of --verify.
# Interleaved rounds, medians, the ratios printed.
#
#   bench/exact_bench.sh
#
# Environment (all optional):
#   LUMO_BENCH_BUILD    build directory (default build/bench)
#   LUMO_BENCH_ENTRIES  entries of the listed directory (default 100000)
#   LUMO_BENCH_MIB      size of the downloaded file in MiB (default 1024)
#   LUMO_BENCH_ROUNDS   rounds (default 7)
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

tools/install-deps.sh

build=${LUMO_BENCH_BUILD:-build/bench}
entries=${LUMO_BENCH_ENTRIES:-100000}
mib=${LUMO_BENCH_MIB:-1024}
rounds=${LUMO_BENCH_ROUNDS:-7}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target lumoftp-cli -j"$(nproc)" >/dev/null
cli=$repo/$build/tools/lumoftp-cli

work=$(mktemp -d "${TMPDIR:-/tmp}/lumo-exact-bench-XXXXXX")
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
mkdir -p "$root/many" "$root/empty" "$work/local"
echo "Creating a directory of $entries entries and a file of $mib MiB on the server ..."
/usr/bin/python3 - "$root/many" "$entries" <<'PY'
import os, sys
many, entries = sys.argv[1], int(sys.argv[2])
for i in range(entries):
    if i % 10 == 0:
        os.mkdir(os.path.join(many, "Dir%06d" % i))
    else:
        open(os.path.join(many, "entry%06d.txt" % i), "w").close()
PY
/usr/bin/python3 - "$root/big.bin" "$mib" <<'PY'
import random, sys
rng = random.Random(22)
with open(sys.argv[1], "wb") as out:
    for _ in range(int(sys.argv[2])):
        out.write(rng.randbytes(1 << 20))
PY
expected_sum=$(sha256sum "$root/big.bin" | cut -d' ' -f1)

/usr/bin/python3 bench/checksum_ftpd.py --root "$root" >"$work/port" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 100); do
  grep -q '^PORT ' "$work/port" 2>/dev/null && break
  sleep 0.1
done
port=$(awk '/^PORT /{print $2}' "$work/port")
[ -n "$port" ] || { echo "the server did not start" >&2; cat "$work/server.log" >&2; exit 1; }
url=ftp://anonymous:bench@127.0.0.1:$port

TIMEFORMAT='%3R'
# One timed run of an operation; checks what it brought before its figure counts.
run() { # operation
  local seconds
  case $1 in
  mlsd | list)
    local extra=()
    [ "$1" = list ] && extra=(--list-only)
    seconds=$({ time "$cli" ls "${extra[@]}" "$url/many/" >"$work/listing" 2>"$work/err"; } 2>&1)
    local lines
    lines=$(wc -l <"$work/listing")
    [ "$lines" -eq "$entries" ] || { echo "$1 listed $lines entries, not $entries" >&2; exit 1; }
    if [ "$1" = mlsd ]; then
      grep -qE $'^f\tentry000001.txt\t0\t[0-9]{4}-[0-9]{2}-[0-9]{2} [0-9]{2}:[0-9]{2}$' "$work/listing" ||
        { echo "MLSD listing without full times" >&2; exit 1; }
    fi
    ;;
  verify | plain)
    local extra=()
    [ "$1" = verify ] && extra=(--verify)
    rm -f "$work/local/big.bin"
    seconds=$({ time "$cli" get "${extra[@]}" "$url/big.bin" "$work/local/big.bin" >/dev/null 2>"$work/err"; } 2>&1)
    [ "$(sha256sum "$work/local/big.bin" | cut -d' ' -f1)" = "$expected_sum" ] ||
      { echo "$1 download differs" >&2; exit 1; }
    if [ "$1" = verify ] && [ -s "$work/err" ]; then
      echo "--verify warned: $(cat "$work/err")" >&2
      exit 1
    fi
    ;;
  hash)
    seconds=$({ time curl -sS -Q "XSHA256 big.bin" "$url/empty/" >/dev/null 2>"$work/err"; } 2>&1)
    ;;
  esac
  echo "$seconds"
}

median() { sort -n | awk '{v[NR]=$1} END {print (NR % 2) ? v[(NR+1)/2] : (v[NR/2]+v[NR/2+1])/2}'; }

operations=(mlsd list verify plain hash)
echo "Load average before the rounds: $(cut -d' ' -f1-3 /proc/loadavg); $(nproc) processors."
for round in $(seq "$rounds"); do
  line="round $round:"
  # The order turns from round to round, so what else the machine does falls on all alike.
  for k in 0 1 2 3 4; do
    op=${operations[$(((k + round) % 5))]}
    seconds=$(run "$op")
    echo "$seconds" >>"$work/$op.times"
    line+=" $op $seconds"
  done
  echo "$line"
done
echo "Load average after the rounds: $(cut -d' ' -f1-3 /proc/loadavg)."

for op in "${operations[@]}"; do
  declare "med_$op=$(median <"$work/$op.times")"
done
echo
echo "pyftpdlib on 127.0.0.1; $entries entries listed; file of $mib MiB. Medians of $rounds rounds, wall seconds"
echo "of the whole command (login and quit included)."
printf '%-36s %8s\n' "ls with MLSD" "$med_mlsd" "ls with LIST (--list-only)" "$med_list" \
  "get --verify (SHA-256, XSHA256)" "$med_verify" "get" "$med_plain" "curl: XSHA256 alone (the server)" "$med_hash"
awk -v m="$med_mlsd" -v l="$med_list" -v v="$med_verify" -v p="$med_plain" -v h="$med_hash" 'BEGIN {
  printf "MLSD / LIST                     %.3f (target: at most 1.10) %s\n", m / l, (m / l <= 1.10) ? "met" : "NOT met"
  printf "verify / without                %.3f (target: at most 1.50) %s\n", v / p, (v / p <= 1.50) ? "met" : "NOT met"
  printf "verify less the server XSHA256 / without  %.3f (the client share)\n", (v - h) / p
}'
