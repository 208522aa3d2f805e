#include <windows.h>
#include <aclapi.h>
#include <sddl.h>

#include <array>
#include <cstdlib>
#include <vector>

#include "agent_pipe_facts.h"
#include "service/folder_owner_win.h"
#include "service/log.h"
#include "service/paths.h"
#include "service/win_error.h"
#include "win_handle.h"
#include "win_text.h"

namespace qor::agent {

namespace {

constexpr log::Logger kLog{"qor_agent::service"};

// SYSTEM and Administrators full control, Users read and execute; protected, so the
// user-writable ACL that ProgramData hands down is not inherited.
constexpr const wchar_t* kDataDirSddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)(A;OICI;FRFX;;;BU)";
// SYSTEM and Administrators only: the run profile holds server credentials and the
// statistics secret, and staged updates are run with full rights.
constexpr const wchar_t* kPrivateDirSddl = L"D:P(A;OICI;FA;;;SY)(A;OICI;FA;;;BA)";

struct LocalSd {
  PSECURITY_DESCRIPTOR sd = nullptr;
  ~LocalSd() {
    if (sd != nullptr) LocalFree(sd);
  }
};

std::string text_of(const std::filesystem::path& path) { return win::to_utf8(path.native()); }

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

// The privileges a takeover needs (take ownership, and read and write a DACL that no
// longer grants us anything), enabled for this thread only: it impersonates the agent's
// own identity with a copy of its token, so no other thread gains them. Best effort:
// without them, the takeover itself reports what it could not do.
class TakeoverPrivileges {
 public:
  TakeoverPrivileges() {
    if (!ImpersonateSelf(SecurityImpersonation)) return;
    impersonating_ = true;
    win::UniqueHandle token;
    if (!OpenThreadToken(GetCurrentThread(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, TRUE, token.put())) return;
    for (const wchar_t* name : {SE_TAKE_OWNERSHIP_NAME, SE_RESTORE_NAME, SE_BACKUP_NAME}) {
      TOKEN_PRIVILEGES tp{};
      tp.PrivilegeCount = 1;
      tp.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
      if (LookupPrivilegeValueW(nullptr, name, &tp.Privileges[0].Luid)) {
        AdjustTokenPrivileges(token.get(), FALSE, &tp, 0, nullptr, nullptr);
      }
    }
  }
  ~TakeoverPrivileges() {
    if (impersonating_) RevertToSelf();
  }
  TakeoverPrivileges(const TakeoverPrivileges&) = delete;
  TakeoverPrivileges& operator=(const TakeoverPrivileges&) = delete;

 private:
  bool impersonating_ = false;
};

// One SID of the process token, read once: the account does not change while we run.
std::vector<BYTE> own_token_sid(TOKEN_INFORMATION_CLASS what) {
  win::UniqueHandle token;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_QUERY, token.put())) return {};
  DWORD size = 0;
  GetTokenInformation(token.get(), what, nullptr, 0, &size);
  std::vector<BYTE> info(size);
  if (size == 0 || !GetTokenInformation(token.get(), what, info.data(), size, &size)) return {};
  // The SID points into the same buffer; it is copied out so the buffer can go.
  PSID sid = what == TokenUser ? reinterpret_cast<TOKEN_USER*>(info.data())->User.Sid
                               : reinterpret_cast<TOKEN_OWNER*>(info.data())->Owner;
  if (sid == nullptr || !IsValidSid(sid)) return {};
  const auto* bytes = static_cast<const BYTE*>(sid);
  return std::vector<BYTE>(bytes, bytes + GetLengthSid(sid));
}

bool same_sid(PSID owner, const std::vector<BYTE>& sid) {
  return !sid.empty() && EqualSid(owner, const_cast<BYTE*>(sid.data()));
}

}  // namespace

