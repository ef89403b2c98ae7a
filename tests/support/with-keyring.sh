#!/usr/bin/env bash
# Runs CMD inside a private D-Bus session with an unlocked gnome-keyring, in a
# throwaway HOME and XDG_RUNTIME_DIR, so the Secret Service is real but nothing
# touches the user's own keyring. Prints nothing of its own unless setup fails.
# Usage: with-keyring.sh CMD [ARGS...]
set -euo pipefail
if [ "$#" -eq 0 ]; then
  echo "usage: $0 CMD [ARGS...]" >&2
  exit 64
fi

# Socket paths must stay under 107 bytes: keep the root short.
root="$(mktemp -d /tmp/kvk.XXXXXX)"
cleanup() {
  local rc=$?
  rm -rf "$root"
  exit "$rc"
}
trap cleanup EXIT
mkdir -m 700 "$root/home" "$root/run"

if [ -z "${KAVIO_IN_KEYRING_SESSION:-}" ]; then
  export HOME="$root/home" XDG_RUNTIME_DIR="$root/run"
  unset DBUS_SESSION_BUS_ADDRESS GNOME_KEYRING_CONTROL SSH_AUTH_SOCK
  export KAVIO_IN_KEYRING_SESSION=1
  # The inner run replaces this shell's trap with its own; remove our root now.
  trap - EXIT
  rc=0
  dbus-run-session -- bash "$0" "$@" || rc=$?
  rm -rf "$root"
  exit "$rc"
fi

# Inside the session: HOME and XDG_RUNTIME_DIR are the outer run's; this
# invocation's own $root is unused.
rmdir "$root/home" "$root/run" "$root" 2>/dev/null || true
root=""

# gnome-keyring forks a daemon and prints its environment; the daemon ends by
# itself when the session bus goes away.
out="$(echo -n pw | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || {
  echo "with-keyring: gnome-keyring-daemon failed to start" >&2
  exit 70
}
while IFS= read -r line; do
  case "$line" in
    *=*) export "${line?}" ;;
  esac
done <<<"$out"

# Wait until the Secret Service answers on the bus.
for _ in $(seq 1 100); do
  if dbus-send --session --print-reply --dest=org.freedesktop.secrets \
    /org/freedesktop/secrets org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1; then
    break
  fi
  sleep 0.05
done
if ! dbus-send --session --print-reply --dest=org.freedesktop.secrets \
  /org/freedesktop/secrets org.freedesktop.DBus.Peer.Ping >/dev/null 2>&1; then
  echo "with-keyring: the Secret Service does not answer" >&2
  exit 70
fi

"$@"
