#!/usr/bin/env bash
# Two running copies of the program share the user's download directory. Copy A
# installs a signed installer and exits; copy B then begins the same name and
# writes other bytes into it. What the package tool is handed (a .deb, through
# the xdg-open stand-in, which a real desktop opens only after A has gone) and
# what is executed (an AppImage that records itself) is still the signed file.
# Another user's directory at the name "kavio-update" stops neither copy.
source "$KV_SUPPORT/lib.sh"

# An installer program that records what runs (tests/update/recorder.c).
mkdir -p "$KV_WORK/prog"
gcc -O1 -o "$KV_WORK/prog/recorder" "$KV_SUPPORT/../../update/recorder.c" || fail "cannot build the recording installer"
KV_UPDATE_PROGRAM="$KV_WORK/prog/recorder"
source "$KV_SUPPORT/../../update/update_e2e_setup.sh"
install_publisher
export KV_INSTALLER_LOG="$KV_WORK/installer.log"

# Another user holds the name without the user id.
mkdir -p "$KV_WORK/tmp/kavio-update"
chown 65534:65534 "$KV_WORK/tmp/kavio-update"
chmod 0700 "$KV_WORK/tmp/kavio-update"

other_bytes="$(printf 'B%.0s' $(seq 32))"
# a_installs_then_b_writes A FIXTURE NAME: copy A installs FIXTURE as NAME and
# exits; copy B (tag b) then begins NAME and writes 32 other bytes into it.
a_installs_then_b_writes() {
  local a="$1" file="$2" name="$3"
  UPDATE_TAG=a
  upload "\"file\":\"$file\",\"name\":\"$name\",\"total\":\"size\",\"chunk\":4096,\"install\":true"
  check "$ok_chunks" "$file handed over to $a"
  check "r['install']['ok'] and r['install']['value'] == '$downloads/$name'" "$a installs $file"
  wait_exit "$a"
  [ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC of $a after the install"
  UPDATE_TAG=b
  invoke kavio_update_begin "{\"filename\":\"$name\",\"total\":32}"
  check "r['ok'] and r['value'] == '$downloads/$name'" "B downloads into A's file"
  invoke kavio_update_chunk "{\"data\":\"$(printf '%s' "$other_bytes" | base64 -w0)\"}"
  check "r['ok'] and r['value'] == 32" "B writes"
  [ "$(cat "$downloads/$name")" = "$other_bytes" ] || fail "B's bytes are not in $downloads/$name"
  invoke kavio_update_install
  check "r['ok'] is False and r['error'].startswith('signature verification failed: ')" \
    "B's bytes are refused"
  running b
}

note "a .deb: the package tool reads the signed file after B wrote"
start a1 a
start b b
a_installs_then_b_writes a1 signed.deb kavio_1.2_amd64.deb
[ "$(grep -c . "$KV_WORK/xdg-open.log")" = 1 ] || fail "xdg-open calls: $(cat "$KV_WORK/xdg-open.log")"
handed="$(cut -d'|' -f1 "$KV_WORK/xdg-open.log")"
cmp -s "$fx/signed.deb" "$handed" || fail "the package tool reads other bytes than the signed .deb"
case "$handed" in "$downloads"/.install-*/kavio_1.2_amd64.deb) ;; *) fail "xdg-open was handed $handed" ;; esac

note "an AppImage: what was executed, and what its path still holds, is the signed file"
start a2 a
a_installs_then_b_writes a2 program.AppImage Kavio-1.2.AppImage
wait_for "$KV_INSTALLER_LOG" . 10
[ "$(grep -c . "$KV_INSTALLER_LOG")" = 1 ] || fail "installer runs: $(cat "$KV_INSTALLER_LOG")"
executed="$(cat "$KV_INSTALLER_LOG")"
cmp -s "$fx/program.AppImage" "$KV_INSTALLER_LOG.exe" || fail "other bytes than the signed AppImage ran"
cmp -s "$fx/program.AppImage" "$executed" || fail "the executed AppImage's file holds other bytes now"
case "$executed" in "$downloads"/.install-*/Kavio-1.2.AppImage) ;; *) fail "executed $executed" ;; esac
[ "$(grep -c . "$KV_WORK/xdg-open.log")" = 1 ] || fail "xdg-open ran for the AppImage"
[ "$(stat -c %u "$KV_WORK/tmp/kavio-update")" = 65534 ] && [ -z "$(ls -A "$KV_WORK/tmp/kavio-update")" ] ||
  fail "the other user's directory was used"

echo "PASS"
