#!/usr/bin/env bash
# Package download against a peer, in one run: a signed package of SIZE_MB (default 200) served
# over HTTPS by nginx on 127.0.0.1 is fetched by `curl -o` and by the updater's download
# (bench_download), RUNS times each (default 5), alternating. Prints the best and the median wall
# time of each, their ratios, and the peak memory (maximum resident set) of each process.
set -euo pipefail
root="$(cd "$(dirname "$0")/../.." && pwd)"
size_mb="${SIZE_MB:-200}"
build="$root/build-bench"

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DQUILLON_BENCH=ON \
  -DQUILLON_TESTS=OFF -DQUILLON_SANITIZE=OFF >/dev/null
ninja -C "$build" bench_download >/dev/null

work="$(mktemp -d)"
nginx_pid=""
cleanup() {
  [ -n "$nginx_pid" ] && kill "$nginx_pid" 2>/dev/null && wait "$nginx_pid" 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT
mkdir -p "$work/www/download" "$work/tmp" "$work/app" "$work/peer"
chmod 755 "$work" "$work/www" "$work/www/download"  # nginx's workers run unprivileged

# A test CA and a certificate for 127.0.0.1.
openssl req -x509 -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/ca.key" \
  -out "$work/ca.pem" -days 1 -subj "/CN=Bench CA" 2>/dev/null
openssl req -newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes -keyout "$work/host.key" \
  -out "$work/host.csr" -subj "/CN=127.0.0.1" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1\n' >"$work/host.ext"
openssl x509 -req -in "$work/host.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" -CAcreateserial \
  -days 1 -out "$work/host.pem" -extfile "$work/host.ext" 2>/dev/null

# The package and its signature.
head -c "${size_mb}M" /dev/urandom >"$work/www/download/quillon.zip"
minisign -G -W -p "$work/signer.pub" -s "$work/signer.key" </dev/null >/dev/null
minisign -S -q -s "$work/signer.key" -m "$work/www/download/quillon.zip" </dev/null >/dev/null
chmod 644 "$work/www/download/"*
cp "$build/bench/server/bench_download" "$work/app/"
printf '[Servidor]\r\nCertificadosCA=%s\r\nChavePublica=%s\r\n' "$work/ca.pem" \
  "$(sed -n 2p "$work/signer.pub")" >"$work/app/bench_download.ini"

port="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')"
cat >"$work/nginx.conf" <<EOF
daemon off;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log;
events { worker_connections 64; }
http {
  access_log off;
  client_body_temp_path $work/tmp; proxy_temp_path $work/tmp; fastcgi_temp_path $work/tmp;
  uwsgi_temp_path $work/tmp; scgi_temp_path $work/tmp;
  sendfile on;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $work/host.pem;
    ssl_certificate_key $work/host.key;
    root $work/www;
  }
}
EOF
nginx -p "$work" -c "$work/nginx.conf" &
nginx_pid=$!
url="https://127.0.0.1:$port/download/quillon.zip"
for _ in $(seq 50); do curl -sf --cacert "$work/ca.pem" -o /dev/null "$url.minisig" && break; sleep 0.1; done

python3 - "$work" "$url" "$size_mb" "${RUNS:-5}" <<'EOF'
import os, subprocess, sys, time
work, url, size_mb, count = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
runs = {
    "curl -o": ["curl", "-sS", "--cacert", f"{work}/ca.pem", "-o", f"{work}/peer/quillon.zip", url],
    "ServerResponseToFile": [f"{work}/app/bench_download", url],
}
walls = {name: [] for name in runs}
peak = {name: 0 for name in runs}
for _ in range(count):
    for name, cmd in runs.items():
        start = time.monotonic()
        proc = subprocess.Popen(cmd)
        _, status, usage = os.wait4(proc.pid, 0)
        walls[name].append(time.monotonic() - start)
        if status != 0:
            sys.exit(f"{name} failed")
        peak[name] = max(peak[name], usage.ru_maxrss)
best = {name: min(w) for name, w in walls.items()}
median = {name: sorted(w)[len(w) // 2] for name, w in walls.items()}
same = open(f"{work}/peer/quillon.zip", "rb").read() == open(f"{work}/app/quillon.zip", "rb").read()
print(f"package: {size_mb} MiB over HTTPS from nginx on 127.0.0.1; identical files: {same}")
for name in runs:
    print(f"  {name:22s} wall best {best[name]:6.3f} s  median {median[name]:6.3f} s"
          f"   peak memory {peak[name] / 1024:6.1f} MiB")
ours, peer = "ServerResponseToFile", "curl -o"
print(f"  wall time ratio {ours} / {peer}: best {best[ours] / best[peer]:.2f}"
      f"  median {median[ours] / median[peer]:.2f}")
EOF
