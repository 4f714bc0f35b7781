#!/usr/bin/env bash
# Makes the seeds of fuzz_known_hosts from files OpenSSH writes: ssh-keyscan against an sshd of our own on
# 127.0.0.1 (plain and hashed), ssh-keygen -H over a file of names, and lines with patterns and markers
# around those keys.
#   fuzz/seeds/known_hosts.sh fuzz/corpus/fuzz_known_hosts
# Each seed is a header (flags, port, host) and the file; see fuzz/fuzz_known_hosts.cpp.
set -euo pipefail
out=$1
mkdir -p "$out"
work=$(mktemp -d)
sshd_pid=
cleanup() {
  [ -n "$sshd_pid" ] && kill "$sshd_pid" 2>/dev/null
  rm -rf "$work"
}
trap cleanup EXIT

for type in ed25519 ecdsa rsa; do
  ssh-keygen -q -t "$type" -N '' -C '' -f "$work/host_$type"
done
port=$(/usr/bin/python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
cat >"$work/sshd_config" <<CONFIG
ListenAddress 127.0.0.1:$port
HostKey $work/host_ed25519
HostKey $work/host_ecdsa
HostKey $work/host_rsa
PidFile none
StrictModes no
UseDNS no
CONFIG
mkdir -p /run/sshd
/usr/sbin/sshd -D -e -f "$work/sshd_config" 2>"$work/sshd.log" &
sshd_pid=$!
for _ in $(seq 100); do
  ssh-keyscan -p "$port" -T 2 127.0.0.1 >"$work/scan" 2>/dev/null && [ -s "$work/scan" ] && break
  sleep 0.1
done
ssh-keyscan -p "$port" 127.0.0.1 >"$work/scan" 2>"$work/scan.comments"
ssh-keyscan -H -p "$port" 127.0.0.1 >"$work/scan_hashed" 2>/dev/null
kill "$sshd_pid"
sshd_pid=

key() { # type
  cut -d' ' -f1-2 "$work/host_$1.pub"
}
# Header: flags, port (two bytes, big-endian), host length, host. With "limit" or "over" last, a comment
# line at the end makes the input one of those the fuzzer also pads to the size limit, or past it.
seed() { # name flags port host file [limit|over]
  /usr/bin/python3 -c '
import sys
name, flags, port, host, text = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4].encode(), open(sys.argv[5], "rb").read()
mode = sys.argv[6] if len(sys.argv) > 6 else ""
def fnv(data):
    h = 2166136261
    for b in data:
        h = ((h ^ b) * 16777619) & 0xFFFFFFFF
    return h
data = bytes([flags, port >> 8, port & 255, len(host)]) + host + text
padding = 0
while mode and not (fnv(data) % 128 == 0 and (fnv(data) // 128) % 2 == (mode == "over")):
    padding += 1
    data = bytes([flags, port >> 8, port & 255, len(host)]) + host + text + b"# %d\n" % padding
open(name, "wb").write(data)' "$out/$1" "$2" "$3" "$4" "$5" "${6:-}"
}

cat "$work/scan.comments" "$work/scan" >"$work/scan_with_comments"
seed keyscan 0 "$port" 127.0.0.1 "$work/scan_with_comments"
seed keyscan_changed_key 1 "$port" 127.0.0.1 "$work/scan"
seed keyscan_hashed 0 "$port" 127.0.0.1 "$work/scan_hashed"
seed keyscan_other_port 0 22 127.0.0.1 "$work/scan_hashed"

{
  echo "example.org,192.0.2.7 $(key ed25519)"
  echo "[example.org]:2222 $(key ecdsa)"
  echo "ftp.example.net $(key rsa)"
} >"$work/names"
cp "$work/names" "$work/names_hashed"
ssh-keygen -q -H -f "$work/names_hashed" >/dev/null 2>&1
rm -f "$work/names_hashed.old"
seed keygen_hashed 0 22 example.org "$work/names_hashed"
seed keygen_hashed_port 0 2222 Example.ORG "$work/names_hashed"

{
  echo "# patterns, negation and markers"
  echo "*.example.org,!secret.example.org $(key ed25519)"
  echo "ftp?.example.org $(key ecdsa)"
  echo "@revoked old.example.org $(key rsa)"
  echo "@cert-authority *.example.org $(key ed25519)"
  printf '%s\r\n' "[ftp1.example.org]:*,192.0.2.* $(key rsa)"
  echo "damaged.example.org ssh-ed25519 not-base64"
  echo
  echo "ftp1.example.org $(key rsa) trailing comment"
} >"$work/patterns"
seed patterns 0 22 ftp1.example.org "$work/patterns"
seed patterns_negated 0 22 secret.example.org "$work/patterns"
seed patterns_revoked 0 22 old.example.org "$work/patterns"

{
  echo "# Host keys trusted always, in the form of OpenSSH's known_hosts."
  echo "[example.org]:2222 $(key ed25519)"
  echo "other.org $(key ecdsa)"
} >"$work/own"
seed own_file_added 2 2222 example.org "$work/own"
seed own_file_replaced 3 2222 example.org "$work/own"
seed own_file_new_server 2 22 new.example.org "$work/own"
seed size_at_limit 0 22 other.org "$work/own" limit
seed size_over_limit 2 22 other.org "$work/own" over
