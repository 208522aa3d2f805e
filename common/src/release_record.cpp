#include "release_record.h"

#include <algorithm>

#include "json_util.h"

namespace qor {

bool is_version_text(std::string_view text) {
  return !text.empty() && text.size() <= 64 && std::all_of(text.begin(), text.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '.' || c == '+' ||
           c == '-';
  });
}

bool is_release_platform(std::string_view text) { return text == "linux" || text == "windows"; }

std::string release_record_text(const ReleaseRecord& record) {
  json::OrderedJson doc;
  doc["product"] = record.product;
  doc["platform"] = record.platform;
  doc["version"] = record.version;
  return json::dump_compact(doc);
}

Result<ReleaseRecord> parse_release_record(std::string_view text) {
  auto doc = json::parse(text);
  if (!doc) return std::move(doc).error();
  if (!doc->is_object()) return Error("not a JSON object");
  ReleaseRecord record;
  for (auto [key, field] : {std::pair{"product", &record.product}, std::pair{"platform", &record.platform},
                            std::pair{"version", &record.version}}) {
    const std::string* value = json::get_string(*doc, key);
    if (value == nullptr) return Error(std::string("no text \"") + key + "\"");
    *field = *value;
  }
  if (!is_version_text(record.version)) return Error(std::string(kVersionTextRule));
  return record;
}

}  // namespace qor
