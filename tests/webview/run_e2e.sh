#!/usr/bin/env bash
# Runs the webview layer's end-to-end program in its modes under Xvfb and
# checks their exit codes and messages.
set -uo pipefail
app="$1"
export WEBKIT_DISABLE_DMABUF_RENDERER=1 WEBKIT_DISABLE_COMPOSITING_MODE=1
export NO_AT_BRIDGE=1
tmp=$(mktemp -d)
trap 'sleep 0.3; rm -rf "$tmp" 2>/dev/null || true' EXIT
export HOME="$tmp" XDG_CACHE_HOME="$tmp/cache" XDG_DATA_HOME="$tmp/data"
fail=0
run() { xvfb-run -a -s "-screen 0 1280x1024x24" "$app" "$@"; }

run >"$tmp/out" 2>"$tmp/err"; code=$?
cat "$tmp/out"
if [ $code -ne 0 ]; then echo "FAIL bridge checks: exit $code"; cat "$tmp/err"; fail=1; fi

run --exit-code 42 >/dev/null 2>"$tmp/err"; code=$?
if [ $code -eq 42 ]; then echo "PASS exit code of request_exit"; else echo "FAIL exit code: $code"; cat "$tmp/err"; fail=1; fi

run --setup-fails >/dev/null 2>"$tmp/err"; code=$?
if [ $code -eq 101 ] && grep -qx "Failed to setup app: test failure" "$tmp/err"; then
  echo "PASS setup failure ends with 101"
else
  echo "FAIL setup failure: exit $code"; cat "$tmp/err"; fail=1
fi

run --last-window >/dev/null 2>"$tmp/err"; code=$?
if [ $code -eq 0 ]; then echo "PASS last window closed ends with 0"; else echo "FAIL last window: exit $code"; cat "$tmp/err"; fail=1; fi
exit $fail
