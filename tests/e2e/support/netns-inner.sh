#!/usr/bin/env bash
# Inside the private namespaces (this shell is the namespace's first process, so
# everything started here ends with it): network, files, display, D-Bus, keyring.
set -euo pipefail
work="$KV_WORK"

ip link set lo up
# WebKit resolves names only when a link with a global address is up.
ip link add kva type veth peer name kvb
ip addr add 192.0.2.1/24 dev kva
ip link set kva up
ip link set kvb up

mount --make-rprivate /
mount --bind "$work/hosts" /etc/hosts
mount --bind "$work/resolv.conf" /etc/resolv.conf
mount --bind "$work/ca-bundle.crt" /etc/ssl/certs/ca-certificates.crt

mkdir -p "$work/home" "$work/run"
chmod 700 "$work/run"
export HOME="$work/home" XDG_RUNTIME_DIR="$work/run"
export XDG_CONFIG_HOME="$HOME/.config" XDG_DATA_HOME="$HOME/.local/share" XDG_CACHE_HOME="$HOME/.cache"
unset DBUS_SESSION_BUS_ADDRESS

# A test script with the line "# display: wayland" runs under a headless
# Wayland compositor instead (wayland-inner.sh).
if grep -qx '# display: wayland' "$KV_TEST_SCRIPT"; then
  exec bash "$KV_SUPPORT/wayland-inner.sh" "$@"
fi

# Display with a window manager. Every test's X server takes display 0 in its
# own namespace and writes its compiled keymap under that number: each gets a
# keymap directory of its own, or servers starting together overwrite each
# other's file and fail.
if [ -d /var/lib/xkb ]; then
  mkdir -p "$work/xkb"
  mount --bind "$work/xkb" /var/lib/xkb
fi
exec 9>"$work/display"
Xvfb -displayfd 9 -screen 0 1600x1000x24 -nolisten tcp -noreset >"$work/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 600); do [ -s "$work/display" ] && break; sleep 0.05; done
if ! [ -s "$work/display" ]; then
  echo "FAIL: the X server did not start" >&2
  cat "$work/xvfb.log" >&2
  exit 1
fi
export DISPLAY=":$(head -n1 "$work/display")"
openbox --sm-disable >"$work/openbox.log" 2>&1 &
wm_pid=$!
for _ in $(seq 600); do xprop -root _NET_SUPPORTING_WM_CHECK 2>/dev/null | grep -q window && break; sleep 0.05; done

stop_all() {
  kill "$wm_pid" "$xvfb_pid" 2>/dev/null || true
}
trap stop_all EXIT

dbus-run-session -- bash "$KV_SUPPORT/session-inner.sh" "$@"
