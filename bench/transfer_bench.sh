#!/usr/bin/env bash
# Transfer and listing benchmark of lumoftp-cli against curl and lftp, all in active mode and all in
# passive mode, in one run against a private vsftpd on 127.0.0.1; and the transfers over explicit TLS
# (ftpes://, curl --ssl-reqd, lftp with ftp:ssl-force) against a second vsftpd beside it with TLS required.
#
#   bench/transfer_bench.sh
#
# Environment (all optional):
#   LUMO_BENCH_BUILD    build directory for lumoftp-cli (default build/bench)
#   LUMO_BENCH_MIB      size of the transfer file in MiB (default 1024)
#   LUMO_BENCH_ENTRIES  entries of the listed directory (default 100000)
#   LUMO_BENCH_ROUNDS   timed rounds (default 9); every figure is the median of the rounds
#   LUMO_BENCH_PARTS    what to measure: "plain" (active and passive), "tls", or both (the default)
#
# Each round runs every operation in every mode with every client, the clients in an order that turns
# from round to round, so a disturbance from outside falls on all of them alike. Each figure is the wall-clock time of
# the whole command (login and quit included) and its user and system CPU time, taken with bash's
# `time`. After the timed rounds, each transfer runs once more under `strace -c -f` for its count of
# system calls (not timed: strace slows every call). The file is pseudo-random (a fixed seed, so every
# run moves the same bytes), created once in the temporary directory and read and written on the same
# local disk by every client. Every download and upload is compared with the original before its figure
# counts.
set -euo pipefail
cd "$(dirname "$0")/.."
repo=$PWD
parts=${LUMO_BENCH_PARTS:-both}
case $parts in
plain | tls) ;;
both | "plain tls" | "tls plain") parts=both ;;
*)
  echo "LUMO_BENCH_PARTS is plain, tls or both, not \"$parts\"" >&2
  exit 1
  ;;
esac
measures() { [ "$parts" = both ] || [ "$parts" = "$1" ]; }

tools/install-deps.sh --bench

build=${LUMO_BENCH_BUILD:-build/bench}
mib=${LUMO_BENCH_MIB:-1024}
entries=${LUMO_BENCH_ENTRIES:-100000}
rounds=${LUMO_BENCH_ROUNDS:-9}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
cmake --build "$build" --target lumoftp-cli -j"$(nproc)" >/dev/null
cli=$repo/$build/tools/lumoftp-cli

work=$(mktemp -d "${TMPDIR:-/tmp}/lumo-bench-XXXXXX")
server_pid=
server_pids=()
cleanup() {
  local pid
  for pid in "${server_pids[@]}" $server_pid; do
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
  done
  rm -rf "$work"
}
trap cleanup EXIT

root=$work/root
mkdir -p "$root/many" "$work/empty" "$work/local" "$work/figures"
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

# --- the servers ---------------------------------------------------------------------------------------
# Both run side by side for the whole run, so the operations of both interleave in every round.
export LUMOFTP_PASSWORD=$token
lftp_settings="set net:max-retries 1; set xfer:clobber on"
if measures plain; then
  start_vsftpd
  server_pids+=("$server_pid")
  url=ftp://anonymous@127.0.0.1:$server_port
  lftp_login="open -u anonymous,$token -p $server_port 127.0.0.1"
