#include "update/request_check.h"

#include <algorithm>

#include "ascii_text.h"
#include "hex.h"
#include "release_record.h"

namespace qor::agent::update {

namespace {

constexpr std::string_view kHttps = "https://";

// Absent or not a text counts as empty.
std::string text_member(const json::Json& params, std::string_view key) {
  const std::string* value = json::get_string(params, key);
  return value != nullptr ? *value : std::string();
}

bool only_white_space(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; });
}

}  // namespace

std::string url_host(std::string_view url) {
  if (url.substr(0, kHttps.size()) == kHttps) url.remove_prefix(kHttps.size());
  std::string_view authority = url.substr(0, url.find_first_of("/?#"));
  if (auto at = authority.rfind('@'); at != std::string_view::npos) authority.remove_prefix(at + 1);
  return std::string(authority.substr(0, authority.find(':')));
}

Result<UpdateRequest> check_request(const json::Json& params, std::string_view allowed_host) {
  UpdateRequest r;
  if (params.is_object()) {
    r = {text_member(params, "url"), text_member(params, "sha256"), text_member(params, "sig"),
         text_member(params, "version")};
  }
  if (r.url.empty() || r.sha256.empty() || r.sig.empty() || r.version.empty()) {
    return Error("update.apply: missing url/sha256/sig/version");
  }
  if (r.url.substr(0, kHttps.size()) != kHttps) return Error("url must be https");
  // A backslash, a space or a control character is read differently by the download
  // stacks (WinHTTP takes a backslash for "/"), so the host they connect to could differ from
  // the one checked here: such a URL never passes.
  const bool ambiguous = std::any_of(r.url.begin(), r.url.end(), [](char c) {
    const auto u = static_cast<unsigned char>(c);
    return c == '\\' || u <= 0x20 || u == 0x7f;
  });
  if (const std::string host = url_host(r.url); ambiguous || !equal_ignoring_ascii_case(host, allowed_host)) {
    return Error("url host not allowed: " + host);
  }
  if (r.sha256.size() != 64 || !is_hex(r.sha256)) return Error("sha256 must be 64 hex chars");
  if (r.sig.size() != 128 || !is_hex(r.sig)) return Error("signature must be 128 hex chars (64-byte ed25519)");
  if (only_white_space(r.version)) return Error("empty version");
  // The version is written into the breadcrumb and the logs and compared with the
  // package's release record: release numbers only, nothing that could start a line.
  if (!is_version_text(r.version)) return Error(std::string(kVersionTextRule));
  return r;
}

}  // namespace qor::agent::update
