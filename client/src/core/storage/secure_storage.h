// Protected per-user storage for credentials (the "qor.session.*" keys). The interface
// is what the session store needs; `FileSecureStorage` keeps every value in one
// protected file (DPAPI-sealed on Windows, mode 0600 on Linux, see core/platform).
#pragma once

#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "error.h"

namespace qor::storage {

class SecureStorage {
 public:
  virtual ~SecureStorage() = default;
  // Nothing when the key is absent; an error when the store cannot be read.
  virtual Result<std::optional<std::string>> read(std::string_view key) = 0;
  virtual Status write(std::string_view key, std::string_view value) = 0;
  // Deleting an absent key succeeds.
  virtual Status remove(std::string_view key) = 0;
};

class FileSecureStorage final : public SecureStorage {
 public:
  explicit FileSecureStorage(std::filesystem::path file) : file_(std::move(file)) {}

  // `secure_storage.json` beside the preferences file, in the user's data folder.
  static std::filesystem::path defaultPath();

  Result<std::optional<std::string>> read(std::string_view key) override;
  Status write(std::string_view key, std::string_view value) override;
  Status remove(std::string_view key) override;

  const std::filesystem::path& path() const { return file_; }

 private:
  // The file is read afresh for every operation: another process of ours (qorctl, a
  // second client instance) may have changed it since.
  Result<nlohmann::json> loadLocked() const;
  Status saveLocked(const nlohmann::json& values) const;

  std::filesystem::path file_;
  std::mutex mutex_;
};

}  // namespace qor::storage
