#!/usr/bin/env bash
# The start-up sign-in behind a front end that offers HTTP/2: the hand-off
# works through it, and a refresh that the front end takes and never answers
# still ends in time for window "main" to open on the panel (offline).
source "$KV_SUPPORT/lib.sh"
source "$KV_SUPPORT/signin_lib.sh"

KV_SIGNIN_PORT=8443 start_signin_server
front_log="$KV_WORK/front.log"
front_script="$KV_WORK/front-script.json"
echo '{}' >"$front_script"
touch "$front_log"
node "$KV_SUPPORT/h2_front.js" --cert "$KV_CERT" --key "$KV_KEY" --ca "$KV_CA" --port 443 \
  --upstream 8443 --log "$front_log" --script "$front_script" >"$KV_WORK/front.out" 2>&1 &
KV_PIDS+=($!)
poll 5 grep -qs ready "$KV_WORK/front.out" || fail "front end did not start: $(cat "$KV_WORK/front.out")"

# protocol_of PATH: the protocols the front end saw requests for PATH in.
protocol_of() {
  python3 -c 'import json,sys; print(" ".join(sorted({e["protocol"] for e in map(json.loads, open(sys.argv[1])) if e["path"] == sys.argv[2]})))' "$front_log" "$1"
}

note "hand-off through the front end"
record_set "$(valid_record user-7 stored-refresh-token-0001)"
run_start handoff
expect_only_line handoff "start: shared session → ticket hand-off"
[ "$(protocol_of /api/auth/refresh)" = 1.1 ] || fail "refresh went as $(protocol_of /api/auth/refresh)"
[ "$(protocol_of /api/sso/ticket)" = 1.1 ] || fail "ticket went as $(protocol_of /api/sso/ticket)"
# The window's own requests are the webview's: HTTP/2 where it is offered.
[ "$(protocol_of /api/sso/session)" = 2.0 ] || fail "the hand-off address went as $(protocol_of /api/sso/session)"

note "a refresh held without an answer: offline after the request's limit, then the window"
record_set "$(valid_record)"
printf '%s' '{"/api/auth/refresh": {"mode": "hold-head"}}' >"$front_script"
start=$(date +%s.%N)
run_start held
took=$(python3 -c "print($(date +%s.%N) - $start)")
expect_only_line held "start: own sign-in (offline)"
last_load main | grep -qF "\"href\":\"$PANEL\"" || fail "held: main is not on the panel: $(last_load main)"
[ "$(record_get)" = "$(valid_record)" ] || fail "held: the record changed: $(record_get)"
python3 -c "import sys; sys.exit(0 if 7.9 <= $took < 30 else 1)" || fail "held: the window came after $took s"
note "window main after $took s"
