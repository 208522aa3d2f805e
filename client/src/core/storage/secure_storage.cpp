#include "core/storage/secure_storage.h"

#include "core/platform/protected_file.h"
#include "core/storage/preferences_store.h"
#include "json_util.h"

namespace qor::storage {
using nlohmann::json;
namespace platform = qor::client::platform;

std::filesystem::path FileSecureStorage::defaultPath() {
  auto prefs = PreferencesStore::defaultPath();
  if (prefs.empty()) return {};
  return prefs.parent_path() / "secure_storage.json";
}

Result<json> FileSecureStorage::loadLocked() const {
  auto content = platform::readProtectedFile(file_);
  if (!content) return std::move(content).error().context("read secure storage");
  if (!*content || (*content)->empty()) return json::object();
  json values = json::parse(**content, nullptr, false);
  if (!values.is_object()) {
    // Never overwrite what we cannot read: the credentials in it may still be wanted.
    return Error("the file is not a JSON object").context("read secure storage " + file_.string());
  }
  return values;
}

Status FileSecureStorage::saveLocked(const json& values) const {
  return platform::writeProtectedFile(file_, qor::json::dump_compact(values)).context("write secure storage");
}

Result<std::optional<std::string>> FileSecureStorage::read(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto values = loadLocked();
  if (!values) return std::move(values).error();
  auto it = values->find(key);
  if (it == values->end() || !it->is_string()) return std::optional<std::string>();
  return std::optional<std::string>(it->get<std::string>());
}

Status FileSecureStorage::write(std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  auto values = loadLocked();
  if (!values) return std::move(values).error();
  (*values)[std::string(key)] = std::string(value);
  return saveLocked(*values);
}

Status FileSecureStorage::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto values = loadLocked();
  if (!values) return std::move(values).error();
  auto it = values->find(key);
  if (it == values->end()) return {};
  values->erase(it);
  return saveLocked(*values);
}

}  // namespace qor::storage
