/*
 * Builds each redeem object the first time it is asked for, from the app-wide providers, the
 * account container and the VPN control, and keeps it in a unique_ptr owned here, so every later
 * call returns the same instance. The switcher and the watcher get their collaborators as a filled
 * deps struct, including callbacks that reach back into the account container. The activation
 * controller is built over the redeem controller, so asking for it also creates that one.
 */
#include "core/redeem/redeem_providers.h"

#include "core/redeem/enter_key.h"

namespace qor::redeem {

RedeemProviders::RedeemProviders(providers::Providers& providers, account::AccountProviders& account,
                                 vpn::VpnControl& vpn)
    : providers_(providers), account_(account), vpn_(vpn) {}

RedeemProviders::~RedeemProviders() = default;

AccessRedeemController& RedeemProviders::accessRedeemControllerProvider() {
  if (!redeem_) redeem_ = std::make_unique<AccessRedeemController>(redeemDepsFrom(providers_));
  return *redeem_;
}

KeySwitcher& RedeemProviders::keySwitcherProvider() {
  if (!switcher_) {
    KeySwitchDeps deps;
    deps.me = providers_.meApiProvider();
    deps.store = providers_.sessionStoreProvider();
    deps.snapshot = &providers_.sessionSnapshotProvider();
    deps.binding = &providers_.accessBindingProvider();
    deps.activatedKeys = providers_.activatedKeysStoreProvider();
    deps.vpn = &vpn_;
    deps.activate = providers_.activateForCurrentKeyProvider();
    // The lambda reads switcher_ only when it is called, which happens after the assignment below
    // has filled it.
    deps.refreshCatalog = [this] { async::spawn(switcher_.get(), account_.keyCatalogProvider().refresh()); };
    deps.invalidateProfile = [this] { account_.invalidateProfile(); };
    switcher_ = std::make_unique<KeySwitcher>(std::move(deps));
  }
  return *switcher_;
}

KeyActivationController& RedeemProviders::keyActivationControllerProvider() {
  if (!activation_) {
    // Goes through accessRedeemControllerProvider so the activation controller shares the one
    // redeem controller instead of making its own.
    activation_ = std::make_unique<KeyActivationController>(accessRedeemControllerProvider(),
                                                            *providers_.deviceFingerprintProvider());
  }
  return *activation_;
}

TgOnlyKeyWatcher& RedeemProviders::tgOnlyKeyWatcherProvider() {
  if (!watcher_) {
    TgOnlyKeyWatcherDeps deps;
    deps.me = providers_.meApiProvider();
    deps.v2 = providers_.authV2ApiProvider();
    deps.store = providers_.sessionStoreProvider();
    deps.snapshot = &providers_.sessionSnapshotProvider();
    deps.binding = &providers_.accessBindingProvider();
    deps.activatedKeys = providers_.activatedKeysStoreProvider();
    deps.activate = providers_.activateForCurrentKeyProvider();
    deps.invalidateProfile = [this] { account_.invalidateProfile(); };
    deps.invalidateLinkedKeys = [this] { account_.invalidateLinkedKeys(); };
    watcher_ = std::make_unique<TgOnlyKeyWatcher>(std::move(deps));
  }
  return *watcher_;
}

}  // namespace qor::redeem
