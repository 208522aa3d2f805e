/*
 * Maps each VPN setting to its preferences key. On a read it turns stored text or a flag into a
 * typed value, and on a write it turns a typed value back into stored text. Reads go through text
 * or flag, which fall back when the store or the key is absent. Writes go through write, which
 * adds the key to any failure. Each call asks source_ for the store again.
 */
#include "core/vpn/vpn_settings_store.h"

namespace qor::vpn {

using namespace settings_keys;

// An absent store and an absent key both give an empty string, so each decoder gets the same input
// for both cases.
std::string VpnSettingsStore::text(const char* key) const {
  auto store = source_();
  if (!store) return {};
  return store->getString(key).value_or("");
}

bool VpnSettingsStore::flag(const char* key, bool fallback) const {
  auto store = source_();
  if (!store) return fallback;
  return store->getBool(key).value_or(fallback);
}

// Whether the store is absent or the store's own setter fails, the Status carries the context
// "write <key>", for example "write qor.vpn.transport".
Status VpnSettingsStore::write(
    const char* key, const std::function<Status(storage::PreferencesStore&)>& set) const {
  auto store = source_();
  if (!store) return Error("preferences store unavailable").context(std::string("write ") + key);
  return set(*store).context(std::string("write ") + key);
}

Status VpnSettingsStore::writeText(const char* key, std::string_view value) const {
  // The lambda holds key and value by reference, which is enough because write calls it before
  // returning.
  return write(key, [&](storage::PreferencesStore& store) { return store.setString(key, value); });
}

SplitMode VpnSettingsStore::readSplitMode() const { return splitModeFromStored(text(kSplitMode)); }
bool VpnSettingsStore::readSplitBypassRu() const { return flag(kSplitBypassRu, true); }
std::vector<UrlRule> VpnSettingsStore::readSplitUrlRules() const {
  return decodeUrlRules(text(kSplitUrlRules));
}
std::vector<AppRule> VpnSettingsStore::readSplitAppRules() const {
  return decodeAppRules(text(kSplitAppRules));
}
TransportPreference VpnSettingsStore::readTransport() const {
  return transportFromStored(text(kTransport));
}
SingboxMode VpnSettingsStore::readMode() const { return singboxModeFromStored(text(kMode)); }
VpnBackend VpnSettingsStore::readBackend() const { return vpnBackendFromStored(text(kBackend)); }
// The kill switch falls back to true here, while its state holder starts at false before
// hydration.
bool VpnSettingsStore::readKillSwitch() const { return flag(kKillSwitch, true); }
bool VpnSettingsStore::readKeepAlive() const { return flag(kKeepAlive, true); }
// Reads the store directly instead of through text, so that an absent store or key gives "auto"
// rather than an empty string.
std::string VpnSettingsStore::readRegion() const {
  auto store = source_();
  auto region = store ? store->getString(kRegion) : std::nullopt;
  return region.value_or("auto");
}

Status VpnSettingsStore::writeSplitMode(SplitMode mode) const {
  return writeText(kSplitMode, storedForm(mode));
}
Status VpnSettingsStore::writeSplitBypassRu(bool bypass) const {
  return write(kSplitBypassRu, [&](storage::PreferencesStore& store) {
    return store.setBool(kSplitBypassRu, bypass);
  });
}
Status VpnSettingsStore::writeSplitUrlRules(const std::vector<UrlRule>& rules) const {
  return writeText(kSplitUrlRules, encodeUrlRules(rules));
}
Status VpnSettingsStore::writeSplitAppRules(const std::vector<AppRule>& rules) const {
  return writeText(kSplitAppRules, encodeAppRules(rules));
}
Status VpnSettingsStore::writeTransport(TransportPreference transport) const {
  return writeText(kTransport, storedForm(transport));
}

}  // namespace qor::vpn
