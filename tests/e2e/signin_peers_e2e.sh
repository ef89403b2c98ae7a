#!/usr/bin/env bash
# The sign-in directory and the credential store as the family's other apps
# find them: a directory the environment names is used as it is; the fallback
# lies in $TMPDIR (else /tmp) and must be this user's own real directory; a
# directory that cannot be used is an I/O failure that says why; a locked
# credential store is a failure of the store, never an empty one.
source "$KV_SUPPORT/lib.sh"
source "$KV_SUPPORT/signin_lib.sh"

start_signin_server
record_clear

mode_of() { stat -c %a "$1"; }
# fallback_in BASE: the directory the program computes in BASE for this HOME.
fallback_in() {
  python3 - "$1" <<'PY'
import os, sys
h = 0x84222325
for b in os.environ.get("HOME", "").encode():
    h = ((h ^ b) * 0x1B3) & 0xFFFFFFFF
print(os.path.join(sys.argv[1], "kavio-signin-%08x" % h))
PY
}

note "KAVIO_SIGNIN_DIR naming a link to a directory is used through the link"
mkdir -p "$KV_WORK/real"
ln -s "$KV_WORK/real" "$KV_WORK/link"
KAVIO_SIGNIN_DIR="$KV_WORK/link" cli link-none --kavio-signout
expect_cli 0 "shared sign-in: signed out (no record)" ""
[ -s "$KV_WORK/real/signed-out-at" ] || fail "no marker behind the link"
record_set "$(valid_record user-1 stored-refresh-token-0001)"
: >"$KV_API_LOG"
KAVIO_SIGNIN_DIR="$KV_WORK/link" cli link-record --kavio-signout
expect_cli 0 "shared sign-in: signed out (record removed)" ""
[ "$(api_requests /api/auth/logout)" -eq 1 ] || fail "logout requests: $(cat "$KV_API_LOG")"
[ -z "$(record_get)" ] || fail "the record is still stored"
[ -L "$KV_WORK/link" ] || fail "the link was replaced"

note "a named directory open to everyone keeps its mode"
mkdir -p "$KV_WORK/open"
chmod 1777 "$KV_WORK/open"
echo 77 >"$KV_WORK/open/signed-out-at"
KAVIO_SIGNIN_DIR="$KV_WORK/open" cli open-state --kavio-signin-state
expect_cli 0 "shared sign-in: signed out" ""
KAVIO_SIGNIN_DIR="$KV_WORK/open" cli open-out --kavio-signout
expect_cli 0 "shared sign-in: signed out (no record)" ""
[ "$(mode_of "$KV_WORK/open")" = 1777 ] || fail "the named directory became $(mode_of "$KV_WORK/open")"
[ "$(cat "$KV_WORK/open/signed-out-at")" -gt 77 ] || fail "the marker did not rise"

note "a named directory of another user is used as well"
mkdir -p "$KV_WORK/foreign"
chown nobody "$KV_WORK/foreign"
KAVIO_SIGNIN_DIR="$KV_WORK/foreign" cli foreign-out --kavio-signout
expect_cli 0 "shared sign-in: signed out (no record)" ""
[ -s "$KV_WORK/foreign/signed-out-at" ] || fail "no marker in the other user's directory"

note "a missing named directory is created private, parents included"
KAVIO_SIGNIN_DIR="$KV_WORK/new/signin" cli new-out --kavio-signout
expect_cli 0 "shared sign-in: signed out (no record)" ""
[ "$(mode_of "$KV_WORK/new/signin")" = 700 ] || fail "mode $(mode_of "$KV_WORK/new/signin")"

note "a named path that cannot be a directory: an I/O failure that says why, never busy"
echo x >"$KV_WORK/a-file"
record_set "$(valid_record)"
KAVIO_SIGNIN_DIR="$KV_WORK/a-file" cli file-out --kavio-signout
expect_cli 2 "" \
  "shared sign-in: sign-out failed (io: cannot create sign-in directory $KV_WORK/a-file: Not a directory)"
[ -n "$(record_get)" ] || fail "the failed sign-out removed the record"
run_start file-start KAVIO_SIGNIN_DIR="$KV_WORK/a-file"
expect_only_line file-start \
  "start: own sign-in (io: cannot create sign-in directory $KV_WORK/a-file: Not a directory)"
record_clear

note "without XDG_RUNTIME_DIR the directory is in TMPDIR; TMP, TEMP and TEMPDIR play no part"
mkdir -p "$KV_WORK/tmpdir" "$KV_WORK/other-tmp"
XDG_RUNTIME_DIR= TMPDIR="$KV_WORK/tmpdir" TMP="$KV_WORK/other-tmp" TEMP="$KV_WORK/other-tmp" \
  TEMPDIR="$KV_WORK/other-tmp" cli tmpdir-out --kavio-signout
expect_cli 0 "shared sign-in: signed out (no record)" ""
in_tmpdir=$(fallback_in "$KV_WORK/tmpdir")
[ -s "$in_tmpdir/signed-out-at" ] || fail "no marker in $in_tmpdir"
[ "$(mode_of "$in_tmpdir")" = 700 ] || fail "the fallback is $(mode_of "$in_tmpdir")"
[ -z "$(ls -A "$KV_WORK/other-tmp")" ] || fail "TMP was used: $(ls -A "$KV_WORK/other-tmp")"

