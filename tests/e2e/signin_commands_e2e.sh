#!/usr/bin/env bash
# The page sign-in commands from window "main" on the panel, from a "private-"
# window, and from window "main" on another host; with the switch on and off.
source "$KV_SUPPORT/lib.sh"
source "$KV_SUPPORT/signin_lib.sh"

start_signin_server
record_clear
script_api '{}'
host="https://$KV_PANEL_HOST"
lines_of() { count_lines "$KV_WORK/$1.err" "^\[kavio-signin\] $2\$"; }
api_last() { grep "\"path\": \"$1\"" "$KV_API_LOG" | tail -n1; }

LANG=C.UTF-8 LC_ALL= LANGUAGE= start_shell on
wait_loads main 1 40

note "state, mint and share from window main on the panel"
step main kavio_signin_state '{}'
expect_value '{"signed_in":false}'
step main kavio_signin_mint '{"access":"  \t "}'
expect_error bad-token
[ "$(api_requests /api/sso/ticket)" -eq 0 ] || fail "a blank token was sent"
step main kavio_signin_mint '{"access":" access-page-1"}'
expect_value true
api_last /api/sso/ticket | grep -qF '"authorization": "Bearer  access-page-1"' \
  || fail "ticket request: $(api_last /api/sso/ticket)"
api_last /api/sso/ticket | grep -qF '"lock": true' || fail "no lock during the mint"
api_last /api/sso/client-session | grep -qF '"lock": true' || fail "no lock during the redeem"
record_get | grep -q '^{"v":1,"user_id":"user-1","refresh_token":"session-refresh-token-[0-9]*","updated_at":[0-9]*}$' \
  || fail "minted record: $(record_get)"
[ "$(lines_of on 'mint: shared record written')" -eq 1 ] || fail "mint log: $(cat "$KV_WORK/on.err")"
step main kavio_signin_state '{}'
expect_value '{"signed_in":true}'
step main kavio_signin_share '{"ticket":"ticket-from-page-0001"}'
expect_value true
api_last /api/sso/client-session | grep -qF 'ticket-from-page-0001' \
  || fail "redeem request: $(api_last /api/sso/client-session)"
[ "$(lines_of on 'adopt: shared record written')" -eq 1 ] || fail "adopt log"

note "failure words"
before=$(record_get)
script_api '{"/api/sso/client-session": {"status": 401, "json": {}}}'
step main kavio_signin_share '{"ticket":"ticket-from-page-0002"}'
expect_error refused
script_api '{"/api/sso/ticket": {"status": 500, "json": {}}}'
step main kavio_signin_mint '{"access":"access-page-2"}'
expect_error unavailable
script_api '{"/api/sso/ticket": {"status": 200, "json": {"ticket": "fifteen-bytes-x"}}}'
step main kavio_signin_mint '{"access":"access-page-3"}'
expect_error bad-reply
script_api '{"/api/sso/client-session": {"status": 200, "json": {"user": {"id": "a.b"}, "token": "t", "refreshToken": "session-refresh-token-9"}}}'
step main kavio_signin_share '{"ticket":"ticket-from-page-0003"}'
expect_error no-vault
script_api '{}'
[ "$(record_get)" = "$before" ] || fail "a failed command changed the record"
for w in "adopt: refused" "mint: unavailable" "mint: bad-reply" "adopt: no-vault"; do
  [ "$(lines_of on "$w")" -eq 1 ] || fail "no log line \"$w\""
done
hold_lock 6
step main kavio_signin_share '{"ticket":"ticket-from-page-0004"}'
expect_error busy
release_lock

note "a private- window may only forget"
step main kavio_open_window "{\"url\":\"$host/app/authenticator/?tag=p1\",\"label\":\"private-1\",\"title\":\"Private One\"}"
expect_value null
wait_loads p1 1 20
for c in kavio_signin_state kavio_signin_forget_here; do
  step p1 "$c" '{}'
  expect_error no
