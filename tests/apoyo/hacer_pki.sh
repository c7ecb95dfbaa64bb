#!/usr/bin/env bash
# Makes the test root and the loopback servers' certificates: DIR APP_HOST DOWNLOAD_HOST.
# raiz.pem is what a test build trusts; otra-raiz issues a certificate nobody trusts. The root
# also issues three certificates that fail for their own reason: caducado (its validity ended in
# 2001), aun-no-valido (it starts in 2099) and otro-host (it names only another host).
set -euo pipefail
dir=$1; shift
mkdir -p "$dir"
cd "$dir"
hojas=(servidor otro-servidor caducado aun-no-valido otro-host)
listo=1
for h in "${hojas[@]}"; do [ -s "$h.pem" ] || listo=0; done
[ "$listo" = 1 ] && exit 0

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
hacer_hoja() {  # name root [subjectAltName [notBefore notAfter]]
  openssl req -newkey ec -pkeyopt ec_paramgen_curve:P-256 -nodes -subj "/CN=localhost" \
    -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n' "${3:-$san}" > "$1.ext"
  if [ $# -ge 5 ]; then
    # Only "openssl ca" takes explicit dates in this OpenSSL; it wants a database of its own,
    # kept in a scratch folder.
    local ca; ca=$(mktemp -d)
    : > "$ca/indice.txt"
    printf '[ca]\ndefault_ca=c\n[c]\ndatabase=%s/indice.txt\nnew_certs_dir=%s\nrand_serial=yes\ndefault_md=sha256\npolicy=p\nunique_subject=no\n[p]\ncommonName=supplied\n' \
      "$ca" "$ca" > "$ca/ca.cnf"
    openssl ca -batch -notext -config "$ca/ca.cnf" -cert "$2.pem" -keyfile "$2.key" -in "$1.csr" \
      -startdate "$4" -enddate "$5" -extfile "$1.ext" -out "$1.pem" 2>/dev/null
    rm -rf "$ca"
  else
    openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 3650 \
      -extfile "$1.ext" -out "$1.pem" 2>/dev/null
  fi
  rm -f "$1.csr" "$1.ext"
}
[ -s raiz.pem ] || hacer_raiz raiz "Morvela test root"
[ -s otra-raiz.pem ] || hacer_raiz otra-raiz "Untrusted test root"
[ -s servidor.pem ] || hacer_hoja servidor raiz
[ -s otro-servidor.pem ] || hacer_hoja otro-servidor otra-raiz
hacer_hoja caducado raiz "$san" 20000101000000Z 20010101000000Z
hacer_hoja aun-no-valido raiz "$san" 20990101000000Z 21000101000000Z
hacer_hoja otro-host raiz "DNS:otro-host.morvela-lite.example"
