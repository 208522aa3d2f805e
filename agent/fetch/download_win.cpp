// WinHTTP: the system's TLS provider (Schannel) and trust store.
#include <windows.h>
#include <winhttp.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "fetch/download.h"
#include "win_text.h"

namespace qor::agent::fetch {

namespace {

// Lets unique_ptr close WinHTTP handles. Session, connection and request are declared in that
// order, so they are destroyed in reverse: request first, session last.
struct InternetCloser {
  void operator()(HINTERNET h) const { ::WinHttpCloseHandle(h); }
};
using Internet = std::unique_ptr<void, InternetCloser>;

// Reads GetLastError when it is called, so it must come straight after the failed call, before
// anything else can change the thread's last error.
Error win_failure(const char* call) { return Error(std::string(call) + " failed: " + win::error_text(::GetLastError())); }

// The "Content-Length" header as sent, when present.
std::optional<std::string> content_length(HINTERNET request) {
  // With no buffer, a header that is present makes the call fail with ERROR_INSUFFICIENT_BUFFER
  // and sets bytes to the size needed. Any other outcome, such as no header at all, means the size
  // is unknown.
  DWORD bytes = 0;
  ::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, WINHTTP_NO_OUTPUT_BUFFER,
                        &bytes, WINHTTP_NO_HEADER_INDEX);
  if (::GetLastError() != ERROR_INSUFFICIENT_BUFFER || bytes == 0) return std::nullopt;
  // bytes counts bytes, including the terminating null, so dividing by sizeof(wchar_t) gives the
  // number of characters.
  std::wstring value(bytes / sizeof(wchar_t), L'\0');
  if (!::WinHttpQueryHeaders(request, WINHTTP_QUERY_CONTENT_LENGTH, WINHTTP_HEADER_NAME_BY_INDEX, value.data(), &bytes,
                             WINHTTP_NO_HEADER_INDEX)) {
    return std::nullopt;
  }
  // After a successful read, bytes holds the length without the terminator, so this drops the
  // trailing null.
  value.resize(bytes / sizeof(wchar_t));
  std::string text;
  // A non-ASCII character becomes '?', which parse_content_length refuses, so such a header is
  // read as an unknown size rather than a wrong number.
  for (wchar_t c : value) text.push_back(c < 0x80 ? static_cast<char>(c) : '?');  // digits or unparsable
  return text;
}

}  // namespace

