#!/usr/bin/env bash
# Another local user (uid 65534, support/swap_attacker.py) attacks the
# self-update of the real binary: it watches the verifiers' command lines for
# the private copy's directory and keeps trying to exchange the download
# directory for one of its own with one atomic rename. With a temporary
# directory that user may rename entries in (0777 without the sticky bit, or
# 1777 but the other user's), the download is refused before anything is
# written or started; under a temporary directory like /tmp (root's, sticky)
# every exchange is refused and what is handed on (.deb) or run (AppImage) is
# the signed file.
source "$KV_SUPPORT/lib.sh"

mkdir -p "$KV_WORK/prog" "$KV_WORK/attack"
gcc -O1 -o "$KV_WORK/prog/recorder" "$KV_SUPPORT/../../update/recorder.c" || fail "cannot build the recording installer"
cp "$KV_SUPPORT/swap_attacker.py" "$KV_WORK/prog/"
chmod 0755 "$KV_WORK/prog" "$KV_WORK/prog/swap_attacker.py"
chmod 0777 "$KV_WORK/attack"
chmod 0711 "$KV_WORK"  # the other user passes through to the temporary directories
KV_UPDATE_PROGRAM="$KV_WORK/prog/recorder"
source "$KV_SUPPORT/../../update/update_e2e_setup.sh"
install_publisher
export KV_INSTALLER_LOG="$KV_WORK/installer.log"
names=(kavio_1.2_amd64.deb Kavio-1.2.AppImage)

# attack NAME: the other user's process against $KV_UPDATE_TMP; its log in $attack_log.
attack() {
  attack_log="$KV_WORK/attack/$1.log"
  setpriv --reuid=65534 --regid=65534 --clear-groups \
    /usr/bin/python3 "$KV_WORK/prog/swap_attacker.py" "$KV_UPDATE_TMP" "$attack_log" 120 "${names[@]}" \
    2>"$KV_WORK/attack-$1.err" &
  KV_PIDS+=($!)
  attack_pid=$!
  wait_for "$attack_log" '^ready$' 20
}
stop_attack() {
  kill "$attack_pid" 2>/dev/null || true
  wait "$attack_pid" 2>/dev/null || true
}
use_tmp() {  # use_tmp DIR MODE OWNER
  KV_UPDATE_TMP="$1"
  downloads="$KV_UPDATE_TMP/kavio-update-$(id -u)"
  mkdir -p "$1"
  chown "$3" "$1"
  chmod "$2" "$1"
}
stop_program() { kill "$(shell_pid "$1")" 2>/dev/null || true; wait "$(shell_pid "$1")" 2>/dev/null || true; }

refused_before_anything() {  # refused_before_anything PROGRAM WHY
  local file name text
  for i in 0 1; do
    file=$([ "$i" = 0 ] && echo signed.deb || echo program.AppImage)
    name="${names[$i]}"
    upload "\"file\":\"$file\",\"name\":\"$name\",\"total\":\"size\",\"chunk\":65536,\"install\":true"
    text="the temporary directory $KV_UPDATE_TMP is not safe for downloads: $2"
    check "r['begin']['ok'] is False and r['begin']['error'] == $(python3 -c 'import json,sys; print(json.dumps(sys.argv[1]))' "$text")" \
      "$file: begin refused"
    check "r['install']['ok'] is False and r['install']['error'] == 'no download in progress'" "$file: no install"
  done
  running "$1"
  [ -z "$(ls -A "$KV_UPDATE_TMP" | grep '^kavio-update' || true)" ] || fail "a download directory was made: $(ls -A "$KV_UPDATE_TMP")"
  [ ! -s "$KV_WORK/xdg-open.log" ] && [ ! -e "$KV_INSTALLER_LOG" ] || fail "an installer was started"
  stop_program "$1"
}

note "TMPDIR 0777 without the sticky bit: refused before anything is written"
use_tmp "$KV_WORK/open" 0777 root
start open
attack open
refused_before_anything open "$KV_UPDATE_TMP may be changed by other users (no sticky bit)"
stop_attack

note "TMPDIR 1777 owned by the other user: refused before anything is written"
use_tmp "$KV_WORK/theirs" 1777 65534
start theirs
attack theirs
refused_before_anything theirs "$KV_UPDATE_TMP belongs to another user"
stop_attack

note "TMPDIR 1777 owned by root, as /tmp: the exchange is refused, the signed files are used"
use_tmp "$KV_WORK/sticky" 1777 root
start deb
attack sticky
upload "\"file\":\"signed.deb\",\"name\":\"${names[0]}\",\"total\":\"size\",\"chunk\":4096,\"install\":true"
check "$ok_chunks" "the .deb handed over"
check "r['install']['ok'] and r['install']['value'] == '$downloads/${names[0]}'" "the .deb installs"
wait_exit deb
[ "$EXIT_RC" = 0 ] || fail "exit code $EXIT_RC after the .deb install"
start appimage
upload "\"file\":\"program.AppImage\",\"name\":\"${names[1]}\",\"total\":\"size\",\"chunk\":65536,\"install\":true"
check "$ok_chunks" "the AppImage handed over"
check "r['install']['ok'] and r['install']['value'] == '$downloads/${names[1]}'" "the AppImage installs"
wait_exit appimage
wait_for "$KV_INSTALLER_LOG" . 20
sleep 3  # as a desktop's package tool, read the handed path after the program has gone
stop_attack

[ "$(grep -c . "$KV_WORK/xdg-open.log")" = 1 ] || fail "xdg-open calls: $(cat "$KV_WORK/xdg-open.log")"
handed="$(cut -d'|' -f1 "$KV_WORK/xdg-open.log")"
cmp -s "$fx/signed.deb" "$handed" || fail "the package tool reads other bytes than the signed .deb"
[ "$(cat "$KV_INSTALLER_LOG")" = "$(ls -d "$downloads"/.install-*/"${names[1]}")" ] || fail "installer runs: $(cat "$KV_INSTALLER_LOG")"
cmp -s "$fx/program.AppImage" "$KV_INSTALLER_LOG.exe" || fail "other bytes than the signed AppImage ran"
! grep -q '^exchanged' "$attack_log" || fail "the other user exchanged the download directory: $(cat "$attack_log")"
grep -q "^refused kavio-update-$(id -u): Operation not permitted$" "$attack_log" ||
  fail "no exchange was tried: $(cat "$attack_log")"
! grep -q '^name ' "$attack_log" || fail "a verifier's command line named the private directory: $(cat "$attack_log")"
note "the other user's view: $(tr '\n' ';' <"$attack_log")"

echo "PASS"
