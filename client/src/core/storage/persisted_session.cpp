/*
 * Converts the token plane to and from its stored name, and builds a session copy with new tokens.
 */
#include "core/storage/persisted_session.h"

namespace qor::storage {

QString tokenPlaneName(TokenPlane plane) {
  return plane == TokenPlane::device ? QStringLiteral("device") : QStringLiteral("legacy");
}

TokenPlane tokenPlaneFromStored(const std::optional<QString>& stored) {
  // Only the exact, case-sensitive "device" reads as device; none or any other text is legacy.
  return stored && *stored == QLatin1String("device") ? TokenPlane::device : TokenPlane::legacy;
}

PersistedSession PersistedSession::copyWithTokens(const Tokens& tokens) const {
  PersistedSession copy = *this;
  copy.sessionToken = tokens.sessionToken;
  if (tokens.accessKeyId) copy.accessKeyId = *tokens.accessKeyId;
  // A field left empty in tokens keeps the session's value, so this copy can set an optional token
  // but never clear one.
  if (tokens.refreshToken) copy.refreshToken = tokens.refreshToken;
  if (tokens.tokenPlane) copy.tokenPlane = *tokens.tokenPlane;
  if (tokens.accountToken) copy.accountToken = tokens.accountToken;
  if (tokens.accountRefresh) copy.accountRefresh = tokens.accountRefresh;
  return copy;
}

}  // namespace qor::storage
