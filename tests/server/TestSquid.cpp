#include "TestSquid.h"

#include <cstdlib>
#include <iostream>

#include "HostShell.h"
#include "TempDir.h"

namespace server_test {

namespace {

using testing_support::RunHostCapture;
using testing_support::ShellQuote;

std::string HostOutput(const std::string& command) {
  std::string out;
  if (RunHostCapture(command, out) != 0) {
    std::cerr << "failed: " << command << "\n" << out;
    std::abort();
  }
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Starts squid in the folder $1 at port $2 with the login $3 (none, basic, digest, ntlm) for
// user $4 with password $5; waits until it accepts connections. Run by root, squid gives up
// its rights to the proxy user, who must then own the folder.
const char kStart[] = R"sh(
set -e
d=$1 port=$2 login=$3 user=$4 password=$5
[ -n "$d" ] && [ -d "$d" ]
printf '%s\n' "http_port 127.0.0.1:$port" "pid_filename $d/squid.pid" \
  "cache_log $d/cache.log" "access_log stdio:$d/access.log" 'cache_store_log none' \
  "coredump_dir $d" 'cache deny all' 'cache_mem 8 MB' 'shutdown_lifetime 0 seconds' \
  'pinger_enable off' 'netdb_filename none' 'visible_hostname quillon-test' \
  'max_filedescriptors 1024' >"$d/squid.conf"
c='children 2 startup=1 idle=1'
case $login in
  none) echo 'http_access allow all' >>"$d/squid.conf" ;;
  basic) printf '%s:%s\n' "$user" "$(openssl passwd -apr1 "$password")" >"$d/passwd"
    printf '%s\n' "auth_param basic program /usr/lib/squid/basic_ncsa_auth $d/passwd" \
      "auth_param basic $c" 'auth_param basic realm quillon' >>"$d/squid.conf" ;;
  digest) printf '%s:%s\n' "$user" "$password" >"$d/digest"
    printf '%s\n' "auth_param digest program /usr/lib/squid/digest_file_auth $d/digest" \
      "auth_param digest $c" 'auth_param digest realm quillon' >>"$d/squid.conf" ;;
  ntlm) printf '%s\n' 'auth_param ntlm program /usr/lib/squid/ntlm_fake_auth' \
      "auth_param ntlm $c" >>"$d/squid.conf" ;;
esac
[ "$login" = none ] || printf '%s\n' 'acl login proxy_auth REQUIRED' 'http_access allow login' \
  'http_access deny all' >>"$d/squid.conf"
if [ "$(id -u)" = 0 ]; then
  echo 'cache_effective_user proxy' >>"$d/squid.conf"
  chown -R proxy: "$d"
fi
/usr/sbin/squid -f "$d/squid.conf"
for i in $(seq 300); do
  if (exec 3<>"/dev/tcp/127.0.0.1/$port") 2>/dev/null; then exit 0; fi
  sleep 0.1
done
cat "$d/cache.log" >&2
exit 1
)sh";

// Stops the squid of folder $1 and removes the folder (one line: a Windows command line under
// Wine does not carry line breaks to the host's shell).
const char kStop[] =
    "d=$1; [ -n \"$d\" ] || exit 0; pid=$(cat \"$d/squid.pid\" 2>/dev/null) || pid=; "
    "if [ -n \"$pid\" ]; then kill -TERM \"$pid\" 2>/dev/null; "
    "for i in $(seq 100); do kill -0 \"$pid\" 2>/dev/null || break; sleep 0.1; done; "
    "kill -KILL \"$pid\" 2>/dev/null; fi; rm -rf \"$d\"";

const char kFreePort[] =
    "python3 -c 'import socket; s = socket.socket(); s.bind((\"127.0.0.1\", 0)); "
    "print(s.getsockname()[1])'";

}  // namespace

int ClosedPort() { return std::atoi(HostOutput(kFreePort).c_str()); }

TSquid::TSquid(TLogin login) {
  FFolder = HostOutput("d=$(mktemp -d /tmp/quillon-squid-XXXXXX) && chmod 755 \"$d\" && echo $d");
  FPort = ClosedPort();
  const char* names[] = {"none", "basic", "digest", "ntlm"};
  // The start script goes into the folder first: see kStop.
  const std::string script = FFolder + "/start.sh";
  testing_support::WriteFileBytes(testing_support::PathFromHost(script), kStart);
  std::string out;
  if (RunHostCapture("bash " + ShellQuote(script) + " " + ShellQuote(FFolder) + " " +
                         std::to_string(FPort) + " " + names[int(login)] + " " + kUser + " " +
                         ShellQuote(kPassword),
                     out) != 0) {
    std::cerr << "squid did not start:\n" << out;
    std::abort();
  }
}

TSquid::~TSquid() {
  std::string ignored;
  (void)RunHostCapture("bash -c " + ShellQuote(kStop) + " squid " + ShellQuote(FFolder), ignored);
}

std::string TSquid::AccessLog() const {
  std::string out;
  (void)RunHostCapture("cat " + ShellQuote(FFolder + "/access.log") + " 2>/dev/null", out);
  return out;
}

}  // namespace server_test