fi
if measures tls; then
  # A throw-away authority and a certificate for 127.0.0.1 signed by it, which every client is told to trust:
  # each checks the certificate and the address it names, as it would on a real server.
  echo "A throw-away authority and a certificate for 127.0.0.1 for the TLS server ..."
  tls=$work/tls
  mkdir -p "$tls"
  new_key=(req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 2)
  openssl "${new_key[@]}" -keyout "$tls/ca.key" -out "$tls/ca.pem" -subj "/CN=Lumo Bench Authority" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
  openssl "${new_key[@]}" -keyout "$tls/server.key" -out "$tls/server.pem" -subj "/CN=127.0.0.1" \
    -addext subjectAltName=IP:127.0.0.1 -addext basicConstraints=critical,CA:FALSE \
    -CA "$tls/ca.pem" -CAkey "$tls/ca.key" 2>/dev/null
  tls_cert=$tls/server.pem tls_key=$tls/server.key start_vsftpd
  server_pids+=("$server_pid")
  tls_port=$server_port
  tls_url=ftpes://anonymous@127.0.0.1:$tls_port
  tls_curl_url=ftp://anonymous@127.0.0.1:$tls_port
  lftp_tls="set ftp:ssl-force true; set ftp:ssl-protect-data true; set ssl:verify-certificate yes;
set ssl:check-hostname yes"
  lftp_tls_login="open -u anonymous,$token -p $tls_port 127.0.0.1"
fi

# --- the clients ---------------------------------------------------------------------------------------
clients=(ours curl lftp)
client_name() { [ "$1" = ours ] && echo lumoftp-cli || echo "$1"; }
# An operation is get, put or ls in active mode, pasv-get, pasv-put or pasv-ls in passive mode, tls-get
# or tls-put over explicit TLS in passive mode. The transfers also run under strace.
operations=() transfers=()
if measures plain; then
  operations+=(get put ls pasv-get pasv-put pasv-ls)
  transfers+=(get put pasv-get pasv-put)
fi
if measures tls; then
  operations+=(tls-get tls-put)
  transfers+=(tls-get tls-put)
fi
operation_name() {
  case ${1#*-} in
  get) echo download ;;
  put) echo upload ;;
  ls) echo listing ;;
  esac
}
mode_name() {
  case $1 in
  pasv-*) echo passive ;;
  tls-*) echo TLS ;;
  *) echo active ;;
  esac
}

# The command of one client for one operation, into the array `command`: get brings big.bin into
# $work/local/down.bin, put sends it as up-CLIENT.bin, ls lists the directory "many". Active mode:
# curl --ftp-port (-P), lftp with ftp:passive-mode off. Passive mode: what curl does unless told
# otherwise (EPSV, then PASV), lftp with ftp:passive-mode on. TLS, in passive mode, against the TLS
# server, every client given the authority's certificate: lumoftp-cli ftpes:// --cafile, curl --ssl-reqd
# --cacert, lftp with ftp:ssl-force, ftp:ssl-protect-data and ssl:ca-file; a third argument "none"
# leaves the authority out (see refused_without_authority).
set_command() { # operation client [none]
  local ours=("$cli") curl_run=(curl -sS -u "anonymous:$token") lftp_open ours_url=${url:-} curl_url=${url:-}
  case $(mode_name "$1") in
  active)
    ours+=(--active) curl_run+=(--ftp-port 127.0.0.1)
    lftp_open="set ftp:passive-mode off; set ftp:ssl-allow no; $lftp_settings; $lftp_login"
    ;;
  passive)
    ours+=(--passive)
    lftp_open="set ftp:passive-mode on; set ftp:ssl-allow no; $lftp_settings; $lftp_login"
    ;;
  TLS)
    ours+=(--passive) curl_run+=(--ssl-reqd) ours_url=$tls_url curl_url=$tls_curl_url
    lftp_open="set ftp:passive-mode on; $lftp_tls; $lftp_settings"
    if [ "${3:-}" != none ]; then
      ours+=(--cafile "$tls/ca.pem") curl_run+=(--cacert "$tls/ca.pem")
      lftp_open+="; set ssl:ca-file $tls/ca.pem"
    fi
    lftp_open+="; $lftp_tls_login"
    ;;
  esac
  case ${1#*-}/$2 in
  get/ours) command=("${ours[@]}" get "$ours_url/big.bin" "$work/local/down.bin") ;;
  get/curl) command=("${curl_run[@]}" -o "$work/local/down.bin" "$curl_url/big.bin") ;;
  get/lftp) command=(lftp -c "$lftp_open; get big.bin -o $work/local/down.bin") ;;
  put/ours) command=("${ours[@]}" put "$root/big.bin" "$ours_url/up-ours.bin") ;;
  put/curl) command=("${curl_run[@]}" -T "$root/big.bin" "$curl_url/up-curl.bin") ;;
  put/lftp) command=(lftp -c "$lftp_open; put $root/big.bin -o up-lftp.bin") ;;
  ls/ours) command=("${ours[@]}" ls "$url/many/") ;;
  ls/curl) command=("${curl_run[@]}" "$url/many/") ;;
  ls/lftp) command=(lftp -c "$lftp_open; ls many") ;;
  *)
    echo "no command for $1 with $2" >&2
    exit 1
    ;;
  esac
}

