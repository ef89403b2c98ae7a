#!/usr/bin/env bash
# Runs a test script in a private mount and network namespace where the panel
# host and the maker's other hosts resolve to 127.0.0.1 and a throwaway CA is
# in the system trust bundle, under Xvfb with a window manager, a D-Bus
# session and an unlocked keyring in a throwaway HOME.
#
#   netns-run.sh <test-script> [args...]
#
# The test script sees: KV_WORK (a private work dir), KV_CERT/KV_KEY (server
# certificate for every test host), KV_CA (the CA), KV_BIN (the shell binary),
# KV_SUPPORT (this folder), DISPLAY, and HOME/XDG_RUNTIME_DIR of its own.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
test_script="$(cd "$(dirname "$1")" && pwd)/$(basename "$1")"
shift

if [ "$(id -u)" -ne 0 ]; then
  echo "end-to-end tests need root (private namespaces)"; exit 1
fi

: "${KV_PANEL_HOST:=panel.kavio.ir}"
: "${KV_MAKER_DOMAIN:=kavio.ir}"
: "${KV_SECOND_HOST:=app.kavio.ir}"
export KV_PANEL_HOST KV_MAKER_DOMAIN KV_SECOND_HOST

work="$(mktemp -d /tmp/kv.XXXXXX)"
export KV_WORK="$work"
cleanup() { rm -rf "$work"; }
trap cleanup EXIT

# Hosts the tests may use besides localhost: the panel host, the second host,
# deeper and other subdomains of the maker's domain, the bare domain, and a
# foreign host.
hosts=("$KV_PANEL_HOST" "$KV_SECOND_HOST" "$KV_MAKER_DOMAIN" "deep.sub.$KV_MAKER_DOMAIN"
       "other.$KV_MAKER_DOMAIN" "foreign.example")
{
  echo "127.0.0.1 localhost"
  for h in "${hosts[@]}"; do echo "127.0.0.1 $h"; done
} > "$work/hosts"
echo "nameserver 127.0.0.1" > "$work/resolv.conf"

# Throwaway CA and one server certificate for every host (and localhost).
bash "$here/../../support/make-test-ca.sh" "$work" "${hosts[@]}"
cat /etc/ssl/certs/ca-certificates.crt "$work/ca.pem" > "$work/ca-bundle.crt"
export KV_CA="$work/ca.pem" KV_CERT="$work/server.pem" KV_KEY="$work/server.key"
export KV_SUPPORT="$here"
export KV_TEST_SCRIPT="$test_script"

exec unshare --mount --net --pid --fork --kill-child --mount-proc -- bash "$here/netns-inner.sh" "$@"
