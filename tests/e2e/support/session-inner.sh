#!/usr/bin/env bash
# Inside the D-Bus session: unlock a keyring for the Secret Service, then run the test.
set -euo pipefail
eval "$(echo -n kavio-test | gnome-keyring-daemon --unlock --components=secrets 2>/dev/null)" || true
export GNOME_KEYRING_CONTROL 2>/dev/null || true
# Wait until the unlocked daemon owns the Secret Service name (asking without
# starting a second daemon through bus activation).
for _ in $(seq 200); do
  if dbus-send --session --print-reply --dest=org.freedesktop.DBus /org/freedesktop/DBus \
       org.freedesktop.DBus.NameHasOwner string:org.freedesktop.secrets 2>/dev/null |
     grep -q 'boolean true'; then break; fi
  sleep 0.05
done
set +e
bash "$KV_TEST_SCRIPT" "$@"
rc=$?
exit $rc
