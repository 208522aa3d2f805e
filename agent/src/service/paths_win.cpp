#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <cstdlib>

#include "agent_pipe_facts.h"
#include "service/paths.h"
#include "service/win_error.h"

namespace qor::agent {

namespace {

// SYSTEM and Administrators full control, Users read and execute; protected, so the
// user-writable ACL that ProgramData hands down is not inherited.
constexpr const wchar_t* kDataDirSddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";

struct LocalSd {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ~LocalSd() {
    if (sd != nullptr) LocalFree(sd);
  }
};

// Unpaired UTF-16 surrogates make a value that is no Unicode text; such a value counts
// as unset.
bool is_valid_utf16(const wchar_t* text) {
  for (; *text != L'\0'; ++text) {
    const auto unit = static_cast<unsigned>(*text);
    if (unit >= 0xD800 && unit <= 0xDBFF) {
      const auto next = static_cast<unsigned>(text[1]);
      if (next < 0xDC00 || next > 0xDFFF) return false;
      ++text;
    } else if (unit >= 0xDC00 && unit <= 0xDFFF) {
      return false;
    }
  }
  return true;
}

}  // namespace

std::filesystem::path data_dir() {
  const wchar_t* programdata = _wgetenv(L"PROGRAMDATA");
  if (programdata != nullptr && *programdata != L'\0' && is_valid_utf16(programdata)) {
    return std::filesystem::path(programdata) / L"QOR";
  }
  return std::filesystem::path(L"C:\\ProgramData") / L"QOR";
}

Status ensure_data_dir(const std::filesystem::path& data) {
  LocalSd desc;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(kDataDirSddl, SDDL_REVISION_1,
                                                            &desc.sd, nullptr)) {
    return Error(last_win_error()).context("convert data folder SDDL");
  }
  std::error_code ec;
  std::filesystem::create_directories(data.parent_path(), ec);
  SECURITY_ATTRIBUTES sa{sizeof sa, desc.sd, FALSE};
  if (CreateDirectoryW(data.c_str(), &sa)) return {};
  if (GetLastError() != ERROR_ALREADY_EXISTS) {
    return Error(last_win_error()).context("create data folder");
  }
  // An existing folder may carry whatever ACL it was created with; reapply ours.
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(desc.sd, &present, &dacl, &defaulted)) {
    return Error(last_win_error()).context("read data folder DACL");
  }
  std::wstring path = data.wstring();
  const DWORD rc = SetNamedSecurityInfoW(path.data(), SE_FILE_OBJECT,
                                         DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                                         nullptr, nullptr, dacl, nullptr);
  if (rc != ERROR_SUCCESS) return Error(win_error_text(rc)).context("protect data folder");
  return {};
}

std::string pipe_name() { return agent_pipe::pipe_path(); }

}  // namespace qor::agent
