#!/usr/bin/env bash
# Runs a command with a throw-away, unlocked gnome-keyring on the current D-Bus session.
# Meant to run inside a private session bus (dbus-run-session), so the user's own keyring is never touched.
set -euo pipefail
keyring_home=$(mktemp -d)
trap 'rm -rf "$keyring_home"' EXIT
export XDG_DATA_HOME="$keyring_home/data" XDG_CONFIG_HOME="$keyring_home/config"
mkdir -p "$XDG_DATA_HOME" "$XDG_CONFIG_HOME"
# The desktop variables would steer the password library to another desktop's wallet.
unset XDG_CURRENT_DESKTOP DESKTOP_SESSION KDE_FULL_SESSION KDE_SESSION_VERSION

# A daemon that the bus starts on demand must use the same throw-away keyring directory.
dbus-update-activation-environment XDG_DATA_HOME XDG_CONFIG_HOME

eval "$(printf 'test-keyring' | gnome-keyring-daemon --unlock --components=secrets)"
export GNOME_KEYRING_CONTROL

bus_call() {
  dbus-send --session --print-reply=literal --dest="$1" "$2" "$3" "${@:4}" 2>/dev/null
}
# The daemon registers on the bus after it has detached: wait until the default collection answers unlocked.
ready=
for _ in $(seq 1 100); do
  # Asking the name's owner first: a call to the service itself would have the bus start a second daemon.
  if ! bus_call org.freedesktop.DBus /org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner \
    string:org.freedesktop.secrets | grep -q true; then
    sleep 0.1
    continue
  fi
  collection=$(bus_call org.freedesktop.secrets /org/freedesktop/secrets \
    org.freedesktop.Secret.Service.ReadAlias string:default | tr -d ' ') || true
  if [ -n "$collection" ] && [ "$collection" != "/" ] &&
    bus_call org.freedesktop.secrets "$collection" org.freedesktop.DBus.Properties.Get \
      string:org.freedesktop.Secret.Collection string:Locked | grep -q 'boolean false'; then
    ready=1
    break
  fi
  sleep 0.1
done
if [ -z "$ready" ]; then
  echo "with-test-keyring: no unlocked Secret Service collection on the session bus" >&2
  exit 1
fi

"$@"
