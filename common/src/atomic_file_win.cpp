#include <windows.h>

#include <algorithm>
#include <cstddef>
#include <memory>

#include "atomic_file.h"
#include "win_handle.h"
#include "win_text.h"

namespace qor::files {

namespace {

using detail::WriteStep;
using win::UniqueHandle;

// FileRenameInfoEx (Windows 10 1607 and later). mingw-w64's headers hide it behind a
// version test that a _WIN32_WINNT value never passes; its place in the enumeration is
// fixed by the system's ABI.
constexpr auto kFileRenameInfoEx = static_cast<FILE_INFO_BY_HANDLE_CLASS>(22);
constexpr DWORD kRenameReplaceIfExists = 0x1;  // FILE_RENAME_FLAG_REPLACE_IF_EXISTS
constexpr DWORD kRenamePosixSemantics = 0x2;   // FILE_RENAME_FLAG_POSIX_SEMANTICS

Error last_error() { return Error(win::error_text(::GetLastError())); }

// The temporary file: created here and now, never an entry that was already there.
Result<UniqueHandle> create_temp(const std::filesystem::path& temp) {
  // Whatever has this name goes first; DeleteFileW removes a link itself, never its
  // target. A folder or junction there is not removed, and the create below then fails.
  ::DeleteFileW(temp.c_str());
  // CREATE_NEW never opens an existing entry; FILE_FLAG_OPEN_REPARSE_POINT keeps a link
  // planted meanwhile from being followed. No sharing: nobody else opens the file while it
  // is written. DELETE access lets the handle itself move or discard the file.
  UniqueHandle file{::CreateFileW(temp.c_str(), GENERIC_WRITE | DELETE, 0, nullptr, CREATE_NEW,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr)};
  if (!file.valid()) return last_error();
  BY_HANDLE_FILE_INFORMATION info{};
  if (!::GetFileInformationByHandle(file.get(), &info)) return last_error();
  const DWORD odd = FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_DEVICE;
  if (::GetFileType(file.get()) != FILE_TYPE_DISK || (info.dwFileAttributes & odd) != 0 ||
      info.nNumberOfLinks != 1) {
    return Error("not a plain file of our own");
  }
  return file;
}

Status fill(HANDLE file, std::string_view bytes) {
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(bytes.size(), 1u << 30));
    if (!::WriteFile(file, bytes.data(), chunk, &written, nullptr)) return last_error();
    bytes.remove_prefix(written);
  }
  if (!::FlushFileBuffers(file)) return last_error();
  return {};
}

// Moves the open file onto `target` by its handle, so what lands there is the file this
// write created, whatever happened to the temporary name meanwhile. POSIX semantics (an
// open reader of the old file does not block the swap) where the file system has them.
Status move_into_place(HANDLE file, const std::filesystem::path& target) {
  std::error_code ec;
  const std::wstring name = std::filesystem::absolute(target, ec).wstring();
  if (ec) return Error(ec.message());
  const std::size_t bytes = offsetof(FILE_RENAME_INFO, FileName) + (name.size() + 1) * sizeof(wchar_t);
  const auto buffer = std::make_unique<std::byte[]>(bytes);
  auto* info = reinterpret_cast<FILE_RENAME_INFO*>(buffer.get());
  info->RootDirectory = nullptr;
  info->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
  std::copy(name.begin(), name.end(), info->FileName);
  info->FileName[name.size()] = L'\0';
  info->Flags = kRenameReplaceIfExists | kRenamePosixSemantics;
  if (::SetFileInformationByHandle(file, kFileRenameInfoEx, info, static_cast<DWORD>(bytes))) return {};
  const DWORD code = ::GetLastError();
  if (code != ERROR_INVALID_PARAMETER && code != ERROR_NOT_SUPPORTED && code != ERROR_INVALID_FUNCTION) {
    return Error(win::error_text(code));
  }
  info->Flags = 0;
  info->ReplaceIfExists = TRUE;
  if (!::SetFileInformationByHandle(file, FileRenameInfo, info, static_cast<DWORD>(bytes))) return last_error();
  return {};
}

// Deletes the file this write created, through its handle.
void discard(HANDLE file) {
  FILE_DISPOSITION_INFO disposition{};
  disposition.DeleteFile = TRUE;
  ::SetFileInformationByHandle(file, FileDispositionInfo, &disposition, sizeof disposition);
}

}  // namespace

Status write_file_atomically(const std::filesystem::path& target, std::string_view bytes,
                             const AtomicWriteOptions& options) {
  const auto fail = [&](Error cause, WriteStep step) {
    return detail::step_failure(std::move(cause), step, target, options);
  };
  auto file = create_temp(temp_path_for(target));
  if (!file) return fail(std::move(file).error(), WriteStep::create);
  if (Status st = fill(file->get(), bytes); !st) {
    discard(file->get());
    return fail(std::move(st).error(), WriteStep::write);
  }
  if (Status st = move_into_place(file->get(), target); !st) {
    discard(file->get());
    return fail(std::move(st).error(), WriteStep::replace);
  }
  return {};
}

}  // namespace qor::files
