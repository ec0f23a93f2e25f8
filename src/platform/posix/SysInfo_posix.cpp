// System information on Linux: the answers that stand in for the Windows registry values,
// shell folders, connection state and volume information.
//
//   processor name   "model name" (or "Processor") of /proc/cpuinfo
//   product, version NAME and VERSION_ID of /etc/os-release (or /usr/lib/os-release)
//   connected        an interface that is up and running carries an IPv4 or IPv6 default route
//   Documents        XDG_DOCUMENTS_DIR of the XDG user-dirs file, else ~/Documents when it exists
//   System folder    /usr/lib (where the system's shared libraries live)
//   Windows folder   /usr
//   volume serial    the file system id of the volume (statvfs), folded to 32 bits
#include <ifaddrs.h>
#include <net/if.h>
#include <sys/stat.h>
#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <set>
#include <sstream>
#include <string>

#include "core/Text.h"
#include "platform/Env.h"
#include "platform/OsError.h"
#include "platform/Path.h"

namespace platform {

namespace {

constexpr int kErrorInvalidDrive = 15;

bool ReadTextFile(const std::string& path, std::string& text) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  std::ostringstream all;
  all << in.rdbuf();
  text = all.str();
  return true;
}

std::string TrimAscii(std::string_view s) {
  const size_t first = s.find_first_not_of(" \t\r\n");
  if (first == std::string_view::npos) return std::string();
  const size_t last = s.find_last_not_of(" \t\r\n");
  return std::string(s.substr(first, last - first + 1));
}

// The value of `key` in a "key<sep>value" per line text; false when the key is missing.
bool FindKey(const std::string& text, std::string_view key, char sep, std::string& value) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    const size_t at = line.find(sep);
    if (at == std::string::npos || TrimAscii(std::string_view(line).substr(0, at)) != key) continue;
    value = TrimAscii(std::string_view(line).substr(at + 1));
    return true;
  }
  return false;
}

// A shell-style value of os-release or user-dirs.dirs: quotes removed, backslash escapes
// resolved.
std::string Unquote(std::string_view v) {
  if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front()) {
    const char quote = v.front();
    v = v.substr(1, v.size() - 2);
    if (quote == '\'') return std::string(v);
  }
  std::string out;
  for (size_t i = 0; i < v.size(); ++i) {
    if (v[i] == '\\' && i + 1 < v.size()) ++i;
    out += v[i];
  }
  return out;
}

std::set<std::string> InterfacesUpAndRunning() {
  std::set<std::string> names;
  ifaddrs* list = nullptr;
  if (::getifaddrs(&list) != 0) return names;
  for (ifaddrs* a = list; a; a = a->ifa_next) {
    if ((a->ifa_flags & IFF_UP) && (a->ifa_flags & IFF_RUNNING) && !(a->ifa_flags & IFF_LOOPBACK))
      names.insert(a->ifa_name);
  }
  ::freeifaddrs(list);
  return names;
}

// True when /proc/net/route or /proc/net/ipv6_route holds a default route (destination and
// prefix zero, route up) through one of `up`.
bool HasDefaultRoute(const std::set<std::string>& up) {
  constexpr unsigned long kRouteUp = 0x1;
  std::string text;
  if (ReadTextFile("/proc/net/route", text)) {
    // Iface Destination Gateway Flags RefCnt Use Metric Mask ...
    std::istringstream lines(text);
    std::string line;
    std::getline(lines, line);  // column titles
    while (std::getline(lines, line)) {
      std::istringstream f(line);
      std::string iface, destination, gateway, flags, refcnt, use, metric, mask;
      if (!(f >> iface >> destination >> gateway >> flags >> refcnt >> use >> metric >> mask))
        continue;
      if (destination == "00000000" && mask == "00000000" &&
          (std::strtoul(flags.c_str(), nullptr, 16) & kRouteUp) && up.count(iface))
        return true;
    }
  }
  if (ReadTextFile("/proc/net/ipv6_route", text)) {
    // destination prefix source prefix next-hop metric refcnt use flags iface
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
      std::istringstream f(line);
      std::string destination, prefix, source, sprefix, hop, metric, refcnt, use, flags, iface;
      if (!(f >> destination >> prefix >> source >> sprefix >> hop >> metric >> refcnt >> use >>
            flags >> iface))
        continue;
      if (destination == std::string(32, '0') && prefix == "00" &&
          (std::strtoul(flags.c_str(), nullptr, 16) & kRouteUp) && up.count(iface))
        return true;
    }
  }
  return false;
}

}  // namespace

String Env::ProcessorName() {
  std::string text, value;
  if (!ReadTextFile("/proc/cpuinfo", text)) return String();
  if (FindKey(text, "model name", ':', value) || FindKey(text, "Processor", ':', value))
    return FromUtf8(value);
  return String();
}

void Env::OsProduct(String& name, String& version) {
  name.clear();
  version.clear();
  std::string text, value;
  if (!ReadTextFile("/etc/os-release", text) && !ReadTextFile("/usr/lib/os-release", text)) return;
  if (FindKey(text, "NAME", '=', value)) name = FromUtf8(Unquote(value));
  if (FindKey(text, "VERSION_ID", '=', value)) version = FromUtf8(Unquote(value));
}

bool Env::InternetConnected() {
  const std::set<std::string> up = InterfacesUpAndRunning();
  return !up.empty() && HasDefaultRoute(up);
}

String Env::SystemFolder(TSystemFolder which) {
  switch (which) {
    case TSystemFolder::System: return u"/usr/lib";
    case TSystemFolder::Windows: return u"/usr";
    case TSystemFolder::Documents: break;
  }
  // Asked through the installed Env, so that a test's home folder is the one searched.
  Env& env = Env::Default();
  const String home = ExcludeTrailingPathDelimiter(env.HomeFolder());
  String config = env.EnvironmentVariable(u"XDG_CONFIG_HOME");
  if (config.empty()) config = home + u"/.config";
  std::string text, value;
  if (ReadTextFile(ToUtf8(config + u"/user-dirs.dirs"), text) &&
      FindKey(text, "XDG_DOCUMENTS_DIR", '=', value)) {
    String dir = FromUtf8(Unquote(value));
    if (dir.rfind(u"$HOME", 0) == 0) dir = home + dir.substr(5);
    if (!dir.empty() && dir[0] == u'/') return ExcludeTrailingPathDelimiter(dir);
  }
  const String documents = home + u"/Documents";
  return env.DirectoryExists(documents) ? documents : String();
}

int Env::VolumeSerial(const String& root, uint32_t& serial) {
  String folder = root;
  if (folder.size() >= 2 && folder.compare(folder.size() - 2, 2, u":\\") == 0)
    folder.resize(folder.size() - 2);
  if (folder.empty() || folder[0] != u'/') return kErrorInvalidDrive;
  struct statvfs vfs;
  if (::statvfs(ToUtf8(folder).c_str(), &vfs) != 0) return OsErrorToSystemCode(errno);
  uint64_t id = uint64_t(vfs.f_fsid);
  if (id == 0) {  // some file systems report no id: the device number stands in
    struct stat st;
    if (::stat(ToUtf8(folder).c_str(), &st) != 0) return OsErrorToSystemCode(errno);
    id = uint64_t(st.st_dev);
  }
  serial = uint32_t(id ^ (id >> 32));
  return 0;
}

}  // namespace platform
