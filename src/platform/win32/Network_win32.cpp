// This computer's name and addresses on Windows: GetComputerNameW and the adapter table of the
// IP helper (GetAdaptersAddresses).
#include "platform/win32/Win32.h"
// (after <windows.h>; the IP helper's header needs the sockets header first)
// clang-format off
#include <winsock2.h>
#include <ws2tcpip.h>
#include <iphlpapi.h>
// clang-format on

#include <vector>

namespace platform::win32 {

namespace {

// The adapter table for one address family (AF_INET, AF_UNSPEC); empty when it cannot be read.
std::vector<unsigned char> Adapters(ULONG family, ULONG flags) {
  std::vector<unsigned char> buffer(16 * 1024);
  for (int attempt = 0; attempt < 4; ++attempt) {
    ULONG size = ULONG(buffer.size());
    const ULONG r = ::GetAdaptersAddresses(
        family, flags, nullptr, reinterpret_cast<IP_ADAPTER_ADDRESSES*>(buffer.data()), &size);
    if (r == ERROR_SUCCESS) return buffer;
    if (r != ERROR_BUFFER_OVERFLOW) break;
    buffer.resize(size);
  }
  return {};
}

}  // namespace

String HostName() {
  wchar_t name[MAX_COMPUTERNAME_LENGTH + 1];
  DWORD size = MAX_COMPUTERNAME_LENGTH + 1;
  if (!::GetComputerNameW(name, &size)) return String();
  return FromWide(name, size);
}

String FirstIPv4() {
  std::vector<unsigned char> table =
      Adapters(AF_INET, GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER);
  String loopback;
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(table.empty() ? nullptr : table.data()); a;
       a = a->Next) {
    for (auto* u = a->FirstUnicastAddress; u; u = u->Next) {
      const sockaddr* sa = u->Address.lpSockaddr;
      if (!sa || sa->sa_family != AF_INET) continue;
      const auto* b = reinterpret_cast<const unsigned char*>(
          &reinterpret_cast<const sockaddr_in*>(sa)->sin_addr);
      const String dotted =
          IntToStr(b[0]) + u"." + IntToStr(b[1]) + u"." + IntToStr(b[2]) + u"." + IntToStr(b[3]);
      if (b[0] == 127) {
        if (loopback.empty()) loopback = dotted;
      } else {
        return dotted;
      }
    }
  }
  return !loopback.empty() ? loopback : String(u"127.0.0.1");
}

}  // namespace platform::win32

namespace platform {

// Any adapter that is up, is not the loopback, and has a default gateway.
bool Env::InternetConnected() {
  std::vector<unsigned char> table =
      win32::Adapters(AF_UNSPEC, GAA_FLAG_INCLUDE_GATEWAYS | GAA_FLAG_SKIP_ANYCAST |
                                     GAA_FLAG_SKIP_MULTICAST | GAA_FLAG_SKIP_DNS_SERVER);
  for (auto* a = reinterpret_cast<IP_ADAPTER_ADDRESSES*>(table.empty() ? nullptr : table.data()); a;
       a = a->Next) {
    if (a->OperStatus == IfOperStatusUp && a->IfType != IF_TYPE_SOFTWARE_LOOPBACK &&
        a->FirstGatewayAddress != nullptr)
      return true;
  }
  return false;
}

}  // namespace platform
