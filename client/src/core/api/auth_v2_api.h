// The calls of the two-plane scheme: the ones that need the account token go through
// AccountApiClient, the upgrade itself through ApiClient. Unlike MeApi, each call decides
// on its own what its failures mean.
#pragma once

#include <QtCore/QList>

#include <memory>
#include <optional>

#include "core/api/account_api_client.h"
#include "core/api/api_client.h"
#include "core/api/me_models.h"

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

 private:
  std::shared_ptr<ApiClient> device_;
  std::shared_ptr<AccountApiClient> account_;
};

}  // namespace qor::api
