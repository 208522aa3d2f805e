/*
 * Reads the hand-off record from JSON text. The parse is watched for repeated top-level keys, then
 * each required key is looked up in turn and must hold a string. The first three values become
 * paths through path_from_text, and the last two stay text. The first problem found ends the parse
 * with an error.
 */
#include "breadcrumb.h"

#include <array>
#include <optional>
#include <set>

#include "json_util.h"
#include "utf8_path.h"

namespace qor::updater {
namespace {

using qor::json::Json;

// The order matters: `values` below is filled by this index, so entries 0 to 2 become paths.
constexpr std::array<std::string_view, 5> kKeys = {"staging_dir", "install_dir", "ui_exe",
                                                  "service_name", "version"};

std::string backquoted(std::string_view key) {
  std::string text(1, '`');
  text.append(key);
  text += '`';
  return text;
}

}  // namespace

Result<Breadcrumb> parse_breadcrumb(std::string_view text) {
  // The parser keeps the last of repeated keys without a word, so the top level's keys
  // are watched as they are read.
  std::set<std::string> seen;
  std::optional<std::string> duplicate;
  // Only keys at depth 1, those of the top-level object, are checked. Only the first repeat is
  // kept. Returning true keeps every parsed value.
  const Json::parser_callback_t watch = [&](int depth, Json::parse_event_t event, Json& parsed) {
    if (depth == 1 && event == Json::parse_event_t::key && parsed.is_string()) {
      const auto& key = parsed.get_ref<const std::string&>();
      if (!seen.insert(key).second && !duplicate) duplicate = key;
    }
    return true;
  };
  Json doc;
  try {
    doc = Json::parse(text.begin(), text.end(), watch);
  } catch (const nlohmann::json::exception& e) {
    return Error(e.what());
  }
  if (!doc.is_object()) return Error("expected a JSON object");
  // A text that is not an object fails on that before any repeat is reported.
  if (duplicate) return Error("duplicate field " + backquoted(*duplicate));

  std::array<std::string, kKeys.size()> values;
  for (std::size_t i = 0; i < kKeys.size(); ++i) {
    auto it = doc.find(kKeys[i]);
    if (it == doc.end()) return Error("missing field " + backquoted(kKeys[i]));
    if (!it->is_string()) return Error("field " + backquoted(kKeys[i]) + " must be text");
    values[i] = it->get<std::string>();
  }
  return Breadcrumb{path_from_text(values[0]), path_from_text(values[1]), path_from_text(values[2]),
                    values[3], values[4]};
}

}  // namespace qor::updater
