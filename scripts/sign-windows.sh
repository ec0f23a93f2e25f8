#!/usr/bin/env bash
# Signs Windows programs with Authenticode (osslsigncode, SHA-256) and verifies each signature.
#
# usage: scripts/sign-windows.sh [PATH...]
#   PATH  a .exe or .dll, or a folder whose .exe and .dll files (at any depth) are all signed.
#         Without PATH: the three programs of the Windows build in build-win/ (or
#         $BUILD_WIN_DIR): atualizador.exe, quillon-zip.exe and DllInscE32.dll.
#   SIGN_CERT       the code-signing certificate: a PEM file (with SIGN_KEY) or a PKCS#12 file
#   SIGN_KEY        the PEM private key, when SIGN_CERT is PEM
#   SIGN_PASS       the password of the key or of the PKCS#12 file, if it has one
#   SIGN_TIMESTAMP  an RFC 3161 timestamp server address (optional): the signature then stays
#                   valid after the certificate expires
#   SIGN_CAFILE     further root certificates (PEM) the signatures are verified against; the
#                   system's roots and SIGN_CERT's own certificates are always used
#
# A program that already carries a signature is verified and kept as it is (a supplier's
# signed library keeps its supplier's signature); one whose signature no longer checks out was
# changed after it was signed, and the script stops. Each file is signed into a copy that
# replaces it only once signed and verified. The script stops at the first failure (status 1).
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)

: "${SIGN_CERT:?set SIGN_CERT to the code-signing certificate (PEM or PKCS#12)}"
[ -f "$SIGN_CERT" ] || { echo "sign-windows: no certificate at $SIGN_CERT" >&2; exit 2; }
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
chmod 700 "$work"

# The password goes to the tools through a private file, never on a command line.
pass=()
if [ -n "${SIGN_PASS:-}" ]; then
  printf '%s' "$SIGN_PASS" > "$work/pass"
  pass=(-readpass "$work/pass")
fi
if head -c 64 "$SIGN_CERT" | grep -q -- '-----BEGIN'; then
  : "${SIGN_KEY:?set SIGN_KEY to the PEM private key of the certificate}"
  credentials=(-certs "$SIGN_CERT" -key "$SIGN_KEY")
  cp "$SIGN_CERT" "$work/own.pem"
else
  credentials=(-pkcs12 "$SIGN_CERT")
  openssl pkcs12 -in "$SIGN_CERT" -nokeys -passin "file:$work/pass" -out "$work/own.pem" \
    2>"$work/err" || { cat "$work/err" >&2; echo "sign-windows: cannot read $SIGN_CERT" >&2; exit 1; }
fi
[ -f "$work/pass" ] || : > "$work/pass"
timestamp=()
if [ -n "${SIGN_TIMESTAMP:-}" ]; then timestamp=(-ts "$SIGN_TIMESTAMP"); fi
# The roots a signature is verified against.
{
  cat /etc/ssl/certs/ca-certificates.crt 2>/dev/null || true
  cat "$work/own.pem"
  if [ -n "${SIGN_CAFILE:-}" ]; then cat "$SIGN_CAFILE"; fi
} > "$work/roots.pem"

verify() {  # FILE: 0 when its signature checks out; the tool's verdict on failure
  if ! osslsigncode verify -CAfile "$work/roots.pem" -TSA-CAfile "$work/roots.pem" \
       -in "$1" > "$work/verify" 2>&1; then
    grep -E 'MISMATCH|No signature found|Error:|failed' "$work/verify" | head -5 >&2
    return 1
  fi
}
has_signature() {  # FILE
  local found=1
  if osslsigncode extract-signature -in "$1" -out "$work/sig" > /dev/null 2>&1; then found=0; fi
  rm -f "$work/sig"
  return $found
}

sign_one() {  # FILE
  local file=$1
  if has_signature "$file"; then
    verify "$file" || { echo "sign-windows: $file: signed, but changed after signing" >&2; exit 1; }
    echo "sign-windows: $file: already signed, verified"
    return
  fi
  local copy="$file.signing.$$"
  if ! osslsigncode sign -h sha256 "${credentials[@]}" ${pass[@]+"${pass[@]}"} \
       ${timestamp[@]+"${timestamp[@]}"} -in "$file" -out "$copy" > "$work/sign" 2>&1; then
    rm -f "$copy"
    tail -3 "$work/sign" >&2
    echo "sign-windows: $file: cannot be signed" >&2
    exit 1
  fi
  verify "$copy" || { rm -f "$copy"; echo "sign-windows: $file: signature does not verify" >&2; exit 1; }
  chmod --reference="$file" "$copy"
  mv -f "$copy" "$file"
  echo "sign-windows: $file: signed, verified"
}

files=()
if [ $# -eq 0 ]; then
  build=${BUILD_WIN_DIR:-$here/../build-win}
  files=("$build/src/app/atualizador.exe" "$build/tools/quillon-zip.exe"
         "$build/src/util/ielib/DllInscE32.dll")
  for f in "${files[@]}"; do
    [ -f "$f" ] || { echo "sign-windows: $f missing: run scripts/build-windows.sh first" >&2; exit 1; }
  done
fi
for path in "$@"; do
  if [ -d "$path" ]; then
    while IFS= read -r -d '' f; do files+=("$f"); done \
      < <(find "$path" -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0 | sort -z)
  elif [ -f "$path" ]; then
    files+=("$path")
  else
    echo "sign-windows: $path: no such file or folder" >&2
    exit 1
  fi
done
for f in ${files[@]+"${files[@]}"}; do sign_one "$f"; done