same_file() { # copy
  if ! cmp -s "$root/big.bin" "$1"; then
    echo "$1 differs from the original" >&2
    exit 1
  fi
  rm -f "$1"
}

# What the operation left must be right: the whole file, or every entry listed.
check_result() { # operation client
  case ${1#*-} in
  get) same_file "$work/local/down.bin" ;;
  put) same_file "$root/up-$2.bin" ;;
  ls)
    local lines
    lines=$(wc -l <"$work/out.txt")
    if [ "$lines" -lt "$entries" ]; then
      echo "$(client_name "$2") listed $lines lines, fewer than $entries" >&2
      exit 1
    fi
    ;;
  esac
}

run_failed() {
  echo "failed: ${command[*]}" >&2
  cat "$work/err.txt" >&2
  exit 1
}

# One timed run; appends "wall user system" to figures/OPERATION_CLIENT.
measure() { # operation client
  set_command "$1" "$2"
  rm -f "$work/local/down.bin"
  local TIMEFORMAT='%3R %3U %3S'
  if ! { time "${command[@]}" >"$work/out.txt" 2>"$work/err.txt"; } 2>"$work/time.txt"; then
    run_failed
  fi
  tail -n 1 "$work/time.txt" >>"$work/figures/$1_$2"
  # lumoftp-cli's last line gives its own figures for the transfer alone: bytes=N ms=M.
  if [ "$2" = ours ] && [ "$(operation_name "$1")" != listing ]; then
    tail -n 1 "$work/out.txt" | sed -n 's/.*ms=\([0-9]*\).*/\1/p' >>"$work/figures/$1_ours_ms"
  fi
  check_result "$1" "$2"
}

# One run under strace; appends its summary's lines "syscall calls" (and "total calls") to
# figures/OPERATION_CLIENT_calls.
count_calls() { # operation client
  set_command "$1" "$2"
  rm -f "$work/local/down.bin"
  strace -c -f -o "$work/strace.txt" "${command[@]}" >"$work/out.txt" 2>"$work/err.txt" || run_failed
  # Rows: % time, seconds, usecs/call, calls, [errors,] syscall; the last row is the total.
  awk '$1 ~ /^[0-9.]+$/ && NF >= 5 { print $NF, $4 }' "$work/strace.txt" >"$work/figures/$1_$2_calls"
  check_result "$1" "$2"
}

