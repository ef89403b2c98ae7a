#!/usr/bin/env bash
# Window "main": maximised, titled, on the panel address, with the preamble's
# globals set before the page's first script; Persian title and boot language.
source "$KV_SUPPORT/lib.sh"

panel="https://$KV_PANEL_HOST/app/authenticator?standalone=1&sv=1.1.1.20"
www="$KV_WORK/www"
write_report_page "$www/app/authenticator" start
start_panel_server panel "$www"

note "default start, English locale"
LANG=C.UTF-8 LC_ALL= LANGUAGE= KAVIO_SHARED_SIGNIN=0 start_shell en
wait_for "$KV_WORK/panel.reports" '"tag": ?"start"' 30
report=$(grep '"tag":"start"' "$KV_WORK/panel.reports" | head -n1)
python3 - "$report" "$panel" <<'PY' || fail "globals: $report"
import json, sys
r = json.loads(sys.argv[1]); panel = sys.argv[2]
assert r["href"] == panel, r
assert r["panel"] == panel, r
assert r["lang"] == "", r
PY
wid=$(window_by_title "Authenticator") || fail "no window titled Authenticator"
wait_for "$KV_WORK/panel.reports" '"tag":"start-loaded"' 20
sleep 0.5
state=$(window_state "$wid")
echo "$state" | grep -q _NET_WM_STATE_MAXIMIZED_VERT || fail "not maximised: $state"
echo "$state" | grep -q _NET_WM_STATE_MAXIMIZED_HORZ || fail "not maximised: $state"
screenshot start-en
grep -q '\[kavio-signin\] start: off' "$KV_WORK/en.err" || fail "no start: off line"
kill "$(shell_pid en)"; wait "$(shell_pid en)" 2>/dev/null || true

note "Persian locale, installer language 1065 from reg"
mkdir -p "$KV_WORK/bin"
cat >"$KV_WORK/bin/reg" <<'REG'
#!/bin/sh
echo "$@" >> "$KV_WORK/reg.calls"
printf '\r\nHKEY_CURRENT_USER\\Software\\kavio\\Kavio-authenticator\r\n    Installer Language    REG_SZ    1065\r\n\r\n'
REG
chmod +x "$KV_WORK/bin/reg"
: > "$KV_WORK/panel.reports"
PATH="$KV_WORK/bin:$PATH" LANG=fa_IR.UTF-8 LC_ALL= LANGUAGE= KAVIO_SHARED_SIGNIN=0 \
  start_shell fa "https://${KV_PANEL_HOST^^}/app/authenticator?standalone=1&sv=1.1.1.20&x=1"
wait_for "$KV_WORK/panel.reports" '"tag":"start"' 30
report=$(grep '"tag":"start"' "$KV_WORK/panel.reports" | head -n1)
python3 - "$report" "$KV_PANEL_HOST" <<'PY' || fail "Persian globals: $report"
import json, sys
r = json.loads(sys.argv[1]); host = sys.argv[2]
typed = "https://" + host.upper() + "/app/authenticator?standalone=1&sv=1.1.1.20&x=1"
assert r["panel"] == typed, r          # kept as typed
assert r["href"] == typed.replace(host.upper(), host), r
assert r["lang"] == "fa", r
PY
grep -q 'query HKCU\\Software\\kavio\\Kavio-authenticator /v Installer Language' "$KV_WORK/reg.calls" \
  || fail "reg called as: $(cat "$KV_WORK/reg.calls")"
wid=$(window_by_title "کدِ دومرحله‌ای") || fail "no Persian title"
screenshot start-fa
echo "PASS"
