#!/usr/bin/env bash
# Installs what is missing, builds, and opens the main window with a demo server to try.
#   tools/run.sh              with the demo server: pyftpdlib on 127.0.0.1 serving a sample tree kept in
#                             build/dev/demo, with an entry for it in the server list; stopped with the window
#   tools/run.sh --no-demo    the window alone
set -euo pipefail
cd "$(dirname "$0")/.."
demo=yes
case "${1:-}" in
  --no-demo) demo=no ;;
  "") ;;
  *) echo "usage: tools/run.sh [--no-demo]" >&2; exit 2 ;;
esac

tools/install-deps.sh
cmake --preset dev >/dev/null
cmake --build build/dev --target lumoftp lumoftp-cli -j"$(nproc)" >/dev/null
program=build/dev/app/lumoftp
[ "$demo" = no ] && exec "$program"

work=build/dev/demo
mkdir -p "$work"
server_pid=
stop_server() {
  if [ -n "$server_pid" ]; then
    kill "$server_pid" 2>/dev/null || true
    wait "$server_pid" 2>/dev/null || true
  fi
}
trap stop_server EXIT
# Debian's pyftpdlib belongs to the system interpreter, which need not be the first python3 on PATH.
/usr/bin/python3 tools/demo_server.py --root "$work/root" --list build/dev/app/ftplist.TXT \
  >"$work/port" 2>"$work/server.log" &
server_pid=$!
for _ in $(seq 200); do
  grep -q '^PORT ' "$work/port" 2>/dev/null && break
  if ! kill -0 "$server_pid" 2>/dev/null; then
    echo "The demo server did not start:" >&2
    cat "$work/server.log" >&2
    exit 1
  fi
  sleep 0.05
done
if ! grep -q '^PORT ' "$work/port"; then
  echo "The demo server did not announce its port; see $work/server.log" >&2
  exit 1
fi
echo "Demo server on 127.0.0.1:$(cut -d' ' -f2 "$work/port"), serving $work/root" \
  "(the entry \"Demo server (this computer)\" in the server list)."
"$program"