done
step p1 kavio_signin_mint '{"access":"access-page-4"}'
expect_error no
step p1 kavio_signin_share '{"ticket":"ticket-from-page-0005"}'
expect_error no
main_loads=$(loads main)
step p1 kavio_signin_forget '{}'
expect_value true
[ -z "$(record_get)" ] || fail "forget kept the record"
[ "$(lines_of on 'forget: record removed')" -eq 1 ] || fail "forget log"
# The raised marker reaches this app's own watch, which returns main to the panel.
wait_loads main $((main_loads + 1)) 5
[ "$(lines_of on "$SIGNIN_LINE_ELSEWHERE")" -eq 1 ] || fail "the watch did not act once"

note "window main on another host may only forget"
navigate main "https://$KV_SECOND_HOST/app/authenticator/?tag=other"
wait_loads other 1 20
for c in kavio_signin_state kavio_signin_forget_here; do
  step other "$c" '{}'
  expect_error no
done
step other kavio_signin_mint '{"access":"access-page-5"}'
expect_error no
main_loads=$(loads main)
marker_before=$(marker)
step other kavio_signin_forget '{}'
expect_value false
[ "$(lines_of on 'forget: no record')" -eq 1 ] || fail "forget without a record: log"
[ "$(marker)" -gt "$marker_before" ] || fail "the marker did not rise"
wait_loads main $((main_loads + 1)) 5
last_load main | grep -qF "\"href\":\"$PANEL\"" || fail "main is not back on the panel: $(last_load main)"

note "forget_here clears its own window without a second clearing by the watch"
record_set "$(valid_record)"
sleep 2
elsewhere_before=$(lines_of on "$SIGNIN_LINE_ELSEWHERE")
main_loads=$(loads main)
# The page may be gone before its reply arrives: the log tells the result.
send main kavio_signin_forget_here '{}'
wait_loads main $((main_loads + 1)) 5
[ "$(lines_of on 'forget: record removed')" -eq 2 ] || fail "forget_here did not remove the record"
[ -z "$(record_get)" ] || fail "forget_here kept the record"
last_load main | grep -qF '"cookie":""' || fail "cookies kept: $(last_load main)"
[ "$(lines_of on 'forget: this app clears its cookies now')" -eq 1 ] || fail "forget_here log"
sleep 2.5
[ "$(lines_of on "$SIGNIN_LINE_ELSEWHERE")" -eq "$elsewhere_before" ] || fail "the watch acted on its own sign-out"
[ "$(loads main)" -eq $((main_loads + 1)) ] || fail "main reloaded again"
stop_shell on
screenshot signin-commands-on

note "switched off, started on another panel address of the panel host"
record_set "$(valid_record)"
: >"$KV_API_LOG"
marker_before=$(marker)
KAVIO_SHARED_SIGNIN=0 LANG=C.UTF-8 LC_ALL= LANGUAGE= start_shell off "$host/app/authenticator/?tag=off"
wait_loads off 1 40
step off kavio_signin_state '{}'
expect_value '{"signed_in":false}'
step off kavio_signin_mint '{"access":"access-page-6"}'
expect_value false
step off kavio_signin_share '{"ticket":"ticket-from-page-0006"}'
expect_value false
step off kavio_signin_forget '{}'
expect_value false
[ "$(record_get)" = "$(valid_record)" ] || fail "switched off changed the record"
[ "$(marker)" = "$marker_before" ] || fail "switched off raised the marker"
[ ! -s "$KV_API_LOG" ] || fail "switched off sent: $(cat "$KV_API_LOG")"
main_loads=$(loads main)
send off kavio_signin_forget_here '{}'
# Back to the built-in panel address, not the one this app was started with.
wait_loads main $((main_loads + 1)) 5
last_load main | grep -qF "\"href\":\"$PANEL\"" || fail "not on the built-in panel: $(last_load main)"
[ "$(lines_of off 'forget: this app clears its cookies now')" -eq 1 ] || fail "forget_here log (off)"
[ "$(record_get)" = "$(valid_record)" ] || fail "forget_here switched off changed the record"
stop_shell off
echo "PASS"
