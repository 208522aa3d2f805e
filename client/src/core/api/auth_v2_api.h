// The calls of the two-plane scheme: the ones that need the account token go through
// AccountApiClient, the upgrade itself through ApiClient. Unlike MeApi, each call decides
// on its own what its failures mean.
#pragma once

#include <QtCore/QList>

#include <memory>
#include <optional>

#include "core/api/account_api_client.h"
#include "core/api/api_client.h"
#include "core/api/me_api_error.h"
#include "core/api/me_models.h"
#include "core/api/session_models.h"

namespace qor::api {

class AuthV2Api {
 public:
  AuthV2Api(std::shared_ptr<ApiClient> device, std::shared_ptr<AccountApiClient> account)
      : device_(std::move(device)), account_(std::move(account)) {}

  // GET /v2/account/keys: the keys of the signed-in account. The list is extra
  // information beside the device's own keys, so every failure, an empty body and an
  // answer of another shape give nothing.
  async::Task<std::optional<QList<MeKey>>> getAccountKeys();
  // DELETE /v2/account: nothing on success, else the HTTP failure as it came.
  async::Task<std::optional<HttpError>> accountDelete();
  // POST /v2/migrate on the device plane: the device-plane tokens, or nothing where the
  // service does not offer the move (400, 404, an empty body, no "device" object).
  // Other failures come back as MeApiError.
  async::Task<MeResult<std::optional<MigrateResult>>> migrate();
  // POST /v2/account/logout on the account plane. 401 and 404 count as done (the account
  // token is already unknown), so only other failures come back.
  async::Task<std::optional<HttpError>> accountLogout();

 private:
  std::shared_ptr<ApiClient> device_;
  std::shared_ptr<AccountApiClient> account_;
};

}  // namespace qor::api
