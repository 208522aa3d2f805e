// libcurl with OpenSSL and the system's trust store.
#include <curl/curl.h>

#include <chrono>
#include <memory>
#include <optional>

#include "fetch/download.h"

namespace qor::agent::fetch {

namespace {

// The deleters free the easy handle and the resolve list on every early return.
struct CurlEasyDeleter {
  void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct CurlListDeleter {
  void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
using CurlEasy = std::unique_ptr<CURL, CurlEasyDeleter>;
using CurlList = std::unique_ptr<curl_slist, CurlListDeleter>;

// libcurl's global set-up is not thread-safe; done once for the process.
Status global_init() {
  // A static local is initialised once, and thread-safely, so a failed init is remembered and
  // reported to every later call.
  static const CURLcode code = curl_global_init(CURL_GLOBAL_DEFAULT);
  if (code != CURLE_OK) return Error(curl_easy_strerror(code)).context("initialise libcurl");
  return {};
}

// What the callbacks share with the transfer. Header lines belong to the final response
// only; curl reports every response's head, so a new status line starts over.
struct Transfer {
  // The easy handle lets on_header ask curl for the status code of the head that just ended.
  CURL* easy = nullptr;
  PackageBody body;
  std::optional<std::string> content_length;
  // When this is set, download_package returns it instead of curl's write error.
  std::optional<Error> failure;  // ours, when a callback ended the transfer
};

std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  // Header lines arrive ending in "\r\n", so the back is also trimmed of CR and LF.
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r' || s.back() == '\n')) {
    s.remove_suffix(1);
  }
  return s;
}

// Only the line is folded to lower case, so the prefix must be given in lower case.
bool starts_with_ignoring_case(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const char c = line[i];
    const char lower = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
    if (lower != prefix[i]) return false;
  }
  return true;
}

// curl calls this once per header line, including the blank line that ends each head.
size_t on_header(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  const std::string_view line(data, size * count);
  if (starts_with_ignoring_case(line, "http/")) {
    // A status line begins a new head, dropping a Content-Length seen in an earlier one.
    t.content_length.reset();
  } else if (starts_with_ignoring_case(line, "content-length:")) {
    // 15 is the length of "content-length:". For example, "Content-Length: 42\r\n" stores "42" as
    // text for PackageBody to judge.
    t.content_length = std::string(trim(line.substr(15)));
  } else if (trim(line).empty()) {
    // The end of a head. Informational heads (1xx) are followed by the real one.
    long status = 0;
    curl_easy_getinfo(t.easy, CURLINFO_RESPONSE_CODE, &status);
    // An ended 1xx head, such as 100 Continue, is skipped so the body begins only with the final
    // head.
    if (status >= 100 && status < 200) return size * count;
    // Returning fewer bytes than given makes curl abort the transfer.
    if (Status st = t.body.begin(status, t.content_length); !st) {
      t.failure = std::move(st).error();
      return 0;
    }
  }
  return size * count;
}

size_t on_body(char* data, size_t size, size_t count, void* user) {
  auto& t = *static_cast<Transfer*>(user);
  if (Status st = t.body.append({data, size * count}); !st) {
    t.failure = std::move(st).error();
    return 0;  // makes curl end the transfer with a write error
  }
  return size * count;
}

template <class T>
Status set(CURL* easy, CURLoption option, T value) {
  if (CURLcode code = curl_easy_setopt(easy, option, value); code != CURLE_OK) {
    return Error(curl_easy_strerror(code)).context("set up the TLS connector");
  }
  return {};
}

}  // namespace

Result<std::uint64_t> download_package(const std::string& url, const DownloadOptions& options, const SinkFn& sink,
                                       const ProgressFn& progress) {
  if (Status st = global_init(); !st) return std::move(st).error().context("set up the TLS connector");
  CurlEasy easy(curl_easy_init());
  if (!easy) return Error("curl_easy_init failed").context("set up the TLS connector");
  Transfer t{easy.get(), PackageBody(options.size_cap, sink, progress), std::nullopt, std::nullopt};
  CurlList resolve;
  for (const auto& entry : options.resolve) {
    // curl_slist_append returns the list's head. Releasing then resetting passes ownership to it
    // without freeing the list twice. On null, the old list stays owned and is freed.
    curl_slist* grown = curl_slist_append(resolve.get(), entry.c_str());
    if (grown == nullptr) return Error("out of memory").context("set up the TLS connector");
    (void)resolve.release();
    resolve.reset(grown);
  }

  CURL* h = easy.get();
  const long ms_connect = static_cast<long>(std::chrono::milliseconds(options.connect_timeout).count());
  const long ms_total = static_cast<long>(std::chrono::milliseconds(options.total_timeout).count());
  Status setup;
  // Only the first failure is kept, so the reported error names the earliest option that failed.
  auto apply = [&setup](Status st) {
    if (setup && !st) setup = std::move(st);
  };
  apply(set(h, CURLOPT_URL, url.c_str()));
  // Only https is allowed for this transfer.
  apply(set(h, CURLOPT_PROTOCOLS_STR, "https"));
  apply(set(h, CURLOPT_FOLLOWLOCATION, 0L));
  // An empty proxy turns off every proxy, including those named by the environment.
  apply(set(h, CURLOPT_PROXY, ""));
  apply(set(h, CURLOPT_NOSIGNAL, 1L));
  apply(set(h, CURLOPT_CONNECTTIMEOUT_MS, ms_connect));
  apply(set(h, CURLOPT_TIMEOUT_MS, ms_total));
  // "Less than one byte per second for the stall time" is "nothing arrived".
  apply(set(h, CURLOPT_LOW_SPEED_LIMIT, 1L));
  // Combined with the 1-byte limit above, the transfer ends after stall_timeout seconds without
  // data.
  apply(set(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(options.stall_timeout.count())));
  apply(set(h, CURLOPT_SSL_VERIFYPEER, 1L));
  // Value 2 makes curl check that the certificate names the host; 815 makes it verify the peer's
  // certificate chain.
  apply(set(h, CURLOPT_SSL_VERIFYHOST, 2L));
  // Sets curl's receive buffer size, which limits each piece passed to on_body.
  apply(set(h, CURLOPT_BUFFERSIZE, static_cast<long>(kChunkBytes)));
  apply(set(h, CURLOPT_HEADERFUNCTION, &on_header));
  apply(set(h, CURLOPT_HEADERDATA, &t));
  apply(set(h, CURLOPT_WRITEFUNCTION, &on_body));
  apply(set(h, CURLOPT_WRITEDATA, &t));
  if (options.ca_file) apply(set(h, CURLOPT_CAINFO, options.ca_file->c_str()));
  if (resolve) apply(set(h, CURLOPT_RESOLVE, resolve.get()));
  // curl writes a more specific message here on failure. Zeroing it first means an empty buffer
  // means no message was given.
  char detail[CURL_ERROR_SIZE] = {};
  apply(set(h, CURLOPT_ERRORBUFFER, detail));
  if (!setup) return std::move(setup).error();

  const CURLcode code = curl_easy_perform(h);
  // A callback's own failure takes precedence over curl's resulting code.
  if (t.failure) return std::move(*t.failure);
  if (code != CURLE_OK) {
    Error cause(detail[0] != '\0' ? detail : curl_easy_strerror(code));
    // begun() separates a failure inside the body from one before any response.
    if (t.body.begun()) return std::move(cause).context("read package body");
    return std::move(cause).context("download request failed");
  }
  // curl can report success without a final head ever reaching begin.
  if (!t.body.begun()) return Error("no response").context("download request failed");
  return t.body.finish();
}

}  // namespace qor::agent::fetch
