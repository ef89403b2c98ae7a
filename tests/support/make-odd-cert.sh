#!/usr/bin/env bash
# Makes a server certificate that a client must refuse, signed by the test CA
# that make-test-ca.sh made in CA_DIR.
# Usage: make-odd-cert.sh CA_DIR OUT_DIR expired|not-yet-valid|wrong-host
# Writes OUT_DIR/server.pem, OUT_DIR/server.key and a copy of the CA as
# OUT_DIR/ca.pem. "expired" ended a day ago, "not-yet-valid" starts in a
# day, "wrong-host" is valid but names only wrong.example.
set -euo pipefail
if [ "$#" -ne 3 ]; then
  echo "usage: $0 CA_DIR OUT_DIR expired|not-yet-valid|wrong-host" >&2
  exit 64
fi
ca="$1" out="$2" kind="$3"
mkdir -p "$out/db"
: >"$out/db/index.txt"
day=86400
stamp() { date -u -d "@$(($(date +%s) + $1))" +%Y%m%d%H%M%SZ; }
sans="IP:127.0.0.1,DNS:localhost"
start=$(stamp -$day) end=$(stamp $day)
case "$kind" in
  expired) start=$(stamp $((-3 * day))) end=$(stamp -$day) ;;
  not-yet-valid) start=$(stamp $day) end=$(stamp $((3 * day))) ;;
  wrong-host) sans="DNS:wrong.example" ;;
  *) echo "make-odd-cert: unknown kind $kind" >&2; exit 64 ;;
esac
cat >"$out/db/ca.cnf" <<CNF
[ca]
default_ca = test
[test]
database = $out/db/index.txt
new_certs_dir = $out/db
serial = $out/db/serial
default_md = sha256
policy = any
unique_subject = no
copy_extensions = none
x509_extensions = server
[any]
commonName = supplied
[server]
basicConstraints = CA:FALSE
keyUsage = critical,digitalSignature
extendedKeyUsage = serverAuth
subjectAltName = $sans
CNF
openssl rand -hex 8 >"$out/db/serial"
quiet() { "$@" >/dev/null 2>&1 || { echo "make-odd-cert: $1 failed" >&2; "$@"; exit 1; }; }
quiet openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$out/server.key" -out "$out/db/server.csr" -subj "/CN=127.0.0.1"
quiet openssl ca -batch -config "$out/db/ca.cnf" -cert "$ca/ca.pem" -keyfile "$ca/ca.key" \
  -startdate "$start" -enddate "$end" -in "$out/db/server.csr" -out "$out/server.pem" -notext
cp "$ca/ca.pem" "$out/ca.pem"
chmod 600 "$out/server.key"
rm -rf "$out/db"