note "with TMPDIR unset or empty it is /tmp"
in_tmp=$(fallback_in /tmp)
rm -rf "$in_tmp"
KV_CLEAN_TMP="$in_tmp"
trap 'rm -rf "$KV_CLEAN_TMP"; kv_cleanup' EXIT
XDG_RUNTIME_DIR= TMPDIR= TMP="$KV_WORK/other-tmp" cli tmp-out --kavio-signout
expect_cli 0 "shared sign-in: signed out (no record)" ""
[ -s "$in_tmp/signed-out-at" ] || fail "no marker in $in_tmp"
[ -z "$(ls -A "$KV_WORK/other-tmp")" ] || fail "TMP was used: $(ls -A "$KV_WORK/other-tmp")"
rm -rf "$in_tmp"

note "the fallback made first by another user, or as a link, is refused and says why"
fallback_fails() {  # NAME WHY
  XDG_RUNTIME_DIR= TMPDIR="$KV_WORK/tmpdir" cli "$1" --kavio-signout
  expect_cli 2 "" "shared sign-in: sign-out failed (io: sign-in directory $in_tmpdir $2)"
}
rm -rf "$in_tmpdir"
mkdir -m 777 "$in_tmpdir"
chown nobody "$in_tmpdir"
fallback_fails fallback-foreign "belongs to another user"
[ "$(mode_of "$in_tmpdir")" = 777 ] || fail "another user's directory was changed"
[ ! -e "$in_tmpdir/signed-out-at" ] || fail "a marker was written into another user's directory"
rm -rf "$in_tmpdir"
mkdir -p "$KV_WORK/elsewhere"
ln -s "$KV_WORK/elsewhere" "$in_tmpdir"
fallback_fails fallback-link "is a symbolic link"
[ -z "$(ls -A "$KV_WORK/elsewhere")" ] || fail "the link was followed"

note "a locked credential store whose unlock prompt is dismissed: sign-out fails with no-vault"
# answer_prompts cancel|unlock: answers each unlock prompt of the keyring as
# it appears, as the user would: Escape, or the keyring's password and Return;
# a line per prompt in $KV_WORK/prompts. Ends the answerer started before.
: >"$KV_WORK/prompts"
answer_prompts() {
  [ -z "${KV_ANSWER_PID:-}" ] || kill "$KV_ANSWER_PID" 2>/dev/null || true
  (
    while true; do
      for w in $(xdotool search --name '^Unlock Login Keyring$' 2>/dev/null); do
        xdotool windowactivate --sync "$w" 2>/dev/null || continue
        if [ "$1" = unlock ]; then
          xdotool type --delay 20 kavio-test && xdotool key Return
        else
          xdotool key Escape
        fi
        echo "$w" >>"$KV_WORK/prompts"
      done
      sleep 0.2
    done
  ) &
  KV_ANSWER_PID=$!
  KV_PIDS+=($!)
}
prompts() { sort -u "$KV_WORK/prompts" | wc -l; }
answer_prompts cancel
record_set "$(valid_record user-9 stored-refresh-token-0009)"
dbus-send --session --print-reply --dest=org.freedesktop.secrets /org/freedesktop/secrets \
  org.freedesktop.Secret.Service.Lock array:objpath:/org/freedesktop/secrets/collection/login \
  >"$KV_WORK/lock.out" 2>&1 || fail "could not lock the collection: $(cat "$KV_WORK/lock.out")"
: >"$KV_API_LOG"
marker_before=$(marker)
cli locked-out --kavio-signout
expect_cli 2 "" "shared sign-in: sign-out failed (no-vault)"
[ "$(prompts)" -ge 1 ] || fail "the Secret Service was not asked to unlock"
[ "$(api_requests /api/auth/logout)" -eq 0 ] || fail "a logout was sent: $(cat "$KV_API_LOG")"
[ "$(marker)" = "$marker_before" ] || fail "the marker rose on a failed sign-out"
cli locked-state --kavio-signin-state
expect_cli 0 "shared sign-in: signed out" ""

note "a locked credential store at start-up: no-vault, the panel opens, the page hears no-vault"
before=$(loads main)
LANG=C.UTF-8 LC_ALL= LANGUAGE= start_shell locked
wait_loads main $((before + 1)) 40
wait_for "$KV_WORK/locked.err" 'start: own sign-in \(no-vault\)'
expect_only_line locked "start: own sign-in (no-vault)"
step main kavio_signin_state '{}'
expect_value '{"signed_in":false}'
step main kavio_signin_forget '{}'
expect_error no-vault
step main kavio_signin_share '{"ticket":"ticket-1"}'
expect_error no-vault
[ "$(api_requests /api/auth/refresh)" -eq 0 ] || fail "a refresh was sent with a locked store"
[ "$(api_requests /api/auth/logout)" -eq 0 ] || fail "a logout was sent with a locked store"
screenshot locked-store
stop_shell locked
# Still there, for whoever unlocks the store.
secret-tool search --all service ir.kavio.desktop.signin account shared 2>&1 \
  | grep -q "label = Kavio shared sign-in" || fail "the locked record is gone"

note "the user unlocks the store at the prompt: the sign-out goes through"
answer_prompts unlock
prompts_before=$(prompts)
: >"$KV_API_LOG"
cli unlocked-out --kavio-signout
expect_cli 0 "shared sign-in: signed out (record removed)" ""
[ "$(prompts)" -gt "$prompts_before" ] || fail "no unlock prompt was shown"
[ "$(api_requests /api/auth/logout)" -eq 1 ] || fail "logout requests: $(cat "$KV_API_LOG")"
[ -z "$(record_get)" ] || fail "the record is still stored"
echo "PASS"
