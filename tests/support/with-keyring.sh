#!/usr/bin/env bash
# Runs CMD inside a private D-Bus session with an unlocked gnome-keyring, in a
# throwaway HOME and XDG_RUNTIME_DIR, so the Secret Service is real and the
# user's own keyring is never touched. CMD sees KAVIO_TEST_KEYRING=1.
# Usage: with-keyring.sh CMD [ARGS...]; exits with CMD's status.
set -euo pipefail
if [ "$#" -eq 0 ]; then
  echo "usage: $0 CMD [ARGS...]" >&2
  exit 64
fi

if [ -z "${_KAVIO_KEYRING_INNER:-}" ]; then
  # Outside: a short root (socket paths must stay under 107 bytes), then the
  # same script again inside a new session bus.
  root="$(mktemp -d /tmp/kvk.XXXXXX)"
  trap 'rm -rf "$root"' EXIT
  mkdir -m 700 "$root/home" "$root/run"
  rc=0
  env -u DBUS_SESSION_BUS_ADDRESS -u GNOME_KEYRING_CONTROL -u SSH_AUTH_SOCK \
    HOME="$root/home" XDG_RUNTIME_DIR="$root/run" _KAVIO_KEYRING_INNER=1 \
    dbus-run-session -- bash "$0" "$@" || rc=$?
  exit "$rc"
fi
unset _KAVIO_KEYRING_INNER

# Inside the session. gnome-keyring forks a daemon that creates and unlocks
# the login keyring with this password; it ends with the session bus.
if ! out="$(printf '%s' pw | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)"; then
  echo "with-keyring: gnome-keyring-daemon failed to start" >&2
  exit 70
fi
while IFS= read -r line; do
  case "$line" in
    *=*) export "${line?}" ;;
  esac
done <<<"$out"

# Asks the bus whether the daemon owns the name yet (without starting one).
ping_secrets() {
  dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
    org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
    grep -q "boolean true"
}
for _ in $(seq 1 100); do
  ping_secrets && break
  sleep 0.05
done
if ! ping_secrets; then
  echo "with-keyring: the Secret Service does not answer" >&2
  exit 70
fi

export KAVIO_TEST_KEYRING=1
"$@"
