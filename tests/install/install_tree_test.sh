#!/usr/bin/env bash
# cmake --install into a scratch prefix: the programs, the desktop file, the icons of every size and the
# metainfo in their XDG places; and the installed driver, whose folder cannot be written, reading the
# server list in $XDG_CONFIG_HOME/lumoftp/.
#   install_tree_test.sh BUILD-DIR APP-ID
set -euo pipefail
build=$1
id=$2
prefix=$(mktemp -d)
trap 'chmod -R u+w "$prefix"; rm -rf "$prefix"' EXIT
failures=0
fail() {
  echo "FAIL: $*" >&2
  failures=$((failures + 1))
}

cmake --install "$build" --prefix "$prefix" >/dev/null

for program in lumoftp lumoftp-cli; do
  [ -x "$prefix/bin/$program" ] || fail "bin/$program is not installed as a program"
done
for file in "share/applications/$id.desktop" "share/metainfo/$id.metainfo.xml" \
  "share/icons/hicolor/scalable/apps/$id.svg"; do
  [ -s "$prefix/$file" ] || fail "$file is not installed"
done
# Each PNG has the size its folder names (the width and height in its IHDR chunk).
for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/$id.png"
  if [ ! -s "$png" ]; then
    fail "the ${size}x${size} icon is not installed"
    continue
  fi
  read -r width height < <(od -An -tu1 -j16 -N8 "$png" |
    awk '{ print $1 * 16777216 + $2 * 65536 + $3 * 256 + $4, $5 * 16777216 + $6 * 65536 + $7 * 256 + $8 }')
  [ "$width $height" = "$size $size" ] || fail "the ${size}x${size} icon is ${width}x${height}"
done
grep -qx "Icon=$id" "$prefix/share/applications/$id.desktop" || fail "the desktop file names another icon"

# The installed folder as a system's: not writable, also for a privileged test process (root would write
# anyway, so the driver runs without the right to override file modes).
chmod 0555 "$prefix/bin"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  as_user=(setpriv --bounding-set=-dac_override,-dac_read_search --)
fi
config="$prefix/config"
list_driver() {
  status=0
  XDG_CONFIG_HOME="$config" "${as_user[@]}" "$prefix/bin/lumoftp-cli" -q ls "ftp://Installed%20server/" \
    >/dev/null 2>"$prefix/driver.err" || status=$?
  echo "$status"
}
# No list anywhere: the name names no server (status 2).
[ "$(list_driver)" = 2 ] || fail "without a server list the driver did not say the name is unknown:" \
  "$(cat "$prefix/driver.err")"
# The user's list names it: the driver tries its server, which refuses the connection (status 3). Port 1 on
# loopback, where nothing listens.
mkdir -p "$config/lumoftp"
printf 'Name=Installed server;Server=127.0.0.1;Port=1;User=anonymous;Anonymous=1;SavePassword=0;EMail=a@example.com;\r\n' \
  >"$config/lumoftp/ftplist.TXT"
[ "$(list_driver)" = 3 ] || fail "the driver did not use the server list in \$XDG_CONFIG_HOME/lumoftp:" \
  "$(cat "$prefix/driver.err")"
[ ! -e "$prefix/bin/ftplist.TXT" ] || fail "a server list was written beside the installed program"

[ "$failures" -eq 0 ] || exit 1
echo "the install tree under $prefix was complete"
