/*
 * Applies the download rules that do not depend on the transport. begin checks the status and any
 * declared length against the cap. append passes the body to the sink in bounded chunks and
 * enforces the cap on the bytes actually received. finish reports the total. A backend calls begin
 * once, then append for each piece it reads, then finish.
 */
#include "fetch/package_body.h"

#include <limits>
#include <string>

namespace qor::agent::fetch {

std::optional<std::uint64_t> parse_content_length(std::string_view value) {
  if (!value.empty() && value.front() == '+') value.remove_prefix(1);
  if (value.empty()) return std::nullopt;
  std::uint64_t n = 0;
  for (char c : value) {
    if (c < '0' || c > '9') return std::nullopt;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    // Checks for overflow before multiplying. For example, "18446744073709551616" passes this test
    // up to its last digit and then fails, instead of wrapping around.
    if (n > (std::numeric_limits<std::uint64_t>::max() - digit) / 10) return std::nullopt;
    n = n * 10 + digit;
  }
  return n;
}

PackageBody::PackageBody(std::uint64_t cap, SinkFn sink, ProgressFn progress)
    : cap_(cap), sink_(std::move(sink)), progress_(std::move(progress)) {}

Status PackageBody::begin(long status, std::optional<std::string_view> content_length) {
  if (status != 200) return Error("unexpected status " + std::to_string(status) + " for package download");
  if (content_length) {
    // A length that does not parse is ignored, which leaves expected_ at 0 (unknown). Only the cap
    // checked in append then limits the body.
    if (auto n = parse_content_length(*content_length)) {
      if (*n > cap_) return Error("package too large: " + std::to_string(*n) + " bytes");
      expected_ = *n;
    }
  }
  begun_ = true;
  return {};
}

Status PackageBody::append(std::string_view bytes) {
  while (!bytes.empty()) {
    const std::string_view chunk = bytes.substr(0, kChunkBytes);
    bytes.remove_prefix(chunk.size());
    // The cap is checked before the sink is called, so a chunk that would cross the cap is never
    // written and the package file never exceeds it.
    if (received_ + chunk.size() > cap_) return Error("package exceeded size cap mid-stream");
    if (Status st = sink_(chunk); !st) return st;
    received_ += chunk.size();
    if (progress_) progress_(received_, expected_);
  }
  return {};
}

Result<std::uint64_t> PackageBody::finish() const {
  // A 200 response with no body is refused rather than reported as a zero-byte package.
  if (received_ == 0) return Error("empty package");
  return received_;
}

}  // namespace qor::agent::fetch
