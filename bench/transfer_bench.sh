#!/usr/bin/env bash
# Transfer and listing benchmark of lumoftp-cli against curl and lftp, all in active mode, then all in
# passive mode, in one run against a private vsftpd on 127.0.0.1.
#
#   bench/transfer_bench.sh
#
# Environment (all optional):
#   LUMO_BENCH_BUILD    build directory for lumoftp-cli (default build/bench)
#   LUMO_BENCH_MIB      size of the transfer file in MiB (default 1024)
#   LUMO_BENCH_ENTRIES  entries of the listed directory (default 100000)
#
# Each figure is the wall-clock time of the whole command (login and quit included) and its CPU time
# (user + system), taken with bash's `time`. The file is pseudo-random (a fixed seed, so every run moves
# the same bytes), created once in the temporary directory and read and written on the same local disk
# by every client. Every download and upload is compared with the original before its figure counts.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD

tools/install-deps.sh --bench

build=${LUMO_BENCH_BUILD:-build/bench}
mib=${LUMO_BENCH_MIB:-1024}
entries=${LUMO_BENCH_ENTRIES:-100000}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target lumoftp-cli -j"$(nproc)" >/dev/null
cli=$repo/$build/tools/lumoftp-cli

work=$(mktemp -d "${TMPDIR:-/tmp}/lumo-bench-XXXXXX")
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
mkdir -p "$root/many" "$work/empty" "$work/local"
chmod 0555 "$work/empty"
token=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
# shellcheck source=bench/vsftpd_server.sh
. bench/vsftpd_server.sh

# --- the data ------------------------------------------------------------------------------------------
echo "Creating a ${mib} MiB pseudo-random file and a directory of $entries entries in $work ..."
/usr/bin/python3 - "$root/big.bin" "$mib" "$root/many" "$entries" <<'EOF'
import os, random, sys
path, mib, many, entries = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
generator = random.Random(20240601)
with open(path, "wb") as out:
    for _ in range(mib):
        out.write(generator.randbytes(1 << 20))
for i in range(entries):
    open(os.path.join(many, "entry%06d.txt" % i), "w").close()
EOF
bytes=$((mib * 1024 * 1024))

start_vsftpd
url=ftp://anonymous@127.0.0.1:$server_port
export LUMOFTP_PASSWORD=$token
lftp_open="set ftp:passive-mode off; set ftp:ssl-allow no; set net:max-retries 1; set xfer:clobber on;
open -u anonymous,$token -p $server_port 127.0.0.1"
curl_args=(-sS --ftp-port 127.0.0.1 -u "anonymous:$token")
# Passive: what curl does unless told otherwise (EPSV, then PASV), and lftp with passive mode on.
lftp_open_passive="set ftp:passive-mode on; set ftp:ssl-allow no; set net:max-retries 1; set xfer:clobber on;
open -u anonymous,$token -p $server_port 127.0.0.1"
curl_passive_args=(-sS -u "anonymous:$token")

# --- measuring -----------------------------------------------------------------------------------------
declare -A wall cpu
measure() { # key command...
  local key=$1 timing
  shift
  local TIMEFORMAT='%3R %3U %3S'
  if ! { time "$@" >"$work/out.txt" 2>"$work/err.txt"; } 2>"$work/time.txt"; then
    echo "$key failed: $*" >&2
    cat "$work/err.txt" >&2
    exit 1
  fi
  timing=$(tail -n 1 "$work/time.txt")
  wall[$key]=$(awk '{print $1}' <<<"$timing")
  cpu[$key]=$(awk '{printf "%.3f", $2 + $3}' <<<"$timing")
}

same_file() { # copy
  if ! cmp -s "$root/big.bin" "$1"; then
    echo "$1 differs from the original" >&2
    exit 1
  fi
  rm -f "$1"
}

download() { # key command...
  local key=$1
  shift
  rm -f "$work/local/down.bin"
  measure "$key" "$@"
  same_file "$work/local/down.bin"
}

upload() { # key remote-name command...
  local key=$1 name=$2
  shift 2
  measure "$key" "$@"
  same_file "$root/$name"
}

echo "Downloads ..."
download get_ours "$cli" --active get "$url/big.bin" "$work/local/down.bin"
ours_reported=$(tail -n 1 "$work/out.txt")
download get_curl curl "${curl_args[@]}" -o "$work/local/down.bin" "$url/big.bin"
download get_lftp lftp -c "$lftp_open; get big.bin -o $work/local/down.bin"

echo "Uploads ..."
upload put_ours up-ours.bin "$cli" --active put "$root/big.bin" "$url/up-ours.bin"
ours_reported_put=$(tail -n 1 "$work/out.txt")
upload put_curl up-curl.bin curl "${curl_args[@]}" -T "$root/big.bin" "$url/up-curl.bin"
upload put_lftp up-lftp.bin lftp -c "$lftp_open; put $root/big.bin -o up-lftp.bin"

