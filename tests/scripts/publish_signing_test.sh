#!/usr/bin/env bash
# The publishing scripts with a throw-away code-signing certificate made here: every .exe and
# .dll inside the package verifies with osslsigncode (PEM and PKCS#12 credentials); a program
# changed after it was signed, a file that is not a program and a wrong password each stop the
# publication with nothing published; re-signing changes only the signature; the key list is
# signed with its number and lists each key once.
set -uo pipefail
scripts=$1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
fail() { echo "FAIL: $*"; exit 1; }
cd "$work"

# Credentials: a self-signed code-signing certificate, its key, and the same as PKCS#12.
openssl req -x509 -newkey rsa:2048 -nodes -keyout sign.key -out sign.pem -days 2 \
  -subj "/CN=Quillon Test Code Signing" -addext "extendedKeyUsage=codeSigning" \
  -addext "keyUsage=critical,digitalSignature" 2>/dev/null || fail "certificate"
openssl pkcs12 -export -in sign.pem -inkey sign.key -out sign.p12 -passout pass:s3nha 2>/dev/null ||
  fail "pkcs12"
minisign -G -W -p m.pub -s m.key </dev/null >/dev/null || fail "minisign key"
minisign -G -W -p n.pub -s n.key </dev/null >/dev/null || fail "minisign key"
export MINISIGN_KEY=$work/m.key

# A release with Windows programs at two depths (built with the cross compiler) and a text file.
mkdir -p release/lib
printf 'int main(void){return 0;}\n' > p.c
printf '__declspec(dllexport) int f(void){return 1;}\n' > d.c
x86_64-w64-mingw32-gcc -O2 -o release/velmo.exe p.c || fail "cross compiler"
x86_64-w64-mingw32-gcc -O2 -shared -o release/lib/Helper.DLL d.c || fail "cross compiler"
echo "notas" > release/leia.txt
cp -a release pristine

verify_package() {  # OUTDIR
  rm -rf unpacked && mkdir unpacked && (cd unpacked && unzip -q "$1/download/quillon.zip") ||
    fail "unzip $1"
  local n=0
  while IFS= read -r -d '' f; do
    osslsigncode verify -CAfile sign.pem -in "$f" > verify.out 2>&1 ||
      fail "$f in the package does not verify: $(tail -3 verify.out)"
    n=$((n + 1))
  done < <(find unpacked -type f \( -iname '*.exe' -o -iname '*.dll' \) -print0)
  [ $n -eq 2 ] || fail "$n programs in the package of $1"
  cmp -s unpacked/leia.txt release/leia.txt || fail "text file changed"
  minisign -V -q -p m.pub -m "$1/download/quillon.zip" || fail "package signature of $1"
}

# Signed with each kind of credentials; the vendor's folder stays unsigned.
for creds in "SIGN_CERT=$work/sign.pem SIGN_KEY=$work/sign.key" "SIGN_CERT=$work/sign.p12 SIGN_PASS=s3nha"; do
  rm -rf out
  env $creds VERSION=1.0.0.0 bash "$scripts/publish.sh" release out > publish.out 2>&1 ||
    fail "publish with $creds: $(cat publish.out)"
  verify_package "$work/out"
  diff -r release pristine > /dev/null || fail "publish changed the release folder"
done

# Publications that must stop, leaving OUTDIR without a package.
signed() { SIGN_CERT=$work/sign.pem SIGN_KEY=$work/sign.key "$@"; }
refuse() {  # NAME EXPECTED-TEXT COMMAND...
  local name=$1 text=$2
  shift 2
  rm -rf out
  if "$@" > publish.out 2>&1; then fail "$name: published"; fi
  [ ! -e out/download/quillon.zip ] || fail "$name: a package was left"
  grep -q "$text" publish.out || fail "$name: no '$text' in: $(cat publish.out)"
}
# A program changed after it was signed.
rm -rf tampered && cp -a release tampered
signed bash "$scripts/sign-windows.sh" tampered > /dev/null 2>&1 || fail "sign-windows"
osslsigncode verify -CAfile sign.pem -in tampered/velmo.exe > /dev/null 2>&1 || fail "signed in place"
printf '\x5a' | dd of=tampered/velmo.exe bs=1 seek=1500 conv=notrunc 2>/dev/null
refuse "changed after signing" "velmo.exe: signed, but changed after signing" \
  env SIGN_CERT=$work/sign.pem SIGN_KEY=$work/sign.key VERSION=1.0.0.1 bash "$scripts/publish.sh" tampered out
# A file named as a program that is not one.
rm -rf broken && cp -a release broken && echo "not a program" > broken/lib/Helper.DLL
refuse "not a program" "Helper.DLL: cannot be signed" \
  env SIGN_CERT=$work/sign.pem SIGN_KEY=$work/sign.key VERSION=1.0.0.1 bash "$scripts/publish.sh" broken out
refuse "wrong password" "cannot read" \
  env SIGN_CERT=$work/sign.p12 SIGN_PASS=errada VERSION=1.0.0.1 bash "$scripts/publish.sh" release out

# Re-signing with a new rollout changes only the signature.
rm -rf out
ROLLOUT=10 VERSION=2.0.0.0 bash "$scripts/publish.sh" release out > /dev/null 2>&1 || fail "publish"
cp out/download/quillon.zip before.zip
for change in "ROLLOUT=0:rollout=0" "CRITICAL=1:critical" ":"; do
  env ${change%%:*} bash "$scripts/publish.sh" --resign out > /dev/null 2>&1 || fail "resign ${change%%:*}"
  cmp -s before.zip out/download/quillon.zip || fail "resign changed the package"
  comment=$(minisign -V -p m.pub -m out/download/quillon.zip 2>/dev/null | sed -n 's/^Trusted comment: //p')
  word=${change#*:}
  [ "$comment" = "quillon 2.0.0.0 size=$(stat -c %s before.zip)${word:+ $word}" ] ||
    fail "comment after ${change%%:*}: $comment"
done
if ROLLOUT=101 bash "$scripts/publish.sh" --resign out > /dev/null 2>&1; then fail "ROLLOUT=101"; fi
if VERSION=3.0.0.0 bash "$scripts/publish.sh" --resign out > /dev/null 2>&1; then fail "other VERSION"; fi

# The key list: each key once, numbered one past the list already there.
bash "$scripts/publish-keys.sh" out m.pub n.pub m.pub "$(sed -n 2p n.pub)" > /dev/null 2>&1 || fail "keys"
[ "$(cat out/download/chaves.txt)" = "$(sed -n 2p m.pub; sed -n 2p n.pub)" ] || fail "key list"
MINISIGN_KEY=$work/n.key bash "$scripts/publish-keys.sh" out n.pub > /dev/null 2>&1 || fail "keys 2"
comment=$(minisign -V -p n.pub -m out/download/chaves.txt 2>/dev/null | sed -n 's/^Trusted comment: //p')
[ "$comment" = "chaves 2" ] || fail "key list comment: $comment"
if bash "$scripts/publish-keys.sh" out RWQnotakey > /dev/null 2>&1; then fail "bad key listed"; fi
echo "publishing scripts: ok"
