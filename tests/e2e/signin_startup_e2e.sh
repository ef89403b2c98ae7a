#!/usr/bin/env bash
# The start-up sign-in with the real binary, keyring and HTTPS: a stored record
# is rotated and handed off through a ticket; refused, offline, busy, no-record
# and no-vault starts log their word and open the panel address. In the
# fallback directory under TMPDIR, what another user put there while it was
# open (a FIFO marker, a lock file of theirs dated 2100, a marker linked to a
# file of theirs) neither hangs the start nor keeps the sign-in busy, and a
# sign-out writes a marker of this user's own.
source "$KV_SUPPORT/lib.sh"
source "$KV_SUPPORT/signin_lib.sh"

start_signin_server

expect_on_panel() {
  last_load main | grep -qF "\"href\":\"$PANEL\"" || fail "$1: main is not on the panel: $(last_load main)"
}

note "hand-off: rotate, store, mint, open the hand-off address"
record_set "$(valid_record user-7 stored-refresh-token-0001)"
mkdir -p "$SIGNIN_DIR"
echo 1234 >"$SIGNIN_DIR/signed-out-at"
script_api '{}'
: >"$KV_API_LOG"
run_start handoff
expect_only_line handoff "start: shared session → ticket hand-off"
python3 - "$KV_API_LOG" "$KV_PANEL_HOST" <<'PY' || fail "hand-off requests: $(cat "$KV_API_LOG")"
import json, sys, urllib.parse
log = [json.loads(l) for l in open(sys.argv[1])]
host = sys.argv[2]
refresh, ticket, session = log[0], log[1], log[2]
assert refresh["path"] == "/api/auth/refresh", refresh
assert json.loads(refresh["body"]) == {"refreshToken": "stored-refresh-token-0001"}, refresh
assert refresh["lock"], "no lock during the refresh"
assert ticket["path"] == "/api/sso/ticket", ticket
assert ticket["authorization"].startswith("Bearer access-"), ticket
assert json.loads(ticket["body"]) == {"panel": "meko-desktop"}, ticket
assert ticket["lock"], "no lock during the ticket request"
# One TLS connection carries both requests of the start-up.
assert ticket["connection"] == refresh["connection"], (refresh, ticket)
assert session["method"] == "GET" and session["path"] == "/api/sso/session", session
assert session["host"] == host, session
q = urllib.parse.parse_qs(session["query"])
assert q["ticket"][0].startswith("ticket-0123456789/"), q
assert q["next"] == ["/app/authenticator?standalone=1&sv=1.1.1.20"], q
assert "next=%2Fapp%2Fauthenticator%3Fstandalone%3D1%26sv%3D1.1.1.20" in session["query"], session
PY
expect_on_panel handoff
record=$(record_get)
echo "$record" | grep -q '^{"v":1,"user_id":"user-7","refresh_token":"rotated-refresh-token-[0-9]*","updated_at":[0-9]*}$' \
  || fail "rotated record: $record"
[ ! -e "$SIGNIN_DIR/device.lock" ] || fail "lock left behind"

note "refused: the refresh answered 401 deletes the record"
record_set "$(valid_record)"
script_api '{"/api/auth/refresh": {"status": 401, "json": {}}}'
run_start refused
expect_only_line refused "start: own sign-in (refused)"
expect_on_panel refused
[ -z "$(record_get)" ] || fail "refused kept the record: $(record_get)"

note "offline: a failing server keeps the record"
record_set "$(valid_record)"
script_api '{"/api/auth/refresh": {"status": 503, "body": "down"}}'
run_start offline
expect_only_line offline "start: own sign-in (offline)"
expect_on_panel offline
[ "$(record_get)" = "$(valid_record)" ] || fail "offline changed the record: $(record_get)"

note "ticket refused after a good refresh: the rotated record is deleted"
script_api '{"/api/sso/ticket": {"status": 403, "json": {}}}'
run_start ticket-refused
expect_only_line ticket-refused "start: own sign-in (refused)"
[ -z "$(record_get)" ] || fail "ticket refusal kept the record"

