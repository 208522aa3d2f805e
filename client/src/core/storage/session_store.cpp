#include "core/storage/session_store.h"

#include <chrono>

#include "core/async/delay.h"
#include "core/storage/verified_write.h"

namespace qor::storage {
namespace {

std::string utf8(const QString& text) { return text.toStdString(); }

}  // namespace

SessionStore::SessionStore(std::shared_ptr<SecureStorage> secure, std::shared_ptr<PreferencesStore> preferences)
    : secure_(std::move(secure)), preferences_(std::move(preferences)) {}

// Older builds kept these keys in plain preferences. Move each one into secure storage
// unless secure storage already has a value (which is newer), then drop the plain copy.
// The first failure ends the move for this process; it is not worth retrying.
void SessionStore::migrateOnce() {
  if (migrated_) return;
  migrated_ = true;
  if (!preferences_) return;
  for (std::string_view key : keys::all) {
    auto legacy = preferences_->getString(key);
    if (legacy) {
      auto existing = secure_->read(key);
      if (!existing) return;
      if (!existing->has_value() && !secure_->write(key, *legacy)) return;
    }
    if (!preferences_->remove(key)) return;
  }
}

Result<std::optional<QString>> SessionStore::readKey(std::string_view key) {
  auto value = secure_->read(key);
  if (!value) return std::move(value).error().context("read " + std::string(key));
  if (!value->has_value()) return std::optional<QString>();
  return std::optional<QString>(QString::fromStdString(**value));
}

async::Task<Result<std::optional<QString>>> SessionStore::readOne(std::string_view key) {
  migrateOnce();
  co_return readKey(key);
}

async::Task<Result<std::optional<PersistedSession>>> SessionStore::load() {
  migrateOnce();
  std::array<std::optional<QString>, keys::all.size()> v;
  for (std::size_t i = 0; i < keys::all.size(); ++i) {
    auto value = readKey(keys::all[i]);
    if (!value) co_return std::move(value).error().context("load session");
    v[i] = std::move(*value);
  }
  // Indices follow keys::all.
  if (!v[0] || !v[2] || !v[3] || !v[4]) co_return std::optional<PersistedSession>();
  PersistedSession s;
  s.sessionToken = *v[0];
  s.refreshToken = v[1];
  s.accessKeyId = *v[2];
  s.deviceId = *v[3];
  s.accessCode = *v[4];
  s.telegramUserId = v[5];
  s.telegramUsername = v[6];
  s.deviceFingerprint = v[7];
  s.userId = v[8];
  s.accountProvider = v[9];
  s.accountEmail = v[10];
  s.accountPicture = v[11];
  s.tokenPlane = tokenPlaneFromStored(v[12]);
  s.accountToken = v[13];
  s.accountRefresh = v[14];
  co_return std::optional<PersistedSession>(std::move(s));
}

// Verified, because losing a token silently would sign the user out at the next start.
async::Task<Status> SessionStore::writeVerified(std::string_view key, QString value) {
  std::string expected = utf8(value);
  VerifiedWrite io;
  io.write = [this, key, expected] { return secure_->write(key, expected); };
  io.readBack = [this, key] { return secure_->read(key); };
  co_return co_await storage::writeVerified("SessionStore", key, std::move(expected), std::move(io));
}

Status SessionStore::writePlain(std::string_view key, const std::optional<QString>& value) {
  if (!value) return {};
  return secure_->write(key, utf8(*value)).context("write " + std::string(key));
}

async::Task<Status> SessionStore::save(PersistedSession s) {
  migrateOnce();
  if (s.refreshToken) {
    if (Status st = co_await writeVerified(keys::refreshToken, *s.refreshToken); !st) co_return st;
  } else if (Status st = secure_->remove(keys::refreshToken); !st) {
    co_return std::move(st).context("delete refresh token");
  }
  if (Status st = co_await writeVerified(keys::token, s.sessionToken); !st) co_return st;
  if (s.accountRefresh) {
    if (Status st = co_await writeVerified(keys::accountRefreshToken, *s.accountRefresh); !st) co_return st;
  }
  if (s.accountToken) {
    if (Status st = co_await writeVerified(keys::accountToken, *s.accountToken); !st) co_return st;
  }
  // The rest goes unverified. Absent optional values are not written, so an older
  // stored value stays; flows that need it gone clear the account plane afterwards.
  const std::pair<std::string_view, std::optional<QString>> plain[] = {
      {keys::accessKeyId, s.accessKeyId},
      {keys::deviceId, s.deviceId},
      {keys::accessCode, s.accessCode},
      {keys::tokenPlane, tokenPlaneName(s.tokenPlane)},
      {keys::tgUserId, s.telegramUserId},
      {keys::tgUsername, s.telegramUsername},
      {keys::deviceFingerprint, s.deviceFingerprint},
      {keys::userId, s.userId},
      {keys::accountProvider, s.accountProvider},
      {keys::accountEmail, s.accountEmail},
      {keys::accountPicture, s.accountPicture},
  };
  Status first;
  for (const auto& [key, value] : plain) {
    Status st = writePlain(key, value);
    if (!st && first) first = std::move(st);  // like parallel writes: all are tried
  }
  co_return first;
}

template <std::size_t N>
Status SessionStore::removeKeys(const std::array<std::string_view, N>& list) {
  Status first;
  for (std::string_view key : list) {
    Status st = secure_->remove(key);
    if (!st && first) first = std::move(st).context("delete " + std::string(key));
  }
  if (preferences_) {
    for (std::string_view key : list) (void)preferences_->remove(key);
  }
  return first;
}

async::Task<Status> SessionStore::clear() {
  migrated_ = true;  // nothing left to migrate into a store that is being emptied
  co_return removeKeys(keys::all);
}

async::Task<Status> SessionStore::clearAccountPlane() {
  migrateOnce();
  co_return removeKeys(keys::accountPlane);
}

async::Task<Result<std::optional<QString>>> SessionStore::readToken() { return readOne(keys::token); }
async::Task<Result<std::optional<QString>>> SessionStore::readRefresh() { return readOne(keys::refreshToken); }
async::Task<Result<std::optional<QString>>> SessionStore::readFingerprint() {
  return readOne(keys::deviceFingerprint);
}
async::Task<Result<std::optional<QString>>> SessionStore::readAccountToken() {
  return readOne(keys::accountToken);
}
async::Task<Result<std::optional<QString>>> SessionStore::readAccountRefresh() {
  return readOne(keys::accountRefreshToken);
}

async::Task<Status> SessionStore::updateTokens(QString sessionToken, TokenUpdate update) {
  migrateOnce();
  if (update.refreshToken) {
    if (Status st = co_await writeVerified(keys::refreshToken, *update.refreshToken); !st) co_return st;
  }
  Status first;
  const std::pair<std::string_view, std::optional<QString>> plain[] = {
      {keys::token, sessionToken},
      {keys::accessKeyId, update.currentAccessKeyId},
      {keys::tgUserId, update.telegramUserId},
      {keys::tgUsername, update.telegramUsername},
  };
  for (const auto& [key, value] : plain) {
    Status st = writePlain(key, value);
    if (!st && first) first = std::move(st);
  }
  co_return first;
}

async::Task<Status> SessionStore::updateAccountTokens(std::optional<QString> accountRefresh,
                                                      std::optional<QString> accountToken) {
  migrateOnce();
  if (accountRefresh) {
    if (Status st = co_await writeVerified(keys::accountRefreshToken, *accountRefresh); !st) co_return st;
  }
  if (accountToken) {
    if (Status st = co_await writeVerified(keys::accountToken, *accountToken); !st) co_return st;
  }
  co_return Status{};
}

}  // namespace qor::storage
