#include <windows.h>
// bcrypt.h needs the Windows types above.
#include <bcrypt.h>

#include <array>
#include <cstdio>

#include "sha256.h"

namespace qor {
namespace {

std::string status_text(const char* call, NTSTATUS status) {
  std::array<char, 16> code{};
  std::snprintf(code.data(), code.size(), "0x%08lx", static_cast<unsigned long>(status));
  return std::string(call) + " failed: " + code.data();
}

}  // namespace

Result<std::string> sha256_hex(std::string_view bytes) {
  if (bytes.size() > 0xffffffffu) return Error("sha256: input larger than 4 GiB");
  BCRYPT_ALG_HANDLE alg = nullptr;
  NTSTATUS status = BCryptOpenAlgorithmProvider(&alg, BCRYPT_SHA256_ALGORITHM, nullptr, 0);
  if (status < 0) return Error(status_text("BCryptOpenAlgorithmProvider", status));
  std::array<unsigned char, 32> digest{};
  // BCryptHash (Windows 10) hashes in one call, so only the provider needs closing.
  status = BCryptHash(alg, nullptr, 0, reinterpret_cast<PUCHAR>(const_cast<char*>(bytes.data())),
                      static_cast<ULONG>(bytes.size()), digest.data(),
                      static_cast<ULONG>(digest.size()));
  BCryptCloseAlgorithmProvider(alg, 0);
  if (status < 0) return Error(status_text("BCryptHash", status));
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(64);
  for (unsigned char b : digest) {
    hex.push_back(kDigits[b >> 4]);
    hex.push_back(kDigits[b & 0x0f]);
  }
  return hex;
}

}  // namespace qor
