// The stand-in's redeem world: keys waiting for a device, sessions created by a redeem,
// enrolment with a configurable provisioning time, and moving a session to another key.
#include <regex>

#include "account_store.h"

namespace qor::devservice {
namespace {

// Four code characters for a number: codes use no 0, 1, I, L or O.
std::string codeGroup(std::uint64_t n) {
  // Builds four characters from n in base 31, least significant digit first, so n = 0 gives "AAAA"
  // and n = 32 gives "BBAA" (32 % 31 = 1, then 1 % 31 = 1, then two zeros); values of 31^4 or more
  // wrap around.
  static const char alphabet[] = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
  std::string out;
  for (int i = 0; i < 4; ++i, n /= 31) out.push_back(alphabet[n % 31]);
  return out;
}

}  // namespace

const AccessKey* AccountStore::addRedeemableKey(const KeySpec& spec, const std::string& buyerTelegramId,
                                                const std::string& boundFingerprint) {
  AccessKey key;
  key.id = id("key-");
  // A generated code has the form QOR-RDMX-xxxx-KEYS, which fits the pattern that redeem checks.
  key.code = spec.code.empty() ? "QOR-RDMX-" + codeGroup(counter_) + "-KEYS" : spec.code;
  key.plan = spec.plan;
  key.status = spec.status;
  key.validUntil = spec.validUntil.empty() ? isoNow(30L * 24 * 3600) : spec.validUntil;
  key.linkedAt = isoNow();
  if (!buyerTelegramId.empty()) {
    key.purchasedByTelegramId = buyerTelegramId;
    // The loop has no break, so when several accounts share the buyer's Telegram id, the last one
    // in map order is the one linked.
    for (const auto& [aid, a] : accounts_) {
      if (a.telegramUserId == buyerTelegramId) key.accountId = aid;
    }
    if (key.accountId.empty()) {
      Account account{id("acc-"), buyerTelegramId, "buyer" + buyerTelegramId, "Buyer", ""};
      key.accountId = account.id;
      accounts_[account.id] = account;
    }
  }
  if (!boundFingerprint.empty()) {
    // The made-up device stands for the buyer's other machine, so a redeem from a different
    // fingerprint meets a key that is already bound.
    Device other{id("dev-"), boundFingerprint, "windows", "Other PC", isoNow(-3600)};
    devices_[other.id] = other;
    key.boundDeviceId = other.id;
  }
  return &(keys_[key.id] = key);
}

AccountStore::RedeemOutcome AccountStore::redeem(const std::string& code, const std::string& fingerprint,
                                                 const Session* caller) {
  static const std::regex pattern("^QOR-[A-Z2-9]{4}-[A-Z2-9]{4}-[A-Z2-9]{4}$");
  RedeemOutcome out;
  // An empty fingerprint is refused along with a malformed code, so every device created below has
  // a fingerprint.
  if (!std::regex_match(code, pattern) || fingerprint.empty()) {
    out.status = 422;
    out.error = "invalid_code";
    return out;
  }
  AccessKey* key = nullptr;
  for (auto& [kid, k] : keys_) {
    if (k.code == code) key = &k;
  }
  if (key == nullptr) {
    out.status = 404;
    out.error = "not_found";
    return out;
  }
  // Only "revoked" and "expired" are refused; any other status can still be redeemed.
  if (key->status == "revoked" || key->status == "expired") {
    out.status = 410;
    out.reason = key->status;
    return out;
  }
  Device* device = nullptr;
  for (auto& [did, d] : devices_) {
    if (d.fingerprint == fingerprint) device = &d;
  }
  // A key bound elsewhere is still accepted when its bound device has no fingerprint or the same
  // one; the session then goes onto that bound device, not onto the device found by fingerprint.
  if (!key->boundDeviceId.empty() && (device == nullptr || device->id != key->boundDeviceId)) {
    const Device& bound = devices_.at(key->boundDeviceId);
    if (!bound.fingerprint.empty() && bound.fingerprint != fingerprint) {
      out.status = 409;
      out.error = "already_bound";
      return out;
    }
    device = &devices_.at(key->boundDeviceId);
  }
  if (device == nullptr) {
    Device fresh{id("dev-"), fingerprint, "windows", "QOR desktop", isoNow()};
    device = &(devices_[fresh.id] = fresh);
  }
  device->lastSeenAt = isoNow();
  key->boundDeviceId = device->id;
  // A key that is already linked keeps its account; the caller's account is only used to fill an
  // empty link.
  if (key->accountId.empty() && caller != nullptr) key->accountId = caller->accountId;

  Session session;
  session.id = id("ses-");
  session.deviceId = device->id;
  session.accountId = key->accountId;
  session.accessKeyId = key->id;
  session.accessCode = key->code;
  session.createdAt = isoNow();
  session.lastSeenAt = session.createdAt;
  // A redeemed session gets only a device token pair; it has no account pair.
  session.device = TokenPair{token("st_"), token("rt_"), false, {}};
  // The new entry has enrolled = false, so notReadyReason reports "not_enrolled" until enroll is
  // called.
  enrolments_[session.id] = Enrolment{};
  out.session = &(sessions_[session.id] = session);
  out.key = key;
  out.device = device;
  return out;
}

bool AccountStore::enroll(const std::string& sessionId) {
  auto it = enrolments_.find(sessionId);
  if (it == enrolments_.end()) {
    // A session that had a profile from the start enrols again: a new credential, and
    // the same provisioning time as after a redeem.
    if (sessions_.count(sessionId) == 0) return false;
    it = enrolments_.emplace(sessionId, Enrolment{}).first;
  }
  it->second.enrolled = true;
  // With readyDelay at zero the profile counts as ready at once, because notReadyReason checks now
  // < readyAt.
  it->second.readyAt = std::chrono::steady_clock::now() + readyDelay;
  return true;
}

std::optional<std::string> AccountStore::notReadyReason(const std::string& sessionId) const {
  auto it = enrolments_.find(sessionId);
  // Sessions without an entry, such as seeded ones that never enrolled, are reported ready.
  if (it == enrolments_.end()) return std::nullopt;
  if (!it->second.enrolled) return "not_enrolled";
  if (std::chrono::steady_clock::now() < it->second.readyAt) return "provisioning";
  return std::nullopt;
}

AccountStore::SwitchOutcome AccountStore::switchKey(const std::string& sessionId, const std::string& keyId) {
  SwitchOutcome out;
  auto sit = sessions_.find(sessionId);
  auto kit = keys_.find(keyId);
  if (sit == sessions_.end()) {
    out.status = 401;
    out.error = "unauthorized";
    return out;
  }
  Session& s = sit->second;
  // A key linked to no account may only be the session's current key; a linked key must belong to
  // the session's account, so a session without an account can never take a linked key.
  if (kit == keys_.end() || (kit->second.accountId.empty() ? kit->first != s.accessKeyId
                                                           : kit->second.accountId != s.accountId)) {
    out.status = 403;
    out.reason = "not_your_key";
    return out;
  }
  AccessKey& k = kit->second;
  if (k.status == "revoked" || k.status == "expired") {
    out.status = 410;
    out.reason = k.status;
    return out;
  }
  if (!k.boundDeviceId.empty() && k.boundDeviceId != s.deviceId) {
    out.status = 403;
    out.reason = "bound_to_other_device";
    return out;
  }
  k.boundDeviceId = s.deviceId;
  s.accessKeyId = k.id;
  s.accessCode = k.code;
  // The key's credential is new to this device: enrolment and provisioning again.
  s.device.access = token("st_");
  s.device.accessExpired = false;
  enrolments_[s.id] = Enrolment{};
  out.accessToken = s.device.access;
  return out;
}

}  // namespace qor::devservice