note "no-record, also for a record of another version, which stays"
script_api '{}'
: >"$KV_API_LOG"
run_start no-record
expect_only_line no-record "start: own sign-in (no-record)"
expect_on_panel no-record
v2='{"v":2,"user_id":"user-1","refresh_token":"stored-refresh-token-0001"}'
record_set "$v2"
run_start v2
expect_only_line v2 "start: own sign-in (no-record)"
[ "$(record_get)" = "$v2" ] || fail "the v2 record was touched"
[ "$(api_requests /api/auth/refresh)" -eq 0 ] || fail "a refresh was sent without a record"

note "busy: another process holds device.lock"
record_set "$(valid_record)"
hold_lock 8
t0=$(date +%s.%N)
run_start busy
expect_only_line busy "start: own sign-in (busy)"
expect_on_panel busy
awk -v a="$t0" -v b="$(date +%s.%N)" 'BEGIN { exit !(b - a >= 2.9) }' || fail "busy came before the 3 s wait"
[ "$(record_get)" = "$(valid_record)" ] || fail "busy changed the record"
release_lock

note "no-vault: the Secret Service cannot be reached"
run_start no-vault DBUS_SESSION_BUS_ADDRESS=unix:path=/nonexistent/bus
expect_only_line no-vault "start: own sign-in (no-vault)"
expect_on_panel no-vault
[ "$(record_get)" = "$(valid_record)" ] || fail "no-vault changed the record"

note "switched off: only the off line, the record untouched"
: >"$KV_API_LOG"
run_start off KAVIO_SHARED_SIGNIN=0
expect_only_line off "start: off"
[ "$(record_get)" = "$(valid_record)" ] || fail "off changed the record"
[ ! -s "$KV_API_LOG" ] || fail "off sent requests: $(cat "$KV_API_LOG")"
screenshot signin-startup

note "fallback directory under TMPDIR with entries another user put there while it was open"
fallback_tmp="$KV_WORK/stmp"
fallback="$fallback_tmp/$(basename "$SIGNIN_DIR")"
mkdir -p "$fallback"
chmod 1777 "$fallback_tmp"
chmod 0777 "$fallback"
mkfifo -m 0666 "$fallback/signed-out-at"
echo 99 >"$fallback/device.lock"
chown 65534:65534 "$fallback/device.lock"
touch -d 2100-01-01 "$fallback/device.lock"
record_set "$(valid_record)"
script_api '{}'
run_start planted XDG_RUNTIME_DIR= TMPDIR="$fallback_tmp"
expect_only_line planted "start: shared session → ticket hand-off"
[ ! -e "$fallback/device.lock" ] || fail "the other user's lock file is still there"
[ -p "$fallback/signed-out-at" ] || fail "the FIFO marker went away at start-up"
[ "$(stat -c %a "$fallback")" = 700 ] || fail "the fallback directory is still open: $(stat -c %a "$fallback")"

note "a marker linked to another user's file, pinned at the largest value, is replaced at sign-out"
rm "$fallback/signed-out-at"
echo 9223372036854775807 >"$KV_WORK/theirs"
chown 65534:65534 "$KV_WORK/theirs"
chmod 0666 "$KV_WORK/theirs"
ln "$KV_WORK/theirs" "$fallback/signed-out-at"
XDG_RUNTIME_DIR= TMPDIR="$fallback_tmp" cli pinned --kavio-signout
expect_cli 0 "shared sign-in: signed out (record removed)" ""
[ "$(cat "$KV_WORK/theirs")" = 9223372036854775807 ] || fail "written through to the other user's file"
[ "$(stat -c '%u %h' "$fallback/signed-out-at")" = "$(id -u) 1" ] || fail "the marker is not this user's own"
value="$(cat "$fallback/signed-out-at")"
[ "$value" -lt 9223372036854775807 ] && [ "$value" -gt 1700000000000 ] || fail "marker value $value"
echo "PASS"