echo "Listings ..."
listed() { # the least number of lines a listing of the directory must show
  local lines
  lines=$(wc -l <"$work/out.txt")
  if [ "$lines" -lt "$entries" ]; then
    echo "$1 listed $lines lines, fewer than $entries" >&2
    exit 1
  fi
}
measure ls_ours "$cli" --active ls "$url/many/"
listed lumoftp-cli
measure ls_curl curl "${curl_args[@]}" "$url/many/"
listed curl
measure ls_lftp lftp -c "$lftp_open; ls many"
listed lftp

echo "Passive mode: downloads, uploads, listings ..."
download pget_ours "$cli" --passive get "$url/big.bin" "$work/local/down.bin"
ours_reported_passive=$(tail -n 1 "$work/out.txt")
download pget_curl curl "${curl_passive_args[@]}" -o "$work/local/down.bin" "$url/big.bin"
download pget_lftp lftp -c "$lftp_open_passive; get big.bin -o $work/local/down.bin"
upload pput_ours up-ours.bin "$cli" --passive put "$root/big.bin" "$url/up-ours.bin"
ours_reported_put_passive=$(tail -n 1 "$work/out.txt")
upload pput_curl up-curl.bin curl "${curl_passive_args[@]}" -T "$root/big.bin" "$url/up-curl.bin"
upload pput_lftp up-lftp.bin lftp -c "$lftp_open_passive; put $root/big.bin -o up-lftp.bin"
measure pls_ours "$cli" --passive ls "$url/many/"
listed lumoftp-cli
measure pls_curl curl "${curl_passive_args[@]}" "$url/many/"
listed curl
measure pls_lftp lftp -c "$lftp_open_passive; ls many"
listed lftp

# --- the report ----------------------------------------------------------------------------------------
rate() { awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.1f", (s > 0 ? b / s / 1e6 : 0) }'; }
ratio() { awk -v peer="$1" -v ours="$2" 'BEGIN { printf "%.2f", (ours > 0 ? peer / ours : 0) }'; }
per_gib() { awk -v c="$1" -v b="$bytes" 'BEGIN { printf "%.2f", c / (b / 1073741824) }'; }

echo
echo "vsftpd on 127.0.0.1, active mode; file of $bytes bytes (pseudo-random); $entries entries listed."
echo "ratio = peer's time / our time (above 1: we are faster). MB = 10^6 bytes."
printf '\n%-10s %-12s %9s %9s %11s %12s\n' operation client seconds MB/s "our ratio" "CPU s/GiB"
for op in get put; do
  for client in ours curl lftp; do
    key=${op}_$client
    shown_ratio=-
    [ "$client" != ours ] && shown_ratio=$(ratio "${wall[$key]}" "${wall[${op}_ours]}")
    printf '%-10s %-12s %9s %9s %11s %12s\n' "$([ "$op" = get ] && echo download || echo upload)" \
      "$([ "$client" = ours ] && echo lumoftp-cli || echo "$client")" "${wall[$key]}" \
      "$(rate "${wall[$key]}")" "$shown_ratio" "$(per_gib "${cpu[$key]}")"
  done
done
for client in ours curl lftp; do
  key=ls_$client
  shown_ratio=-
  [ "$client" != ours ] && shown_ratio=$(ratio "${wall[$key]}" "${wall[ls_ours]}")
  printf '%-10s %-12s %9s %9s %11s %12s\n' listing \
    "$([ "$client" = ours ] && echo lumoftp-cli || echo "$client")" "${wall[$key]}" - "$shown_ratio" \
    "(${cpu[$key]} s)"
done
echo
echo "Passive mode, the same work: curl's default (EPSV), lftp with ftp:passive-mode on."
printf '\n%-10s %-12s %9s %9s %11s %12s\n' operation client seconds MB/s "our ratio" "CPU s/GiB"
for op in pget pput; do
  for client in ours curl lftp; do
    key=${op}_$client
    shown_ratio=-
    [ "$client" != ours ] && shown_ratio=$(ratio "${wall[$key]}" "${wall[${op}_ours]}")
    printf '%-10s %-12s %9s %9s %11s %12s\n' "$([ "$op" = pget ] && echo download || echo upload)" \
      "$([ "$client" = ours ] && echo lumoftp-cli || echo "$client")" "${wall[$key]}" \
      "$(rate "${wall[$key]}")" "$shown_ratio" "$(per_gib "${cpu[$key]}")"
  done
done
for client in ours curl lftp; do
  key=pls_$client
  shown_ratio=-
  [ "$client" != ours ] && shown_ratio=$(ratio "${wall[$key]}" "${wall[pls_ours]}")
  printf '%-10s %-12s %9s %9s %11s %12s\n' listing \
    "$([ "$client" = ours ] && echo lumoftp-cli || echo "$client")" "${wall[$key]}" - "$shown_ratio" \
    "(${cpu[$key]} s)"
done
echo
echo "lumoftp-cli's own figures for the transfer alone (request to completion):"
echo "  active:  download $ours_reported, upload $ours_reported_put"
echo "  passive: download $ours_reported_passive, upload $ours_reported_put_passive"
