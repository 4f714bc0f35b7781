#!/usr/bin/env bash
# Transfer and listing benchmark of lumoftp-cli against curl and lftp, all in active mode and all in
# passive mode, in one run against a private vsftpd on 127.0.0.1.
#
#   bench/transfer_bench.sh
#
# Environment (all optional):
#   LUMO_BENCH_BUILD    build directory for lumoftp-cli (default build/bench)
#   LUMO_BENCH_MIB      size of the transfer file in MiB (default 1024)
#   LUMO_BENCH_ENTRIES  entries of the listed directory (default 100000)
#   LUMO_BENCH_ROUNDS   timed rounds (default 9); every figure is the median of the rounds
#
# Each round runs every operation in both modes with every client, the clients in an order that turns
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
cleanup() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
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

start_vsftpd
url=ftp://anonymous@127.0.0.1:$server_port
export LUMOFTP_PASSWORD=$token
lftp_settings="set ftp:ssl-allow no; set net:max-retries 1; set xfer:clobber on"
lftp_login="open -u anonymous,$token -p $server_port 127.0.0.1"

# --- the clients ---------------------------------------------------------------------------------------
clients=(ours curl lftp)
client_name() { [ "$1" = ours ] && echo lumoftp-cli || echo "$1"; }
# An operation is get, put or ls in active mode, pasv-get, pasv-put or pasv-ls in passive mode.
operations=(get put ls pasv-get pasv-put pasv-ls)
operation_name() {
  case ${1#pasv-} in
  get) echo download ;;
  put) echo upload ;;
  ls) echo listing ;;
  esac
}
mode_name() { [[ $1 == pasv-* ]] && echo passive || echo active; }

# The command of one client for one operation, into the array `command`: get brings big.bin into
# $work/local/down.bin, put sends it as up-CLIENT.bin, ls lists the directory "many". Active mode:
# curl --ftp-port (-P), lftp with ftp:passive-mode off. Passive mode: what curl does unless told
# otherwise (EPSV, then PASV), lftp with ftp:passive-mode on.
set_command() { # operation client
  local mode=--active curl_mode=(--ftp-port 127.0.0.1) lftp_mode="set ftp:passive-mode off"
  if [ "$(mode_name "$1")" = passive ]; then
    mode=--passive curl_mode=() lftp_mode="set ftp:passive-mode on"
  fi
  local curl_run=(curl -sS "${curl_mode[@]}" -u "anonymous:$token")
  local lftp_open="$lftp_mode; $lftp_settings; $lftp_login"
  case ${1#pasv-}/$2 in
  get/ours) command=("$cli" "$mode" get "$url/big.bin" "$work/local/down.bin") ;;
  get/curl) command=("${curl_run[@]}" -o "$work/local/down.bin" "$url/big.bin") ;;
  get/lftp) command=(lftp -c "$lftp_open; get big.bin -o $work/local/down.bin") ;;
  put/ours) command=("$cli" "$mode" put "$root/big.bin" "$url/up-ours.bin") ;;
  put/curl) command=("${curl_run[@]}" -T "$root/big.bin" "$url/up-curl.bin") ;;
  put/lftp) command=(lftp -c "$lftp_open; put $root/big.bin -o up-lftp.bin") ;;
  ls/ours) command=("$cli" "$mode" ls "$url/many/") ;;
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
  case ${1#pasv-} in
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
for op in get put pasv-get pasv-put; do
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
  get | pasv-get)
    if [ "$op" = get ]; then
      printf '\nActive mode (curl -P 127.0.0.1, lftp ftp:passive-mode off):\n'
    else
      printf '\nPassive mode (curl EPSV, lftp ftp:passive-mode on):\n'
    fi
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
for op in get put pasv-get pasv-put; do
  for client in "${clients[@]}"; do
    top=$(grep -v '^total ' "$work/figures/${op}_${client}_calls" | sort -k2,2nr | head -n 4 |
      awk -v g="$gib" '{ printf "%s%s %.0f", (NR > 1 ? ", " : ""), $1, $2 / g }')
    printf '  %-7s %-8s %-12s %s\n' "$(mode_name "$op")" "$(operation_name "$op")" "$(client_name "$client")" \
      "$top"
  done
done

echo
verdict() { awk -v v="$1" -v t="$2" -v above="$3" 'BEGIN { print ((above ? v >= t : v < t) ? "met" : "missed") }'; }
for op in get put pasv-get pasv-put; do
  target=1.30
  [ "$(operation_name "$op")" = upload ] && target=0.95
  line="$(mode_name "$op") $(operation_name "$op"): at least $target over both:"
  for client in curl lftp; do
    r=$(ratio "${wall[${op}_$client]}" "${wall[${op}_ours]}")
    line+=" $client $r ($(verdict "$r" "$target" 1))"
  done
  echo "$line"
done
for op in get pasv-get; do
  cpu_get=$(per_gib "$(awk -v u="${user[${op}_ours]}" -v s="${sys[${op}_ours]}" 'BEGIN { print u + s }')")
  echo "$(mode_name "$op") CPU per GiB downloaded under 1 s: $cpu_get ($(verdict "$cpu_get" 1 0))"
done
echo
echo "lumoftp-cli's own figures for the transfer alone (request to completion, medians):"
for mode in "" pasv-; do
  echo "  $(mode_name "${mode}get"): download $(median "$work/figures/${mode}get_ours_ms") ms," \
    "upload $(median "$work/figures/${mode}put_ours_ms") ms"
done