median() { # file [column]
  awk -v c="${2:-1}" '{ print $c }' "$1" | sort -g |
    awk '{ v[NR] = $1 } END { if (NR % 2) print v[(NR + 1) / 2]; else printf "%.3f\n", (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}

# Without the authority's certificate each client must refuse the TLS server (before any figure counts), so
# the figures are those of clients that check what the server shows.
refused_without_authority() {
  local client
  for client in "${clients[@]}"; do
    set_command tls-get "$client" none
    rm -f "$work/local/down.bin"
    if timeout 60 "${command[@]}" >"$work/out.txt" 2>"$work/err.txt"; then
      echo "$(client_name "$client") accepted the TLS server's certificate without its authority" >&2
      exit 1
    fi
  done
  rm -f "$work/local/down.bin"
}
if measures tls; then
  echo "Each client refuses the TLS server without the authority's certificate ..."
  refused_without_authority
fi

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
echo "Load average (1, 5, 15 min) before: $load_before; $(nproc) processors."
for round in $(seq "$rounds"); do
  echo "Round $round of $rounds ..."
  for op in "${operations[@]}"; do
    for i in 0 1 2; do
      measure "$op" "${clients[$(((round + i) % 3))]}"
    done
  done
done
load_after=$(cut -d' ' -f1-3 /proc/loadavg)
echo "System calls (one run each under strace -c -f) ..."
for op in "${transfers[@]}"; do
  for client in "${clients[@]}"; do
    count_calls "$op" "$client"
  done
done

# --- the report ----------------------------------------------------------------------------------------
gib=$(awk -v b="$bytes" 'BEGIN { print b / 1073741824 }')
rate() { awk -v b="$bytes" -v s="$1" 'BEGIN { printf "%.0f", (s > 0 ? b / s / 1e6 : 0) }'; }
ratio() { awk -v peer="$1" -v ours="$2" 'BEGIN { printf "%.2f", (ours > 0 ? peer / ours : 0) }'; }
per_gib() { awk -v v="$1" -v g="$gib" 'BEGIN { printf "%.2f", v / g }'; }
calls_of() { # operation client syscall
  awk -v s="$3" '$1 == s { n = $2 } END { print n + 0 }' "$work/figures/$1_$2_calls"
}
calls_per_gib() { awk -v v="$1" -v g="$gib" 'BEGIN { printf "%.0f", v / g }'; }
declare -A wall user sys
for op in "${operations[@]}"; do
  for client in "${clients[@]}"; do
    key=${op}_$client
    wall[$key]=$(median "$work/figures/$key" 1)
    user[$key]=$(median "$work/figures/$key" 2)
    sys[$key]=$(median "$work/figures/$key" 3)
  done
done

echo
echo "vsftpd on 127.0.0.1; file of $bytes bytes (pseudo-random); $entries entries listed."
echo "Medians of $rounds interleaved rounds. Load average (1, 5, 15 min): $load_before before the rounds,"
echo "$load_after after them; $(nproc) processors."
echo "speed-up = peer's wall time / ours (above 1: we are faster). MB = 10^6 bytes. CPU = user + sys."
row() { printf '%-9s %-12s %8s %8s %8s %7s %9s %10s %11s\n' "$@"; }
for op in "${operations[@]}"; do
  case $op in
  get | pasv-get | tls-get)
    case $op in
    get) printf '\nActive mode (curl -P 127.0.0.1, lftp ftp:passive-mode off):\n' ;;
    pasv-get) printf '\nPassive mode (curl EPSV, lftp ftp:passive-mode on):\n' ;;
    tls-get)
      printf '\n%s\n%s\n' "Explicit TLS, passive, vsftpd with TLS required and session reuse, every certificate" \
        "checked (lumoftp-cli ftpes:// --cafile, curl --ssl-reqd --cacert, lftp ftp:ssl-force, ssl:ca-file):"
      ;;
    esac
    row operation client "wall s" "user s" "sys s" MB/s speed-up "CPU s/GiB" "calls/GiB"
    ;;
  esac
  for client in "${clients[@]}"; do
    key=${op}_$client
    shown_ratio=-
    [ "$client" != ours ] && shown_ratio=$(ratio "${wall[$key]}" "${wall[${op}_ours]}")
    cpu=$(awk -v u="${user[$key]}" -v s="${sys[$key]}" 'BEGIN { print u + s }')
    if [ "$(operation_name "$op")" = listing ]; then
      row listing "$(client_name "$client")" "${wall[$key]}" "${user[$key]}" "${sys[$key]}" - "$shown_ratio" - -
    else
      row "$(operation_name "$op")" "$(client_name "$client")" "${wall[$key]}" "${user[$key]}" "${sys[$key]}" \
        "$(rate "${wall[$key]}")" "$shown_ratio" "$(per_gib "$cpu")" \
        "$(calls_per_gib "$(calls_of "$op" "$client" total)")"
    fi
  done
