#!/usr/bin/env bash
# Makes the test root and the loopback servers' certificates: DIR APP_HOST DOWNLOAD_HOST.
# raiz.pem is what a test build trusts; otra-raiz issues a certificate nobody trusts.
set -euo pipefail
dir=$1; shift
mkdir -p "$dir"
cd "$dir"
[ -s servidor.pem ] && [ -s otro-servidor.pem ] && exit 0

san="DNS:localhost,IP:127.0.0.1,IP:127.0.0.2,IP:::1"
for h in "$@"; do
  if [[ $h =~ ^[0-9.]+$ ]]; then san="$san,IP:$h"
  elif [[ $h =~ ^\[(.*)\]$ ]]; then san="$san,IP:${BASH_REMATCH[1]}"
  else san="$san,DNS:$h"; fi
done

hacer_raiz() {  # name subject
  openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -days 3650 \
    -subj "/CN=$2" -keyout "$1.key" -out "$1.pem" \
    -addext basicConstraints=critical,CA:TRUE -addext keyUsage=critical,keyCertSign,cRLSign 2>/dev/null
}
hacer_hoja() {  # name root
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
    -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "$san" > "$1.ext"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 3650 \
    -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  rm -f "$1.csr" "$1.ext"
}
hacer_raiz raiz "Morvela test root"
hacer_raiz otra-raiz "Untrusted test root"
hacer_hoja servidor raiz
hacer_hoja otro-servidor otra-raiz
