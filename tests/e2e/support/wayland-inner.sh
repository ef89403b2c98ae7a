#!/usr/bin/env bash
# The display part of netns-inner.sh for a test under Wayland: a headless
# weston (pixman renderer, so that screenshots show the window) on the socket
# kv-wayland, then the D-Bus session and the test. Weston's protocol log,
# $KV_WORK/weston.proto, shows what the program asked of the compositor: there
# is no xdotool under Wayland.
set -euo pipefail
work="$KV_WORK"
weston --backend=headless-backend.so --use-pixman --debug --socket=kv-wayland \
  --width=1280 --height=800 --idle-time=0 --log="$work/weston.proto" --logger-scopes=log,proto \
  >"$work/weston.out" 2>&1 &
weston_pid=$!
trap 'kill "$weston_pid" 2>/dev/null || true' EXIT
for _ in $(seq 600); do [ -S "$XDG_RUNTIME_DIR/kv-wayland" ] && break; sleep 0.05; done
if [ ! -S "$XDG_RUNTIME_DIR/kv-wayland" ]; then
  echo "weston did not start" >&2
  cat "$work/weston.out" >&2
  exit 1
fi
export WAYLAND_DISPLAY=kv-wayland GDK_BACKEND=wayland
unset DISPLAY
dbus-run-session -- bash "$KV_SUPPORT/session-inner.sh" "$@"