done

echo
echo "Wall seconds of each round, in the order run:"
for op in "${operations[@]}"; do
  for client in "${clients[@]}"; do
    printf '  %-7s %-8s %-12s %s\n' "$(mode_name "$op")" "$(operation_name "$op")" "$(client_name "$client")" \
      "$(awk '{ printf "%s%s", (NR > 1 ? " " : ""), $1 }' "$work/figures/${op}_$client")"
  done
done

echo
echo "System calls per GiB (strace -c -f, one run each beside the timed rounds), the most frequent:"
for op in "${transfers[@]}"; do
  for client in "${clients[@]}"; do
    top=$(grep -v '^total ' "$work/figures/${op}_${client}_calls" | sort -k2,2nr | head -n 4 |
      awk -v g="$gib" '{ printf "%s%s %.0f", (NR > 1 ? ", " : ""), $1, $2 / g }')
    printf '  %-7s %-8s %-12s %s\n' "$(mode_name "$op")" "$(operation_name "$op")" "$(client_name "$client")" \
      "$top"
  done
done

echo
verdict() { # value target ge|gt|lt
  awk -v v="$1" -v t="$2" -v c="$3" \
    'BEGIN { print ((c == "ge" ? v >= t : c == "gt" ? v > t : v < t) ? "met" : "missed") }'
}
speed_up_line() { # operation label curl-target lftp-target ge|gt-for-lftp
  local line r
  line="$(mode_name "$1") $(operation_name "$1"): $2:"
  r=$(ratio "${wall[${1}_curl]}" "${wall[${1}_ours]}")
  line+=" curl $r ($(verdict "$r" "$3" ge))"
  r=$(ratio "${wall[${1}_lftp]}" "${wall[${1}_ours]}")
  line+=" lftp $r ($(verdict "$r" "$4" "$5"))"
  echo "$line"
}
ours_cpu_per_gib() { # operation
  per_gib "$(awk -v u="${user[${1}_ours]}" -v s="${sys[${1}_ours]}" 'BEGIN { print u + s }')"
}
for op in "${transfers[@]}"; do
  if [ "$(operation_name "$op")" = download ]; then
    speed_up_line "$op" "at least 1.30 over both" 1.30 1.30 ge
  else
    speed_up_line "$op" "at least 0.95 of both" 0.95 0.95 ge
  fi
  # Over TLS also: ahead of lftp and at least 0.8 of curl, both ways.
  if [ "$(mode_name "$op")" = TLS ]; then
    speed_up_line "$op" "at least 0.80 of curl, ahead of lftp" 0.80 1.00 gt
  fi
done
for op in "${transfers[@]}"; do
  [ "$(operation_name "$op")" = download ] || continue
  cpu_get=$(ours_cpu_per_gib "$op")
  echo "$(mode_name "$op") CPU per GiB downloaded under 1 s: $cpu_get ($(verdict "$cpu_get" 1 lt))"
done
if measures tls; then
  echo "TLS CPU per GiB uploaded: $(ours_cpu_per_gib tls-put) s"
fi
echo
echo "lumoftp-cli's own figures for the transfer alone (request to completion, medians):"
own_rate() { awk -v b="$bytes" -v ms="$1" 'BEGIN { printf "%.0f", (ms > 0 ? b / ms / 1e3 : 0) }'; }
for op in "${transfers[@]}"; do
  [ "$(operation_name "$op")" = download ] || continue
  prefix=${op%get}
  get_ms=$(median "$work/figures/${prefix}get_ours_ms")
  put_ms=$(median "$work/figures/${prefix}put_ours_ms")
  echo "  $(mode_name "$op"): download $get_ms ms ($(own_rate "$get_ms") MB/s)," \
    "upload $put_ms ms ($(own_rate "$put_ms") MB/s); bytes=$bytes"
done
