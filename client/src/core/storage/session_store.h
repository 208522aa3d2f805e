// The persisted session in protected storage: load, save with verified writes, clears,
// token updates, and the one-time move of values that older builds kept in plain
// preferences.
//
// Every operation first runs the legacy migration (once per store). Secure-storage
// failures reach the caller as errors; preference failures while clearing or migrating
// are swallowed, because the preferences only ever hold leftovers.
#pragma once

#include <memory>
#include <optional>
#include <string_view>

#include "core/async/task.h"
#include "core/storage/persisted_session.h"
#include "core/storage/preferences_store.h"
#include "core/storage/secure_storage.h"
#include "core/storage/verified_write.h"
#include "error.h"

namespace qor::storage {

class SessionStore {
 public:
  SessionStore(std::shared_ptr<SecureStorage> secure, std::shared_ptr<PreferencesStore> preferences);

  // Nothing unless token, access_key_id, device_id and access_code are all stored.
  async::Task<Result<std::optional<PersistedSession>>> load();
  // Fails with "SessionStore: failed to persist \"{key}\" after 3 attempts" (and the
  // last error in parentheses) when a verified write never reads back.
  async::Task<Status> save(PersistedSession session);
  async::Task<Status> clear();
  async::Task<Status> clearAccountPlane();

  async::Task<Result<std::optional<QString>>> readToken();
  async::Task<Result<std::optional<QString>>> readRefresh();
  async::Task<Result<std::optional<QString>>> readFingerprint();
  async::Task<Result<std::optional<QString>>> readAccountToken();
  async::Task<Result<std::optional<QString>>> readAccountRefresh();

  struct TokenUpdate {
    std::optional<QString> refreshToken;
    std::optional<QString> currentAccessKeyId;
    std::optional<QString> telegramUserId;
    std::optional<QString> telegramUsername;
  };
  async::Task<Status> updateTokens(QString sessionToken, TokenUpdate update);
  async::Task<Status> updateAccountTokens(std::optional<QString> accountRefresh,
                                          std::optional<QString> accountToken);

  static constexpr int kWriteAttempts = kVerifiedWriteAttempts;

 private:
  void migrateOnce();
  Result<std::optional<QString>> readKey(std::string_view key);
  async::Task<Result<std::optional<QString>>> readOne(std::string_view key);
  async::Task<Status> writeVerified(std::string_view key, QString value);
  Status writePlain(std::string_view key, const std::optional<QString>& value);
  template <std::size_t N>
  Status removeKeys(const std::array<std::string_view, N>& keys);

  std::shared_ptr<SecureStorage> secure_;
  std::shared_ptr<PreferencesStore> preferences_;
  bool migrated_ = false;
};

}  // namespace qor::storage
