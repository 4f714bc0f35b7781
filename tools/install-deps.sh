#!/usr/bin/env bash
# Installs the Debian packages that building, running and testing need.
# Idempotent and quiet: when everything is present it prints nothing.
set -euo pipefail

packages=(
  cmake g++ make pkg-config
  qt6-base-dev qtkeychain-qt6-dev libglib2.0-dev
  libssl-dev ca-certificates openssl zlib1g-dev
  libssh-dev openssh-server openssh-client
  libgtest-dev libgmock-dev
  python3-pyftpdlib python3-openssl vsftpd
  iproute2 nftables
  dbus dbus-x11 gnome-keyring
  clang libclang-rt-dev clang-format clang-tidy
  librsvg2-bin desktop-file-utils appstream dpkg-dev lintian
)
if [ "${1:-}" = "--bench" ]; then
  packages+=(curl lftp strace)
fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed'; then
    missing+=("$p")
  fi
done
[ ${#missing[@]} -eq 0 ] && exit 0

sudo_cmd=()
[ "$(id -u)" -ne 0 ] && sudo_cmd=(sudo)
echo "Installing: ${missing[*]}"
export DEBIAN_FRONTEND=noninteractive
"${sudo_cmd[@]}" apt-get update -qq
# vsftpd's and openssh-server's packages start system daemons (ports 21 and 22) where the system lets them;
# tests start their own copies.
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
