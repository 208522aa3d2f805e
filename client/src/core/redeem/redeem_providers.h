// The holders of the ways a device gets onto a key: the one redeem controller of the
// app, the key switch, stored-key activation and the Telegram-only key watcher. Each is
// created on first use and lives as long as this container, beside the app-wide and the
// account containers whose state it changes.
#pragma once

#include <memory>

#include "core/account/account_providers.h"
#include "core/providers/providers.h"
#include "core/redeem/access_redeem_controller.h"
#include "core/redeem/key_activation_controller.h"
#include "core/redeem/key_switch.h"
#include "core/redeem/tg_only_key_watcher.h"
#include "core/vpn/vpn_control.h"

namespace qor::redeem {

class RedeemProviders {
 public:
  RedeemProviders(providers::Providers& providers, account::AccountProviders& account, vpn::VpnControl& vpn);
  RedeemProviders(const RedeemProviders&) = delete;
  RedeemProviders& operator=(const RedeemProviders&) = delete;
  ~RedeemProviders();

  AccessRedeemController& accessRedeemControllerProvider();
  KeySwitcher& keySwitcherProvider();
  KeyActivationController& keyActivationControllerProvider();
  // Created when the home screen first needs it; runs by itself from then on.
  TgOnlyKeyWatcher& tgOnlyKeyWatcherProvider();

 private:
  providers::Providers& providers_;
  account::AccountProviders& account_;
  vpn::VpnControl& vpn_;
  std::unique_ptr<AccessRedeemController> redeem_;
  std::unique_ptr<KeySwitcher> switcher_;
  std::unique_ptr<KeyActivationController> activation_;
  std::unique_ptr<TgOnlyKeyWatcher> watcher_;
};

}  // namespace qor::redeem
