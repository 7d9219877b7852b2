#!/usr/bin/env bash
# Makes a certificate authority and a TLS certificate for kalvento-server.
#   scripts/server-certs.sh <folder> <host-or-address>...
# Writes ca.pem and ca.key (the authority; keep ca.key away from the
# server), server.pem and server.key (for the server) into <folder>. Clients
# trust ca.pem (server.ini: ca=). Existing files are kept.
set -euo pipefail
DIR="$1"; shift
[ "$#" -ge 1 ] || { echo "usage: $0 <folder> <host-or-address>..." >&2; exit 2; }
mkdir -p "$DIR"
umask 077
cd "$DIR"

if [ ! -f ca.pem ]; then
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -days 3650 \
    -subj "/CN=Kalvento server authority" \
    -addext "basicConstraints=critical,CA:TRUE" -addext "keyUsage=critical,keyCertSign,cRLSign" \
    -keyout ca.key -out ca.pem 2>/dev/null
fi

if [ ! -f server.pem ]; then
  names=()
  for h in "$@"; do
    if [[ "$h" =~ ^[0-9.]+$ || "$h" == *:* ]]; then names+=("IP:$h"); else names+=("DNS:$h"); fi
  done
  san=$(IFS=,; echo "${names[*]}")
  printf 'basicConstraints=critical,CA:FALSE\nkeyUsage=critical,digitalSignature\nextendedKeyUsage=serverAuth\nsubjectAltName=%s\n' "$san" > server.ext
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -subj "/CN=$1" \
    -keyout server.key -out server.csr 2>/dev/null
  openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key -CAcreateserial -days 825 \
    -extfile server.ext -out server.pem 2>/dev/null
  rm -f server.csr server.ext ca.srl
fi
chmod 0644 ca.pem server.pem