bool is_trusted_folder_owner(PSID owner) {
  if (owner == nullptr || !IsValidSid(owner)) return false;
  if (IsWellKnownSid(owner, WinLocalSystemSid) || IsWellKnownSid(owner, WinBuiltinAdministratorsSid)) {
    return true;
  }
  static const std::vector<BYTE> own_user = own_token_sid(TokenUser);
  static const std::vector<BYTE> own_default_owner = own_token_sid(TokenOwner);
  return same_sid(owner, own_user) || same_sid(owner, own_default_owner);
}

namespace {

// An existing folder: refused when it is a junction or link (it would lead our writes
// elsewhere); otherwise its DACL is set again and, when it belongs to someone else (a
// user who created it before the agent did), its owner becomes Administrators in the
// same step, so the former owner loses the right to change its ACL back.
Status take_over(const std::filesystem::path& dir, PACL dacl) {
  TakeoverPrivileges privileges;
  win::UniqueHandle folder{CreateFileW(dir.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                       OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT,
                                       nullptr)};
  if (!folder.valid()) return Error(last_win_error()).context("open");
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(folder.get(), &info)) return Error(last_win_error()).context("inspect");
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return Error("it is a junction or link");
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return Error("it is not a folder");

  PSID owner = nullptr;
  LocalSd current;
  DWORD rc = GetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, &owner, nullptr,
                             nullptr, nullptr, &current.sd);
  if (rc != ERROR_SUCCESS) return Error(win_error_text(rc)).context("read owner");

  SECURITY_INFORMATION what = DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION;
  std::array<BYTE, SECURITY_MAX_SID_SIZE> admins{};
  PSID new_owner = nullptr;
  if (!is_trusted_folder_owner(owner)) {
    DWORD size = static_cast<DWORD>(admins.size());
    if (!CreateWellKnownSid(WinBuiltinAdministratorsSid, nullptr, admins.data(), &size)) {
      return Error(last_win_error()).context("build Administrators SID");
    }
    new_owner = admins.data();
    what |= OWNER_SECURITY_INFORMATION;
    kLog.warn("{} belongs to another owner; taking it over", text_of(dir));
  }
  rc = SetSecurityInfo(folder.get(), SE_FILE_OBJECT, what, new_owner, nullptr, dacl, nullptr);
  if (rc != ERROR_SUCCESS) return Error(win_error_text(rc)).context(new_owner ? "take over" : "protect");
  return {};
}

// Creates `dir` with the descriptor of `sddl`, or takes an existing one over.
Status protect_folder(const std::filesystem::path& dir, const wchar_t* sddl) {
  LocalSd desc;
  if (!ConvertStringSecurityDescriptorToSecurityDescriptorW(sddl, SDDL_REVISION_1, &desc.sd, nullptr)) {
    return Error(last_win_error()).context("convert folder SDDL");
  }
  SECURITY_ATTRIBUTES sa{sizeof sa, desc.sd, FALSE};
  if (CreateDirectoryW(dir.c_str(), &sa)) return {};
  if (GetLastError() != ERROR_ALREADY_EXISTS) return Error(last_win_error()).context("create");
  BOOL present = FALSE;
  BOOL defaulted = FALSE;
  PACL dacl = nullptr;
  if (!GetSecurityDescriptorDacl(desc.sd, &present, &dacl, &defaulted)) {
    return Error(last_win_error()).context("read folder DACL");
  }
  return take_over(dir, dacl);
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
  std::error_code ec;
  std::filesystem::create_directories(data.parent_path(), ec);
  if (Status st = protect_folder(data, kDataDirSddl); !st) {
    return std::move(st).context("data folder " + text_of(data));
  }
  for (const auto& dir : {runtime_dir(data), update_dir(data)}) {
    if (Status st = ensure_private_dir(dir); !st) return st;
  }
  return {};
}

Status ensure_private_dir(const std::filesystem::path& dir) {
  return protect_folder(dir, kPrivateDirSddl).context("private folder " + text_of(dir));
}

Status check_pipe_dir(const std::string&) { return {}; }

std::string pipe_name() { return agent_pipe::pipe_path(); }

}  // namespace qor::agent
