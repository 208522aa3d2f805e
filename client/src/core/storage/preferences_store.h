// The per-user preferences store: plain (non-secret) settings such as "qor.vpn.*" and
// "qor.device.fingerprint.v1", kept as one JSON object in `shared_preferences.json`.
//
// The whole file is one JSON object, key → value, rewritten in full on every change
// (written under a temporary name, then moved into place, so a crash never leaves half
// a file). The start-up guard relies on that form: a file whose root is not an object
// is quarantined before the store opens it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.h"

namespace qor::storage {

class PreferencesStore {
 public:
  // Reads the file. A missing or empty file is an empty store. A file that cannot be
  // read or is not a JSON object also opens, empty, but refuses every write until a
  // `reload` succeeds: overwriting it would destroy what the guard should quarantine.
  explicit PreferencesStore(std::filesystem::path file);

  // The one store of this process, at `defaultPath()`, opened on first use.
  static std::shared_ptr<PreferencesStore> instance();
  // `shared_preferences.json` in the app's support folder: %APPDATA%\com.qor\qor_client
  // on Windows, $XDG_DATA_HOME/com.qor/qor_client (else ~/.local/share/…) on Linux.
  // Empty when neither the variable nor a home folder is known.
  static std::filesystem::path defaultPath();

  const std::filesystem::path& path() const { return file_; }
  // Why the file could not be loaded, when it could not.
  std::optional<Error> loadError() const;
  // Reads the file again, dropping the in-memory values.
  Status reload();

  bool contains(std::string_view key) const;
  // Typed reads: nothing when the key is absent or holds another type.
  std::optional<std::string> getString(std::string_view key) const;
  std::optional<bool> getBool(std::string_view key) const;
  std::optional<std::int64_t> getInt(std::string_view key) const;

  // Each write updates memory and rewrites the file; it returns once the file is in place.
  Status setString(std::string_view key, std::string_view value);
  Status setBool(std::string_view key, bool value);
  Status setInt(std::string_view key, std::int64_t value);
  // Removing an absent key succeeds without touching the file.
  Status remove(std::string_view key);

 private:
  Status loadLocked();
  Status setLocked(std::string_view key, nlohmann::json value);
  Status persistLocked();
  const nlohmann::json* findLocked(std::string_view key) const;

  std::filesystem::path file_;
  mutable std::mutex mutex_;
  nlohmann::json values_ = nlohmann::json::object();
  std::optional<Error> loadError_;
};

}  // namespace qor::storage
