// The two redeem calls, on a client of their own without a bearer hook: the legacy
// route takes the current session's token when there is one, the device route none.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>
#include <variant>

#include "core/api/http_client.h"
#include "core/netlog/network_log.h"
#include "core/redeem/redeem_error.h"
#include "core/redeem/redeem_response.h"
#include "error.h"

namespace qor::redeem {

// The server does not offer the device route; the caller falls back to the legacy one.
struct RedeemV2RouteUnavailable {};

// The answer, a redeem failure, the device route's absence, or an answer that is not
// the promised shape (which the controller treats as unexpected).
using RedeemCallResult = std::variant<RedeemResponse, RedeemError, RedeemV2RouteUnavailable, Error>;

// The platform every redeem reports.
inline constexpr char kRedeemPlatform[] = "windows";

class AccessApiClient {
 public:
  explicit AccessApiClient(QUrl baseUrl, client::NetworkLog& log = client::NetworkLog::instance());

  // POST /access-keys/redeem, with "Authorization: Bearer {token}" for a non-empty token.
  async::Task<RedeemCallResult> redeemLegacy(QString code, QString fingerprint, std::optional<QString> sessionToken);
  // POST /v2/device/redeem, without a bearer.
  async::Task<RedeemCallResult> redeemDevice(QString code, QString fingerprint);

 private:
  async::Task<RedeemCallResult> post(QString path, QString code, QString fingerprint,
                                     std::optional<QString> sessionToken, bool deviceRoute);

  api::HttpClient http_;
};

}  // namespace qor::redeem
