#include "core/platform/protected_file.h"

#include <windows.h>
#include <dpapi.h>

#include <cstdio>
#include <fstream>
#include <memory>
#include <sstream>
#include <system_error>

#include "atomic_file.h"
#include "core/platform/system_error.h"

namespace qor::client::platform {
namespace fs = std::filesystem;

namespace {

// Ties the sealed data to this application, on top of the user's own key.
const wchar_t kEntropyText[] = L"com.qor/qor_client/secure-storage";

struct LocalFreeDeleter {
  void operator()(BYTE* p) const { ::LocalFree(p); }
};

Error win32Error(const char* what) {
  const unsigned long code = ::GetLastError();
  char hex[16];
  std::snprintf(hex, sizeof hex, "0x%08lX", code);
  return Error(std::string(hex) + " " + describeSystemError(code)).context(what);
}

DATA_BLOB entropy() {
  DATA_BLOB blob;
  blob.pbData = reinterpret_cast<BYTE*>(const_cast<wchar_t*>(kEntropyText));
  blob.cbData = static_cast<DWORD>(sizeof(kEntropyText));
  return blob;
}

Result<std::string> seal(std::string_view plaintext) {
  DATA_BLOB in;
  in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(plaintext.data()));
  in.cbData = static_cast<DWORD>(plaintext.size());
  DATA_BLOB extra = entropy();
  DATA_BLOB out{};
  if (!::CryptProtectData(&in, L"QOR session", &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return win32Error("CryptProtectData");
  }
  std::unique_ptr<BYTE, LocalFreeDeleter> owned(out.pbData);
  return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

Result<std::string> unseal(const std::string& sealed) {
  DATA_BLOB in;
  in.pbData = reinterpret_cast<BYTE*>(const_cast<char*>(sealed.data()));
  in.cbData = static_cast<DWORD>(sealed.size());
  DATA_BLOB extra = entropy();
  DATA_BLOB out{};
  if (!::CryptUnprotectData(&in, nullptr, &extra, nullptr, nullptr, CRYPTPROTECT_UI_FORBIDDEN, &out)) {
    return win32Error("CryptUnprotectData");
  }
  std::unique_ptr<BYTE, LocalFreeDeleter> owned(out.pbData);
  return std::string(reinterpret_cast<const char*>(out.pbData), out.cbData);
}

}  // namespace

Result<std::optional<std::string>> readProtectedFile(const fs::path& file) {
  std::error_code ec;
  if (!fs::exists(file, ec)) return std::optional<std::string>();
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error("cannot open").context("read " + file.string());
  std::ostringstream sealed;
  sealed << in.rdbuf();
  auto plain = unseal(sealed.str());
  if (!plain) return std::move(plain).error().context("read " + file.string());
  return std::optional<std::string>(std::move(*plain));
}

Status writeProtectedFile(const fs::path& file, std::string_view plaintext) {
  auto sealed = seal(plaintext);
  if (!sealed) return std::move(sealed).error().context("write " + file.string());
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Error(ec.message()).context("create folder " + file.parent_path().string());
  return files::write_file_atomically(file, *sealed).context("write " + file.string());
}

}  // namespace qor::client::platform
