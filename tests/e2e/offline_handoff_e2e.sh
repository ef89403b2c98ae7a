#!/usr/bin/env bash
# A sign-in hand-off address that fails to load shows the offline page, whose
# retry goes to the panel address, not back to the hand-off address.
source "$KV_SUPPORT/lib.sh"
source "$KV_SUPPORT/signin_lib.sh"
export LANG=C.UTF-8 LC_ALL= LANGUAGE=

start_signin_server
script_api '{"/api/sso/session": {"reset": true}}'
record_set "$(valid_record)"

start_shell main
wait_for "$KV_API_LOG" '"path": "/api/sso/session"' 30
grep -q 'start: shared session → ticket hand-off' "$KV_WORK/main.err" || fail "no hand-off"
sleep 2
screenshot offline-handoff
# The timed retry (10 s) loads the panel address itself.
wait_loads main 1 20
load=$(last_load main)
echo "$load" | grep -qF "\"href\":\"$PANEL\"" || fail "retry went to: $load"
[ "$(api_requests /api/sso/session)" -le 2 ] || fail "the hand-off address was retried"
echo "PASS"
