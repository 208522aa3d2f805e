// The release manifest the client reads from the API (the latest release, or an event of
// the release stream): JSON text from the network, checked member by member.
//
// Promises checked: no input crashes, leaks or hangs the client; see check_manifest.
#include <cstddef>
#include <cstdint>

#include "update_manifest_check.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  qor::fuzz::check_manifest(QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size)));
  return 0;
}
