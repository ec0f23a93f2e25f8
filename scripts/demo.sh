#!/usr/bin/env bash
# The updater's main job, end to end, on this machine:
#   1. lays out an installed program in a temporary folder (velmo.ini with the main
#      application's own keys, a velmo.exe stand-in that records that it ran, the atualizador
#      binary and its atualizador.ini pointing at a local server, its CA and public key);
#   2. builds a new version's package from a sample folder and signs it (scripts/publish.sh);
#   3. serves it with nginx over HTTPS on 127.0.0.1 (scripts/serve-https.sh);
#   4. runs the updater twice: the download phase, then the install phase (the Qt window when a
#      display is present, the console otherwise);
#   5. prints what changed and cleans up; the last line names the version installed.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
bash scripts/deps.sh
build=${BUILD_DIR:-build-demo}
echo "== building the updater in $build (the first build takes several minutes)"
cmake -S . -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_TESTS=OFF >/dev/null
# Ninja's progress ("[12/80] Building ...") shows that the build is moving; one line per step.
cmake --build "$build" --target atualizador quillon-manifest -- -j2 | grep --line-buffered -E '^\[[0-9]+/[0-9]+\]' | cut -c1-100 || true
[ -x "$build/src/app/atualizador" ] || { echo "build failed" >&2; exit 1; }
echo "== built"

demo=$(mktemp -d /tmp/quillon-demo.XXXXXX)
cleanup() { bash "$root/scripts/serve-https.sh" stop "$demo/server" || true; rm -rf "$demo"; }
trap cleanup EXIT
app="$demo/app"; release="$demo/release"; www="$demo/www"
mkdir -p "$app/Schemas" "$release/Schemas" "$www"

# --- the installed program ---------------------------------------------------------------------
printf '; main application configuration\r\n[Parceiro]\r\nNome=Acme\r\n\r\n[Sistema]\r\nVersao=4.2.0.0\r\nUpdate=UPDATE\r\n\r\n[Banco]\r\nServidor=localhost\r\nPorta=3050\r\n' > "$app/velmo.ini"
cat > "$app/velmo.exe" <<'SH'
#!/bin/sh
echo "velmo.exe 4.2.0 started with: $*" >> "$(dirname "$0")/velmo-started.txt"
SH
chmod +x "$app/velmo.exe"
echo "old schema" > "$app/Schemas/nfe_v4.00.xsd"
cp "$build/src/app/atualizador" "$app/"

# --- the new version, published and signed ----------------------------------------------------
cat > "$release/velmo.exe" <<'SH'
#!/bin/sh
echo "velmo.exe 4.2.1 started with: $*" >> "$(dirname "$0")/velmo-started.txt"
SH
chmod +x "$release/velmo.exe"
echo "new schema 4.00 rev 2" > "$release/Schemas/nfe_v4.00.xsd"
echo "Notas da versão 4.2.1" > "$release/LEIAME.txt"
minisign -G -W -p "$demo/release.pub" -s "$demo/release.key" >/dev/null
QUILLON_MANIFEST="$root/$build/tools/quillon-manifest" VERSION=4.2.1.0 MINISIGN_KEY="$demo/release.key" \
  bash scripts/publish.sh "$release" "$www" >/dev/null

read -r port ca < <(bash scripts/serve-https.sh start "$www" "$demo/server")
printf '[Servidor]\r\nDownload=https://127.0.0.1:%s\r\nWeb=https://127.0.0.1:%s\r\nCertificadosCA=%s\r\nChavePublica=%s\r\n' \
  "$port" "$port" "$ca" "$(tail -n 1 "$demo/release.pub")" > "$app/atualizador.ini"

echo "== before"
(cd "$app" && find . -type f | sort)
echo "-- Schemas/nfe_v4.00.xsd: $(cat "$app/Schemas/nfe_v4.00.xsd")"
echo "-- velmo.ini"; tr -d '\r' < "$app/velmo.ini"

run() {
  echo; echo "== updater run: $1"
  # The current folder plays no part: run from elsewhere.
  (cd / && "$app/atualizador") || echo "(atualizador exited with $?)"
}
run "download phase"
echo "-- velmo.ini: $(grep -a '^Update' "$app/velmo.ini" | tr -d '\r')"
# The release came file by file against its manifest (only what differs), or as the whole package.
if [ -d "$app/.quillon-delta" ]; then
  echo "-- prepared file by file: $(find "$app/.quillon-delta" -type f | wc -l) files in .quillon-delta"
  echo "-- origem dos bytes: $(iconv -f WINDOWS-1252 -t UTF-8 "$app/atualizador.log" |
    grep 'Origem dos bytes' | tail -1 | sed 's/.*Origem dos bytes: //')"
else
  ls -l "$app/quillon.zip" | awk '{print "-- package downloaded: " $5 " bytes"}'
fi
run "install phase"

echo; echo "== after"
(cd "$app" && find . -type f | sort)
echo "-- velmo.ini"; tr -d '\r' < "$app/velmo.ini"
echo "-- Schemas/nfe_v4.00.xsd: $(cat "$app/Schemas/nfe_v4.00.xsd" 2>/dev/null || echo missing)"
sleep 1  # the main application is started detached
echo "-- main application: $(cat "$app/velmo-started.txt" 2>/dev/null || echo 'not started')"
installed=$(grep -a '^VersaoInstalada=' "$app/atualizador.ini" 2>/dev/null | cut -d= -f2 | tr -d '\r')
echo "Installed version: ${installed:-none (the install did not complete)}"
