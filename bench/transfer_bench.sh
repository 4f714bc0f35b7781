#!/usr/bin/env bash
# Transfer and listing benchmark of lumoftp-cli against curl and lftp, all in active mode, then all in
# passive mode, in one run against a private vsftpd on 127.0.0.1; then the transfers over explicit TLS
# (ftpes://, curl --ssl-reqd, lftp with ftp:ssl-force) against the same vsftpd with TLS required.
#
#   bench/transfer_bench.sh
#
# Environment (all optional):
#   LUMO_BENCH_BUILD    build directory for lumoftp-cli (default build/bench)
#   LUMO_BENCH_MIB      size of the transfer file in MiB (default 1024)
#   LUMO_BENCH_ENTRIES  entries of the listed directory (default 100000)
#   LUMO_BENCH_PARTS    which tables to measure: "plain tls" (the default), "plain" or "tls"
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
parts=${LUMO_BENCH_PARTS:-plain tls}
cleanup() {
  stop_vsftpd
  rm -rf "$work"
}
trap cleanup EXIT

root=$work/root
mkdir -p "$root/many" "$work/empty" "$work/local"
chmod 0555 "$work/empty"
token=$(od -An -N12 -tx1 /dev/urandom | tr -d ' \n')
server_pid=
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

listed() { # the least number of lines a listing of the directory must show
  local lines
  lines=$(wc -l <"$work/out.txt")
  if [ "$lines" -lt "$entries" ]; then
    echo "$1 listed $lines lines, fewer than $entries" >&2
    exit 1
  fi
}

export LUMOFTP_PASSWORD=$token

if [[ " $parts " == *" plain "* ]]; then
  start_vsftpd
  url=ftp://anonymous@127.0.0.1:$server_port
  lftp_open="set ftp:passive-mode off; set ftp:ssl-allow no; set net:max-retries 1; set xfer:clobber on;
open -u anonymous,$token -p $server_port 127.0.0.1"
  curl_args=(-sS --ftp-port 127.0.0.1 -u "anonymous:$token")
  # Passive: what curl does unless told otherwise (EPSV, then PASV), and lftp with passive mode on.
  lftp_open_passive="set ftp:passive-mode on; set ftp:ssl-allow no; set net:max-retries 1; set xfer:clobber on;
open -u anonymous,$token -p $server_port 127.0.0.1"
  curl_passive_args=(-sS -u "anonymous:$token")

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
  stop_vsftpd
fi

if [[ " $parts " == *" tls "* ]]; then
  # A throw-away authority and a certificate for 127.0.0.1 signed by it, which every client is told to trust:
  # each checks the certificate and the address it names, as it would on a real server.
  echo "TLS: a throw-away authority and a certificate for 127.0.0.1 ..."
  tls=$work/tls
  mkdir -p "$tls"
  new_key=(req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2)
  openssl "${new_key[@]}" -keyout "$tls/ca.key" -out "$tls/ca.pem" -subj "/CN=Lumo Bench Authority" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  openssl "${new_key[@]}" -keyout "$tls/server.key" -out "$tls/server.pem" -subj "/CN=127.0.0.1" \
    -addext subjectAltName=IP:127.0.0.1 -addext basicConstraints=critical,CA:FALSE \
    -CA "$tls/ca.pem" -CAkey "$tls/ca.key" 2>/dev/null
  tls_cert=$tls/server.pem tls_key=$tls/server.key start_vsftpd
  tls_url=ftpes://anonymous@127.0.0.1:$server_port
  plain_url=ftp://anonymous@127.0.0.1:$server_port
  curl_tls_args=(-sS --ssl-reqd --cacert "$tls/ca.pem" -u "anonymous:$token")
  lftp_open_tls="set ftp:ssl-force true; set ftp:ssl-protect-data true; set ssl:ca-file $tls/ca.pem;
