// Every VPN setting in the per-user preferences store, under keys "qor.vpn.*". Readers
// never fail: an absent or unreadable value gives its default, so a damaged store can
// cost the user a setting but never a connect.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/storage/preferences_store.h"
#include "core/vpn/split_types.h"
#include "error.h"

namespace qor::vpn {

namespace settings_keys {
inline constexpr const char* kSplitMode = "qor.vpn.split.mode";
inline constexpr const char* kSplitBypassRu = "qor.vpn.split.bypass_ru";
inline constexpr const char* kSplitUrlRules = "qor.vpn.split.url_rules";
inline constexpr const char* kSplitAppRules = "qor.vpn.split.app_rules";
inline constexpr const char* kTransport = "qor.vpn.transport";
inline constexpr const char* kMode = "qor.vpn.mode";
inline constexpr const char* kBackend = "qor.vpn.backend";
inline constexpr const char* kKillSwitch = "qor.vpn.kill_switch";
inline constexpr const char* kKeepAlive = "qor.vpn.keep_alive_bg";
inline constexpr const char* kRegion = "qor.vpn.region";
}  // namespace settings_keys

class VpnSettingsStore {
 public:
  using StoreSource = std::function<std::shared_ptr<storage::PreferencesStore>()>;

  // Holds no values of its own: each call asks `source` for the store, so a store that
  // was reloaded or quarantined at start-up is always the one used.
  explicit VpnSettingsStore(StoreSource source = &storage::PreferencesStore::instance)
      : source_(std::move(source)) {}

  SplitMode readSplitMode() const;
  bool readSplitBypassRu() const;
  std::vector<UrlRule> readSplitUrlRules() const;
  std::vector<AppRule> readSplitAppRules() const;
  TransportPreference readTransport() const;
  SingboxMode readMode() const;
  VpnBackend readBackend() const;
  bool readKillSwitch() const;
  bool readKeepAlive() const;
  std::string readRegion() const;

  // Each returns once the store has written the key to disk.
  Status writeSplitMode(SplitMode mode) const;
  Status writeSplitBypassRu(bool bypass) const;
  Status writeSplitUrlRules(const std::vector<UrlRule>& rules) const;
  Status writeSplitAppRules(const std::vector<AppRule>& rules) const;
  Status writeTransport(TransportPreference transport) const;

 private:
  std::string text(const char* key) const;
  bool flag(const char* key, bool fallback) const;
  Status write(const char* key,
               const std::function<Status(storage::PreferencesStore&)>& set) const;
  Status writeText(const char* key, std::string_view value) const;

  StoreSource source_;
};

}  // namespace qor::vpn
