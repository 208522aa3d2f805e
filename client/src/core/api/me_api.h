// The device-plane reads over ApiClient, each mapping HTTP failures to MeApiError.
// Later features add their calls here.
#pragma once

#include <QtCore/QJsonObject>

#include <memory>
#include <optional>
#include <variant>

#include "core/api/api_client.h"
#include "core/api/key_session_models.h"
#include "core/api/me_api_error.h"
#include "core/api/me_models.h"
#include "core/api/session_models.h"

namespace qor::api {

// The answer of POST /me/session/switch-transport.
struct SwitchTransportResult {
  bool changed = false;  // true only when the server says exactly true
  QString gatewayName;
  QString gatewayRole;
};

class MeApi {
 public:
  explicit MeApi(std::shared_ptr<ApiClient> client) : client_(std::move(client)) {}

  // GET /me/profile: the server's sing-box profile.
  async::Task<MeResult<QJsonObject>> getProfile();
  // GET /me/profile/ready; with `waitSeconds` the server holds the answer (long poll)
  // and the receive time-out grows to wait + 15 s.
  async::Task<MeResult<ProfileReady>> getProfileReady(std::optional<QString> since = std::nullopt,
                                                      std::optional<int> waitSeconds = std::nullopt);
  async::Task<MeResult<QList<MeKey>>> getKeys();
  async::Task<MeResult<MeAccessKey>> getAccessKey();
  // POST /me/devices/me/enroll: VPN credentials for the session's key on this device.
  async::Task<MeResult<EnrollResponse>> enroll();
  // POST /me/session/switch-key {"access_key_id": id}.
  async::Task<MeResult<SwitchKeyResult>> switchKey(QString accessKeyId);
  async::Task<MeResult<QList<UserSession>>> getSessions();
  // DELETE /me/account. Nothing to read back: any 2xx, with or without a body, is done.
  async::Task<MeResult<std::monostate>> deleteAccount();
  // POST /me/logout; the answer is ignored.
  async::Task<MeResult<std::monostate>> logout();
  // POST /me/session/detach-account; an empty body is MeServerError.
  async::Task<MeResult<DetachAccountResult>> detachAccount();
  // POST /me/session/switch-transport with {"transport": "reality"|"direct"}.
  async::Task<MeResult<SwitchTransportResult>> switchTransport(QString transport);

 private:
  // The JSON object of a 2xx answer; an empty body is MeServerError.
  async::Task<MeResult<QJsonObject>> fetchObject(HttpRequest request);
  // A call whose answer is ignored: only its failure matters.
  async::Task<MeResult<std::monostate>> sendIgnoringAnswer(HttpRequest request);

  std::shared_ptr<ApiClient> client_;
};

}  // namespace qor::api
