#!/usr/bin/env bash
# Page -> native -> page figures of the command bridge in a real WebKitGTK
# webview under Xvfb: 10,000 sequential calls of a synchronous command (check
# and argument extraction included; times taken natively between successive
# arrivals, each one full round trip) and an 8 MiB text argument.
# Usage: bench/webview/roundtrip.sh [build-dir]
set -euo pipefail
build="${1:-$(dirname "$0")/../../build}"
app="$build/tests/webview/webview_e2e_app"
[ -x "$app" ] || { echo "build webview_e2e_app first ($app missing)" >&2; exit 1; }
tmp=$(mktemp -d)
trap 'sleep 0.3; rm -rf "$tmp" 2>/dev/null || true' EXIT
export HOME="$tmp" XDG_CACHE_HOME="$tmp/cache" XDG_DATA_HOME="$tmp/data" NO_AT_BRIDGE=1
export WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
xvfb-run -a -s "-screen 0 1280x1024x24" "$app" --bench