set ssl:verify-certificate yes; set ftp:passive-mode on; set net:max-retries 1; set xfer:clobber on;
open -u anonymous,$token -p $server_port 127.0.0.1"

  echo "TLS (passive): downloads and uploads ..."
  download tget_ours "$cli" --cafile "$tls/ca.pem" get "$tls_url/big.bin" "$work/local/down.bin"
  ours_reported_tls=$(tail -n 1 "$work/out.txt")
  download tget_curl curl "${curl_tls_args[@]}" -o "$work/local/down.bin" "$plain_url/big.bin"
  download tget_lftp lftp -c "$lftp_open_tls; get big.bin -o $work/local/down.bin"
  upload tput_ours up-ours.bin "$cli" --cafile "$tls/ca.pem" put "$root/big.bin" "$tls_url/up-ours.bin"
  ours_reported_put_tls=$(tail -n 1 "$work/out.txt")
  upload tput_curl up-curl.bin curl "${curl_tls_args[@]}" -T "$root/big.bin" "$plain_url/up-curl.bin"
  upload tput_lftp up-lftp.bin lftp -c "$lftp_open_tls; put $root/big.bin -o up-lftp.bin"
  stop_vsftpd
fi

# --- the report ----------------------------------------------------------------------------------------
rate() { awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.1f", (s > 0 ? b / s / 1e6 : 0) }'; }
ratio() { awk -v peer="$1" -v ours="$2" 'BEGIN { printf "%.2f", (ours > 0 ? peer / ours : 0) }'; }
per_gib() { awk -v c="$1" -v b="$bytes" 'BEGIN { printf "%.2f", c / (b / 1073741824) }'; }

table() { # prefix-of-get prefix-of-put [listing-prefix]
  printf '\n%-10s %-12s %9s %9s %11s %12s\n' operation client seconds MB/s "our ratio" "CPU s/GiB"
  local op key shown_ratio client
  for op in "$1" "$2"; do
    for client in ours curl lftp; do
      key=${op}_$client
      shown_ratio=-
      [ "$client" != ours ] && shown_ratio=$(ratio "${wall[$key]}" "${wall[${op}_ours]}")
      printf '%-10s %-12s %9s %9s %11s %12s\n' "$([ "$op" = "$1" ] && echo download || echo upload)" \
        "$([ "$client" = ours ] && echo lumoftp-cli || echo "$client")" "${wall[$key]}" \
        "$(rate "${wall[$key]}")" "$shown_ratio" "$(per_gib "${cpu[$key]}")"
    done
  done
  [ -n "${3:-}" ] || return 0
  for client in ours curl lftp; do
    key=${3}_$client
    shown_ratio=-
    [ "$client" != ours ] && shown_ratio=$(ratio "${wall[$key]}" "${wall[${3}_ours]}")
    printf '%-10s %-12s %9s %9s %11s %12s\n' listing \
      "$([ "$client" = ours ] && echo lumoftp-cli || echo "$client")" "${wall[$key]}" - "$shown_ratio" \
      "(${cpu[$key]} s)"
  done
}

echo
echo "vsftpd on 127.0.0.1; file of $bytes bytes (pseudo-random); $entries entries listed."
echo "ratio = peer's time / our time (above 1: we are faster). MB = 10^6 bytes."
if [[ " $parts " == *" plain "* ]]; then
  echo
  echo "Active mode."
  table get put ls
  echo
  echo "Passive mode, the same work: curl's default (EPSV), lftp with ftp:passive-mode on."
  table pget pput pls
fi
if [[ " $parts " == *" tls "* ]]; then
  echo
  echo "Explicit TLS, passive, vsftpd with TLS required and session reuse: lumoftp-cli ftpes:// --cafile,"
  echo "curl --ssl-reqd --cacert, lftp with ftp:ssl-force and ssl:ca-file; every certificate checked."
  table tget tput
fi
echo
echo "lumoftp-cli's own figures for the transfer alone (request to completion):"
if [[ " $parts " == *" plain "* ]]; then
  echo "  active:  download $ours_reported, upload $ours_reported_put"
  echo "  passive: download $ours_reported_passive, upload $ours_reported_put_passive"
fi
if [[ " $parts " == *" tls "* ]]; then
  echo "  TLS:     download $ours_reported_tls, upload $ours_reported_put_tls"
fi
