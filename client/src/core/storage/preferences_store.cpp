#include "core/storage/preferences_store.h"

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <system_error>

#include "atomic_file.h"
#include "core/platform/user_folders.h"
#include "json_util.h"

namespace qor::storage {
namespace fs = std::filesystem;
using nlohmann::json;

namespace {

Result<std::string> readAll(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return Error(errno_text(errno)).context("open " + file.string());
  std::ostringstream buffer;
  buffer << in.rdbuf();
  if (in.bad()) return Error("read failed").context("read " + file.string());
  return buffer.str();
}

// The whole text goes through the shared atomic write, so readers see either the old
// file or the new one, never a torn write.
Status replaceFile(const fs::path& file, const std::string& text) {
  std::error_code ec;
  fs::create_directories(file.parent_path(), ec);
  if (ec) return Error(ec.message()).context("create folder " + file.parent_path().string());
  return files::write_file_atomically(file, text).context("write preferences " + file.string());
}

}  // namespace

PreferencesStore::PreferencesStore(fs::path file) : file_(std::move(file)) {
  std::lock_guard lock(mutex_);
  (void)loadLocked();  // the failure stays in loadError_ for callers that ask
}

std::shared_ptr<PreferencesStore> PreferencesStore::instance() {
  static const std::shared_ptr<PreferencesStore> store =
      std::make_shared<PreferencesStore>(defaultPath());
  return store;
}

fs::path PreferencesStore::defaultPath() {
  const std::optional<fs::path> folder = client::platform::userDataFolder();
  if (!folder) return {};
  return *folder / "com.qor" / "qor_client" / "shared_preferences.json";
}

std::optional<Error> PreferencesStore::loadError() const {
  std::lock_guard lock(mutex_);
  return loadError_;
}

Status PreferencesStore::reload() {
  std::lock_guard lock(mutex_);
  return loadLocked();
}

Status PreferencesStore::loadLocked() {
  values_ = json::object();
  loadError_.reset();
  if (file_.empty()) return {};  // no known location: a store kept in memory only
  std::error_code ec;
  if (!fs::exists(file_, ec)) return {};
  auto text = readAll(file_);
  if (!text) {
    loadError_ = std::move(text).error().context("load preferences");
    return *loadError_;
  }
  if (text->find_first_not_of(" \t\r\n") == std::string::npos) return {};
  auto parsed = json::parse(*text, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) {
    loadError_ = Error("the file is not a JSON object").context("load preferences " + file_.string());
    return *loadError_;
  }
  values_ = std::move(parsed);
  return {};
}

const json* PreferencesStore::findLocked(std::string_view key) const {
  auto it = values_.find(key);
  return it == values_.end() ? nullptr : &*it;
}

bool PreferencesStore::contains(std::string_view key) const {
  std::lock_guard lock(mutex_);
  return findLocked(key) != nullptr;
}

std::optional<std::string> PreferencesStore::getString(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const json* value = findLocked(key);
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

std::optional<bool> PreferencesStore::getBool(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const json* value = findLocked(key);
  if (value == nullptr || !value->is_boolean()) return std::nullopt;
  return value->get<bool>();
}

std::optional<std::int64_t> PreferencesStore::getInt(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const json* value = findLocked(key);
  if (value == nullptr || !value->is_number_integer()) return std::nullopt;
  return value->get<std::int64_t>();
}

Status PreferencesStore::setString(std::string_view key, std::string_view value) {
  std::lock_guard lock(mutex_);
  return setLocked(key, json(std::string(value)));
}

Status PreferencesStore::setBool(std::string_view key, bool value) {
  std::lock_guard lock(mutex_);
  return setLocked(key, json(value));
}

Status PreferencesStore::setInt(std::string_view key, std::int64_t value) {
  std::lock_guard lock(mutex_);
  return setLocked(key, json(value));
}

Status PreferencesStore::setLocked(std::string_view key, json value) {
  if (loadError_) return loadError_->context("refusing to overwrite an unreadable preferences file");
  json previous = values_;
  values_[std::string(key)] = std::move(value);
  Status written = persistLocked();
  if (!written) values_ = std::move(previous);  // memory never claims what the file lacks
  return std::move(written).context("store preference \"" + std::string(key) + "\"");
}

Status PreferencesStore::remove(std::string_view key) {
  std::lock_guard lock(mutex_);
  auto it = values_.find(key);
  if (it == values_.end()) return {};
  if (loadError_) return loadError_->context("refusing to overwrite an unreadable preferences file");
  json previous = values_;
  values_.erase(it);
  Status written = persistLocked();
  if (!written) values_ = std::move(previous);
  return std::move(written).context("remove preference \"" + std::string(key) + "\"");
}

Status PreferencesStore::persistLocked() {
  if (file_.empty()) return {};
  return replaceFile(file_, qor::json::dump_pretty(values_));
}

}  // namespace qor::storage
