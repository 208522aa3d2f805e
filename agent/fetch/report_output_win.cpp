/*
 * Writes whole buffers to the process's standard output and standard error handles with WriteFile,
 * looping until every byte is written. Each call writes at most 0x40000000 bytes, so the length
 * always fits the DWORD that WriteFile takes.
 */
#include <windows.h>

#include "fetch/report_output.h"
#include "win_text.h"

namespace qor::agent::fetch {

namespace {

Status write_all(DWORD which, std::string_view bytes) {
  const HANDLE h = ::GetStdHandle(which);
  while (!bytes.empty()) {
    DWORD written = 0;
    const DWORD chunk = bytes.size() > 0x40000000u ? 0x40000000u : static_cast<DWORD>(bytes.size());
    // Zero bytes written counts as a failure, so the loop cannot spin forever without progress.
    if (!::WriteFile(h, bytes.data(), chunk, &written, nullptr) || written == 0) {
      return Error("WriteFile failed: " + win::error_text(::GetLastError()));
    }
    bytes.remove_prefix(written);
  }
  return {};
}

}  // namespace

// WriteFile on the handles themselves never translates line ends; nothing to do.
Status write_package(std::string_view bytes) {
  return write_all(STD_OUTPUT_HANDLE, bytes).context("write package file");
}

Status write_report(std::string_view line) { return write_all(STD_ERROR_HANDLE, line).context("write report"); }

}  // namespace qor::agent::fetch
