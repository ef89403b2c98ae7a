#!/usr/bin/env bash
# Makes a throwaway certificate authority and one server certificate signed by
# it, for local HTTPS test servers.
# Usage: make-test-ca.sh DIR [HOST...]
# Writes DIR/ca.pem, DIR/ca.key, DIR/server.pem and DIR/server.key. The server
# certificate names every HOST (IP addresses as IP names) and always
# 127.0.0.1 and localhost. Everything is valid for two days.
set -euo pipefail
if [ "$#" -lt 1 ]; then
  echo "usage: $0 DIR [HOST...]" >&2
  exit 64
fi
dir="$1"
shift
mkdir -p "$dir"

sans="IP:127.0.0.1,DNS:localhost"
cn="127.0.0.1"
for host in "$@"; do
  if [[ "$host" =~ ^[0-9.]+$ || "$host" == *:* ]]; then
    sans="$sans,IP:$host"
  else
    sans="$sans,DNS:$host"
    if [ "$cn" = "127.0.0.1" ]; then cn="$host"; fi
  fi
done

quiet() { "$@" >/dev/null 2>&1 || { echo "make-test-ca: $1 failed" >&2; "$@"; exit 1; }; }

quiet openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$dir/ca.key" -out "$dir/ca.pem" -days 2 -subj "/CN=Kavio test CA $$" \
  -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign"

quiet openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes \
  -keyout "$dir/server.key" -out "$dir/server.csr" -subj "/CN=$cn"

ext="$dir/server.ext"
cat >"$ext" <<EXT
basicConstraints=CA:FALSE
keyUsage=critical,digitalSignature
extendedKeyUsage=serverAuth
subjectAltName=$sans
EXT
quiet openssl x509 -req -in "$dir/server.csr" -CA "$dir/ca.pem" -CAkey "$dir/ca.key" \
  -CAcreateserial -out "$dir/server.pem" -days 2 -extfile "$ext"
rm -f "$dir/server.csr" "$ext" "$dir/ca.srl"
chmod 600 "$dir/ca.key" "$dir/server.key"
