#!/usr/bin/env bash
# Sign-out everywhere from the command line while two apps run: both clear
# their browsing data and return to their panel address, logging once per
# acting check. The two command-line modes: lines, streams, exit codes, busy.
source "$KV_SUPPORT/lib.sh"
source "$KV_SUPPORT/signin_lib.sh"

start_signin_server
record_clear

elsewhere() { count_lines "$KV_WORK/$1.err" "\[kavio-signin\] $SIGNIN_LINE_ELSEWHERE\$"; }

note "two apps on their panel addresses"
LANG=C.UTF-8 LC_ALL= LANGUAGE= start_shell a
LANG=C.UTF-8 LC_ALL= LANGUAGE= start_shell b "https://$KV_PANEL_HOST/app/authenticator?tag=b"
wait_loads main 1 40
wait_loads b 1 40
wait_for "$KV_WORK/a.err" 'start: own sign-in \(no-record\)'
wait_for "$KV_WORK/b.err" 'start: own sign-in \(no-record\)'
sleep 2
[ "$(elsewhere a)" -eq 0 ] && [ "$(elsewhere b)" -eq 0 ] || fail "a check acted without a sign-out"

note "--kavio-signout from a third process, with a record"
record_set "$(valid_record user-1 stored-refresh-token-0001)"
cli signout1 --kavio-signout
t0=$(date +%s%3N)
expect_cli 0 "shared sign-in: signed out (record removed)" ""
[ -z "$(record_get)" ] || fail "the record is still stored"
python3 - "$KV_API_LOG" <<'PY' || fail "logout request: $(grep logout "$KV_API_LOG")"
import json, sys
out = [e for e in map(json.loads, open(sys.argv[1])) if e["path"] == "/api/auth/logout"]
assert len(out) == 1 and out[0]["lock"], out
assert out[0]["body"] == '{"everywhere":true,"refreshToken":"stored-refresh-token-0001"}', out
PY
first_marker=$(marker)
[ -n "$first_marker" ] || fail "no marker"
wait_loads main 2 5
wait_loads b 2 5
t1=$(date +%s%3N)
[ $((t1 - t0)) -le 2500 ] || fail "the apps took $((t1 - t0)) ms to return to the panel"
last_load main | grep -qF "\"href\":\"$PANEL\"" || fail "a is not on its panel: $(last_load main)"
last_load b | grep -qF "\"href\":\"https://$KV_PANEL_HOST/app/authenticator?tag=b\"" \
  || fail "b is not on its panel: $(last_load b)"
last_load main | grep -qF '"cookie":""' || fail "a kept its cookies: $(last_load main)"
last_load b | grep -qF '"cookie":""' || fail "b kept its cookies: $(last_load b)"
sleep 2
[ "$(elsewhere a)" -eq 1 ] || fail "a logged $(elsewhere a) sign-out lines"
[ "$(elsewhere b)" -eq 1 ] || fail "b logged $(elsewhere b) sign-out lines"
[ "$(loads main)" -eq 2 ] && [ "$(loads b)" -eq 2 ] || fail "a check acted twice on one sign-out"
screenshot signout-both

note "without a record: no request, the marker still rises; window a gains focus meanwhile"
requests_before=$(api_requests /api/auth/logout)
a_wid=$(xdotool search --pid "$(shell_pid a)" --onlyvisible --name '^Authenticator$' | head -n1)
b_wid=$(xdotool search --pid "$(shell_pid b)" --onlyvisible --name '^Authenticator$' | head -n1)
[ -n "$b_wid" ] && xdotool windowactivate "$b_wid" 2>/dev/null || true
cli signout2 --kavio-signout
[ -n "$a_wid" ] && xdotool windowactivate "$a_wid" 2>/dev/null || true
expect_cli 0 "shared sign-in: signed out (no record)" ""
[ "$(marker)" -gt "$first_marker" ] || fail "the marker did not rise: $(marker)"
[ "$(api_requests /api/auth/logout)" -eq "$requests_before" ] || fail "a logout was sent without a record"
wait_loads main 3 5
wait_loads b 3 5
sleep 2
[ "$(elsewhere a)" -eq 2 ] && [ "$(elsewhere b)" -eq 2 ] || fail "lines: a $(elsewhere a), b $(elsewhere b)"

note "the state query"
cli state1 --kavio-signin-state
expect_cli 0 "shared sign-in: signed out" ""
record_set "$(valid_record)"
cli state2 --kavio-signin-state
expect_cli 0 "shared sign-in: signed in" ""
cli state3 --kavio-signout --kavio-signin-state
expect_cli 0 "shared sign-in: signed in" ""
cli state4 x --kavio-signin-state --kavio-signout
expect_cli 0 "shared sign-in: signed in" ""
KAVIO_SHARED_SIGNIN=0 cli state5 --kavio-signin-state
expect_cli 0 "shared sign-in: signed in" ""
[ -n "$(record_get)" ] || fail "the state query removed the record"

note "busy while another process holds the lock: nothing changes"
marker_before=$(marker)
hold_lock 6
cli busy --kavio-signout
expect_cli 2 "" "shared sign-in: sign-out failed (busy)"
[ -n "$(record_get)" ] || fail "busy removed the record"
[ "$(marker)" = "$marker_before" ] || fail "busy raised the marker"
release_lock

note "switched off for the apps: the sign-out still works"
KAVIO_SHARED_SIGNIN=0 cli off --kavio-signout
expect_cli 0 "shared sign-in: signed out (record removed)" ""

note "an invalid stored secret: signed out, and a sign-out removes it"
record_set "not a record"
cli bad1 --kavio-signin-state
expect_cli 0 "shared sign-in: signed out" ""
cli bad2 --kavio-signout
expect_cli 0 "shared sign-in: signed out (no record)" ""
[ -z "$(record_get)" ] || fail "the invalid secret stayed"
# The last two sign-outs may fall into one watch interval: one reload or two.
wait_loads main 4 5
stop_shell a
stop_shell b

note "the option in capitals or with a value is no option: the app starts"
before=$(loads main)
LANG=C.UTF-8 LC_ALL= LANGUAGE= start_shell caps --KAVIO-SIGNOUT --kavio-signout=1
wait_loads main $((before + 1)) 30
wait_for "$KV_WORK/caps.err" 'start: own sign-in'
[ ! -s "$KV_WORK/caps.out" ] || fail "the app printed: $(cat "$KV_WORK/caps.out")"
stop_shell caps
echo "PASS"
