// The release record: `release.json` at the root of every update package, naming the
// product, the platform and the version the package holds. It sits inside the signed
// bytes, so the agent can trust what it says about the package where it cannot trust
// the caller's word. `qor-release pack` writes it; the agent reads it before unpacking.
#pragma once

#include <string>
#include <string_view>

#include "error.h"

namespace qor {

inline constexpr std::string_view kReleaseRecordName = "release.json";
inline constexpr std::string_view kReleaseProduct = "qor";

struct ReleaseRecord {
  std::string product;
  std::string platform;  // "linux" or "windows"
  std::string version;
};

// The refusal of a version that is not version text.
inline constexpr std::string_view kVersionTextRule = "version must match [0-9A-Za-z.+-]{1,64}";

// A version as releases are numbered: 1 to 64 characters of [0-9A-Za-z.+-], so it can
// go into a log line or the hand-off file as it is.
bool is_version_text(std::string_view text);

// "linux" and "windows", the platforms a package can be for.
bool is_release_platform(std::string_view text);

// {"product": …, "platform": …, "version": …}, in that order, one line.
std::string release_record_text(const ReleaseRecord& record);

// A UTF-8 JSON object with the three texts (other keys are ignored). Fails naming the
// key that is missing or not a text, or a version that is not version text.
Result<ReleaseRecord> parse_release_record(std::string_view text);

}  // namespace qor
