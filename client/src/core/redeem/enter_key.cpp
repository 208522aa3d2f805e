#include "core/redeem/enter_key.h"

#include "core/access/access_code.h"

namespace qor::redeem {

async::Task<Status> redeemEnteredCode(AccessRedeemController& controller, api::DeviceFingerprint& fingerprint,
                                      QString entered) {
  if (!access::isValidAccessCode(entered.trimmed())) {
    controller.surfaceFormatError();
    co_return Status{};
  }
  Result<QString> forAuth = fingerprint.computeForAuth();
  if (!forAuth) {
    controller.surfaceFingerprintError();
    co_return Status{};
  }
  co_return co_await controller.redeem(access::accessCodeForSubmit(entered), *forAuth);
}

AccessRedeemDeps redeemDepsFrom(providers::Providers& providers) {
  AccessRedeemDeps deps;
  deps.access = std::make_shared<AccessApiClient>(providers.apiBaseUrl());
  deps.me = providers.meApiProvider();
  deps.apiClient = providers.apiClientProvider();
  deps.store = providers.sessionStoreProvider();
  deps.snapshot = &providers.sessionSnapshotProvider();
  deps.binding = &providers.accessBindingProvider();
  deps.activatedKeys = providers.activatedKeysStoreProvider();
  return deps;
}

}  // namespace qor::redeem
