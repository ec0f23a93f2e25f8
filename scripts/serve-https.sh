#!/usr/bin/env bash
# Serves DOCROOT over HTTPS with nginx on 127.0.0.1, with a certificate authority and a server
# certificate made for this run. Used by the demo and by the end-to-end test.
#
# usage: scripts/serve-https.sh start DOCROOT WORKDIR   -> prints "PORT CA_PEM" and returns
#        scripts/serve-https.sh stop WORKDIR
#   NGINX_SERVER  more directives for the server block (e.g. "max_ranges 0;" for a server that
#                 ignores Range, "limit_rate 200k;" for a slow one)
# WORKDIR/access.log has one line per request: the request line, the Range header asked for
# ("-" when none), the status and the body bytes sent.
set -euo pipefail
cmd=${1:?start or stop}
if [ "$cmd" = stop ]; then
  work=${2:?WORKDIR}
  [ -f "$work/nginx.pid" ] && kill "$(cat "$work/nginx.pid")" 2>/dev/null || true
  exit 0
fi
docroot=$(cd "${2:?DOCROOT}" && pwd)
work=${3:?WORKDIR}
mkdir -p "$work"
work=$(cd "$work" && pwd)
nginx_bin=$(command -v nginx || echo /usr/sbin/nginx)

# A CA and a certificate for 127.0.0.1 and localhost, signed by it.
openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj "/CN=Quillon Demo CA" \
  -keyout "$work/ca.key" -out "$work/ca.pem" 2>/dev/null
openssl req -newkey rsa:2048 -nodes -subj "/CN=127.0.0.1" \
  -keyout "$work/server.key" -out "$work/server.csr" 2>/dev/null
printf 'subjectAltName=IP:127.0.0.1,DNS:localhost\nbasicConstraints=CA:FALSE\n' > "$work/ext.cnf"
openssl x509 -req -in "$work/server.csr" -CA "$work/ca.pem" -CAkey "$work/ca.key" \
  -CAcreateserial -days 2 -extfile "$work/ext.cnf" -out "$work/server.pem" 2>/dev/null

port=$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1",0)); print(s.getsockname()[1])')
mkdir -p "$work/tmp"
cat > "$work/nginx.conf" <<CONF
daemon on;
user root;
worker_processes 1;
pid $work/nginx.pid;
error_log $work/error.log warn;
events { worker_connections 64; }
http {
  log_format bytes '"\$request" range=\$http_range \$status \$body_bytes_sent';
  access_log $work/access.log bytes;
  client_body_temp_path $work/tmp/body;
  proxy_temp_path $work/tmp/proxy;
  fastcgi_temp_path $work/tmp/fastcgi;
  uwsgi_temp_path $work/tmp/uwsgi;
  scgi_temp_path $work/tmp/scgi;
  types { application/zip zip; text/plain php minisig; }
  default_type application/octet-stream;
  server {
    listen 127.0.0.1:$port ssl;
    ssl_certificate $work/server.pem;
    ssl_certificate_key $work/server.key;
    ssl_protocols TLSv1.2 TLSv1.3;
    root $docroot;
    ${NGINX_SERVER:-}
  }
}
CONF
"$nginx_bin" -c "$work/nginx.conf" -e "$work/error.log"
for _ in $(seq 50); do
  (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null && break
  sleep 0.1
done
echo "$port $work/ca.pem"
