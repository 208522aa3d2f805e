// A session the stand-in service seeded (the answer of POST /_control/sessions), as a
// sign-in on this device would store it.
#pragma once

#include <nlohmann/json.hpp>

#include "core/storage/persisted_session.h"

namespace qor::test {

inline storage::PersistedSession persistedSession(const nlohmann::json& seeded) {
  storage::PersistedSession session;
  session.sessionToken = QString::fromStdString(seeded["session_token"]);
  session.refreshToken = QString::fromStdString(seeded["refresh_token"]);
  session.accessKeyId = QString::fromStdString(seeded["access_key_id"]);
  session.deviceId = QString::fromStdString(seeded["device_id"]);
  session.accessCode = QString::fromStdString(seeded["access_code"]);
  if (!seeded["telegram_user_id"].get<std::string>().empty()) {
    session.telegramUserId = QString::fromStdString(seeded["telegram_user_id"]);
  }
  return session;
}

}  // namespace qor::test
