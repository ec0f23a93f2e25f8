#!/usr/bin/env bash
# Certificate checks of the Windows libcurl (on the cross-built OpenSSL) under Wine, against
# real TLS servers on 127.0.0.1 (openssl s_server): the test CA's certificate for 127.0.0.1 is
# accepted; a certificate of the same CA for another host name and a certificate of a CA nobody
# named are refused (curl's code 60), with Windows' own certificate store trusted as well.
#
#   QUILLON_WINEPREFIX=<folder> tls_check.sh tls_probe.exe wine-run.sh
set -euo pipefail
probe=$(realpath "$1")
runner=$(realpath "$2")
work=$(mktemp -d)
pids=()
cleanup() {
  for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT
cd "$work"

ca() { # <name> <subject>
  openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=$2" -keyout "$1.key" \
    -out "$1.pem" 2>/dev/null
}
leaf() { # <name> <ca name> <subjectAltName>
  openssl req -newkey rsa:2048 -nodes -subj "/CN=$1" -keyout "$1.key" -out "$1.csr" 2>/dev/null
  printf 'subjectAltName=%s\nbasicConstraints=CA:FALSE\n' "$3" >"$1.cnf"
  openssl x509 -req -in "$1.csr" -CA "$2.pem" -CAkey "$2.key" -CAcreateserial -days 2 \
    -extfile "$1.cnf" -out "$1.pem" 2>/dev/null
}
ca test-ca "Quillon Test CA"
ca other-ca "Unknown Test CA"
leaf host test-ca "IP:127.0.0.1,DNS:localhost"
leaf wrong test-ca "DNS:wrong.example"
leaf stranger other-ca "IP:127.0.0.1,DNS:localhost"

# serve <certificate name>: a TLS server on a free port of 127.0.0.1; prints the port.
serve() {
  local port
  port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
  openssl s_server -accept "127.0.0.1:$port" -cert "$1.pem" -key "$1.key" -www -quiet \
    </dev/null >"$1.log" 2>&1 &
  pids+=($!)
  for _ in $(seq 100); do
    (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
    sleep 0.1
  done
  echo "$port"
}

failed=0
# name, server certificate, expected curl code
while read -r name cert expected; do
  port=$(serve "$cert")
  set +e # the probe's exit code is curl's verdict; the CA file is named through Wine's Z: drive
  out=$("$runner" "$probe" "https://127.0.0.1:$port/" "Z:$work/test-ca.pem" 2>&1)
  rc=$?
  set -e
  echo "$name: exit $rc, $out"
  if [ "$rc" != "$expected" ]; then
    echo "$name: expected curl code $expected" >&2
    failed=1
  fi
done <<'CASES'
test-CA-certificate-for-127.0.0.1 host 0
same-CA-certificate-for-another-host wrong 60
certificate-of-an-unknown-CA stranger 60
CASES
exit $failed
