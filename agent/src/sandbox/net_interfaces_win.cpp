// clang-format off
#include <winsock2.h>
#include <windows.h>
#include <iphlpapi.h>
#include <netioapi.h>
// clang-format on

#include <vector>

#include "sandbox/net_interfaces.h"
#include "service/win_error.h"
#include "win_text.h"

namespace qor::agent::sandbox {
namespace {

// Whether any adapter has this friendly name (its alias), ignoring case: the alias
// lookup below may compare exactly, and a name that differs from an adapter's only in
// case must not slip past it.
Result<bool> listed_as_adapter(const std::wstring& alias) {
  constexpr ULONG kFlags = GAA_FLAG_SKIP_UNICAST | GAA_FLAG_SKIP_ANYCAST | GAA_FLAG_SKIP_MULTICAST |
                           GAA_FLAG_SKIP_DNS_SERVER | GAA_FLAG_INCLUDE_ALL_INTERFACES;
  std::vector<IP_ADAPTER_ADDRESSES> buffer;
  ULONG bytes = 16 * 1024;
  ULONG rc = ERROR_BUFFER_OVERFLOW;
  // The list can grow between the size query and the call; a few rounds settle it.
  for (int round = 0; round < 4 && rc == ERROR_BUFFER_OVERFLOW; ++round) {
    buffer.resize(bytes / sizeof(IP_ADAPTER_ADDRESSES) + 1);
    bytes = static_cast<ULONG>(buffer.size() * sizeof(IP_ADAPTER_ADDRESSES));
    rc = ::GetAdaptersAddresses(AF_UNSPEC, kFlags, nullptr, buffer.data(), &bytes);
  }
  if (rc == ERROR_NO_DATA) return false;
  if (rc != NO_ERROR) return Error(win_error_text(rc)).context("GetAdaptersAddresses");
  for (const IP_ADAPTER_ADDRESSES* adapter = buffer.data(); adapter != nullptr; adapter = adapter->Next) {
    if (adapter->FriendlyName != nullptr &&
        ::CompareStringOrdinal(adapter->FriendlyName, -1, alias.c_str(), -1, TRUE) == CSTR_EQUAL) {
      return true;
    }
  }
  return false;
}

}  // namespace

Result<bool> interface_exists(const std::string& name) {
  auto alias = win::to_wide_checked(name);
  if (!alias) return std::move(alias).error().context("look up network interface " + name);
  NET_LUID luid{};
  const DWORD rc = ::ConvertInterfaceAliasToLuid(alias->c_str(), &luid);
  if (rc == NO_ERROR) return true;
  // With both arguments present, an invalid parameter means no interface has this alias.
  if (rc != ERROR_INVALID_PARAMETER) {
    return Error(win_error_text(rc)).context("look up network interface " + name);
  }
  return listed_as_adapter(*alias).context("look up network interface " + name);
}

}  // namespace qor::agent::sandbox
