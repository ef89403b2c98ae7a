#!/usr/bin/env bash
# A hostile panel page against the real binary: thousands of calls at once,
# malformed calls of every command (wrong types, null, huge texts, U+0000,
# deep nesting), odd and unknown command names, and event payloads nested
# 20,000 levels and deeper. Every call settles, every refusal is a text, and
# the program and its window live on and still answer.
source "$KV_SUPPORT/lib.sh"
here="$(cd "$(dirname "$KV_TEST_SCRIPT")" && pwd)"

www="$KV_WORK/www"
driver_site "$www"
cp "$here/pages/abuse.js" "$www/abuse.js"
driver_page "$www/app/authenticator" "/abuse.js" <<'JS'
kvDriver.report({id: "loaded", href: location.href});
kvDriver.start(kvAbuse.run);
JS
start_panel_server panel "$www"

# A speech client that does nothing, and a temporary directory of the test's own.
mkdir -p "$KV_WORK/bin" "$KV_WORK/tmp"
printf '#!/bin/sh\nexit 0\n' >"$KV_WORK/bin/spd-say"
chmod +x "$KV_WORK/bin/spd-say"

PATH="$KV_WORK/bin:$PATH" TMPDIR="$KV_WORK/tmp" KAVIO_SHARED_SIGNIN=0 LANG=C.UTF-8 LC_ALL= LANGUAGE= \
  start_shell abuse
wait_for "$KV_DRIVER_REPORTS" '"id":"loaded"' 60
main_wid=$(window_by_title "Authenticator") || fail "no main window"

alive() {
  kill -0 "$(shell_pid abuse)" 2>/dev/null || fail "the program ended: $1"
}
# abuse STEP-MEMBERS SECONDS: one step of the page, its report in $R; fails at
# once when the program ends meanwhile.
reported() {
  alive "during step $step_id"
  grep -qs "\"id\":\"$step_id\"" "$KV_DRIVER_REPORTS"
}
abuse() {
  ctl_send main "$1"
  poll "$2" reported || fail "no report of step $step_id ($1)"
  R=$(grep "\"id\":\"$step_id\"" "$KV_DRIVER_REPORTS" | head -n1)
}
# check WHAT PYTHON-EXPR: the expression over the step's report `r` must hold.
check() {
  python3 -c 'import json,sys; r=json.loads(sys.argv[1]); sys.exit(0 if eval(sys.argv[2]) else 1)' \
    "$R" "$2" || fail "$1: $R"
}
# A batch settled whole, nothing but resolutions and text refusals.
settled_whole() {
  check "$1" 'not r.get("timeout") and r["faults"] == [] and r["resolved"] + r["rejected"] == r["calls"]'
}

abuse '"kind":"listen"' 30
check "listen" 'r["listening"] is True'

note "flood"
abuse '"kind":"flood","n":5000' 180
settled_whole "flood"
check "flood size" 'r["calls"] == 5000'
alive "after the flood"

note "malformed calls of every command"
abuse '"kind":"malformed"' 180
settled_whole "malformed"
alive "after the malformed calls"

note "odd command names"
abuse '"kind":"names"' 180
settled_whole "names"
# Only the two names that turn into "tts_stop" in the page (an object whose
# text is that name, and a one-element array of it) are taken.
check "names taken" 'r["resolved"] == 2'
alive "after the odd names"

note "U+0000 in names"
abuse '"kind":"nul"' 60
check "nul" 'r["outcomes"][0] == "Command tts_stop  not allowed by ACL" and all(o.startswith("invalid event name \"abuse-nul ") for o in r["outcomes"][1:])'

note "deep event payloads"
abuse '"kind":"deep","depths":[20000,40000,200000]' 90
note "deep outcomes: $R"
# 20,000 levels are taken, as JSON text and as a cloned object; deeper than
# the page's own encoders go, the call is refused in the page, as a text.
check "deep 20000" 'all(e["how"] == "resolved" and e["value"] is None for e in r["emits"] if e["depth"] == 20000)'
check "deeper" 'all(e["how"] in ("resolved", "rejected") for e in r["emits"])'
alive "after the deep payloads"

# Every emitted event reached its listener, the 20,000-deep ones whole.
floods=$((5000 / 11 + (5000 % 11 > 5 ? 1 : 0)))
abuse '"kind":"received","flood":'"$floods"',"deep":20000' 60
check "delivered" 'r["flood"] == '"$floods"' and r["deep"].count(20000) == 2 and r["nul"] == 0'

note "still answering"
step main tts_available '{}'
check "tts_available" 'r["ok"] is True and r["value"] is True'
step main kavio_app_ready '{}'
check "ready" 'r["ok"] is True and r["value"] is None'
window_by_title "Authenticator" 5 >/dev/null || fail "window \"main\" is gone"
screenshot bridge-abuse
alive "at the end"
echo "PASS"