Result<std::uint64_t> download_package(const std::string& url, const DownloadOptions& options, const SinkFn& sink,
                                       const ProgressFn& progress) {
  // The deadline is fixed before any network work, but it is checked only inside the read loop
  // below.
  const auto deadline = std::chrono::steady_clock::now() + options.total_timeout;
  auto wide_url = win::to_wide_checked(url);
  if (!wide_url) return std::move(wide_url).error().context("download request failed");

  URL_COMPONENTSW parts{};
  parts.dwStructSize = sizeof parts;
  // A length of -1 with a null pointer makes WinHttpCrackUrl point these fields into wide_url
  // instead of copying them. The strings below copy them while wide_url is still alive.
  parts.dwHostNameLength = static_cast<DWORD>(-1);
  parts.dwUrlPathLength = static_cast<DWORD>(-1);
  parts.dwExtraInfoLength = static_cast<DWORD>(-1);
  if (!::WinHttpCrackUrl(wide_url->c_str(), 0, 0, &parts) || parts.nScheme != INTERNET_SCHEME_HTTPS) {
    return win_failure("WinHttpCrackUrl").context("download request failed");
  }
  const std::wstring host(parts.lpszHostName, parts.dwHostNameLength);
  std::wstring path(parts.lpszUrlPath, parts.dwUrlPathLength);
  // Path and query are joined because WinHttpOpenRequest takes them as one object name.
  path.append(parts.lpszExtraInfo, parts.dwExtraInfoLength);
  // The fragment is not sent.
  if (auto hash = path.find(L'#'); hash != std::wstring::npos) path.resize(hash);

  // No agent string: WinHTTP then sends no User-Agent. No proxy, whatever the system's
  // proxy settings say.
  Internet session(::WinHttpOpen(nullptr, WINHTTP_ACCESS_TYPE_NO_PROXY, WINHTTP_NO_PROXY_NAME,
                                 WINHTTP_NO_PROXY_BYPASS, 0));
  if (!session) return win_failure("WinHttpOpen").context("set up the TLS connector");
  // Converts seconds to the milliseconds WinHTTP takes, for example 30 s becomes 30000.
  const auto ms = [](std::chrono::seconds s) { return static_cast<int>(std::chrono::milliseconds(s).count()); };
  // Name resolution counts against the connect limit; 0 would let a stuck resolver hold
  // the helper until the agent gives up on it.
  if (!::WinHttpSetTimeouts(session.get(), ms(options.connect_timeout), ms(options.connect_timeout),
                            ms(options.stall_timeout),
                            ms(options.stall_timeout))) {
    return win_failure("WinHttpSetTimeouts").context("set up the TLS connector");
  }
  DWORD protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2 | WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_3;
  if (!::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
    // Older systems without TLS 1.3 in Schannel refuse the flag; TLS 1.2 alone then.
    protocols = WINHTTP_FLAG_SECURE_PROTOCOL_TLS1_2;
    if (!::WinHttpSetOption(session.get(), WINHTTP_OPTION_SECURE_PROTOCOLS, &protocols, sizeof protocols)) {
      return win_failure("WinHttpSetOption(SECURE_PROTOCOLS)").context("set up the TLS connector");
    }
  }
  // nPort is the URL's explicit port, or the scheme default when there is none.
  Internet connection(::WinHttpConnect(session.get(), host.c_str(), parts.nPort, 0));
  if (!connection) return win_failure("WinHttpConnect").context("download request failed");
  Internet request(::WinHttpOpenRequest(connection.get(), L"GET", path.c_str(), nullptr, WINHTTP_NO_REFERER,
                                        WINHTTP_DEFAULT_ACCEPT_TYPES, WINHTTP_FLAG_SECURE));
  if (!request) return win_failure("WinHttpOpenRequest").context("download request failed");
  // Redirects are not followed, so a 3xx response reaches PackageBody::begin and is refused there
  // as a non-200 status.
  DWORD never = WINHTTP_OPTION_REDIRECT_POLICY_NEVER;
  if (!::WinHttpSetOption(request.get(), WINHTTP_OPTION_REDIRECT_POLICY, &never, sizeof never)) {
    return win_failure("WinHttpSetOption(REDIRECT_POLICY)").context("set up the TLS connector");
  }
  if (!::WinHttpSendRequest(request.get(), WINHTTP_NO_ADDITIONAL_HEADERS, 0, WINHTTP_NO_REQUEST_DATA, 0, 0, 0)) {
    return win_failure("WinHttpSendRequest").context("download request failed");
  }
  if (!::WinHttpReceiveResponse(request.get(), nullptr)) {
    return win_failure("WinHttpReceiveResponse").context("download request failed");
  }
  DWORD status = 0;
  DWORD status_size = sizeof status;
  if (!::WinHttpQueryHeaders(request.get(), WINHTTP_QUERY_STATUS_CODE | WINHTTP_QUERY_FLAG_NUMBER,
                             WINHTTP_HEADER_NAME_BY_INDEX, &status, &status_size, WINHTTP_NO_HEADER_INDEX)) {
    return win_failure("WinHttpQueryHeaders(STATUS_CODE)").context("download request failed");
  }

  // The status and size rules live in PackageBody. This backend only moves bytes into it.
  PackageBody body(options.size_cap, sink, progress);
  const std::optional<std::string> length = content_length(request.get());
  if (Status st = body.begin(static_cast<long>(status),
                             length ? std::optional<std::string_view>(*length) : std::nullopt);
      !st) {
    return std::move(st).error();
  }
  // Each read is at most kChunkBytes, so every append produces one sink call and one progress
  // report.
  std::vector<char> chunk(kChunkBytes);
  for (;;) {
    // Checked only between reads, so a read already in progress can run past the deadline by up to
    // the stall timeout.
    if (std::chrono::steady_clock::now() > deadline) return Error("the download took too long").context("read package body");
    DWORD read = 0;
    if (!::WinHttpReadData(request.get(), chunk.data(), static_cast<DWORD>(chunk.size()), &read)) {
      return win_failure("WinHttpReadData").context("read package body");
    }
    // A successful read of zero bytes marks the end of the body.
    if (read == 0) break;
    if (Status st = body.append({chunk.data(), read}); !st) return std::move(st).error();
  }
  return body.finish();
}

}  // namespace qor::agent::fetch
