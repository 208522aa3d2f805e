// The device fingerprint every authenticated call and every sign-in carries: SHA-256 of
// the machine's stable id and a fixed salt, kept in the preferences store so that it
// stays the same for the life of the installation.
//
// Without a machine id the fingerprint is made from a random id for this process only
// and marked unstable: it is not stored, so the next process asks the host again, and
// sign-in flows that bind a key to this device refuse it (`computeForAuth`).
#pragma once

#include <QtCore/QString>

#include <functional>
#include <memory>
#include <optional>

#include "core/storage/preferences_store.h"
#include "error.h"

namespace qor::api {

class DeviceFingerprint {
 public:
  // The host's answer to "machine_guid" on the channel "com.qor/device_fingerprint".
  using MachineGuidSource = std::function<Result<std::string>()>;

  static constexpr char kPreferenceKey[] = "qor.device.fingerprint.v1";
  static constexpr char kSalt[] = "kel-tess-8417-39";
  static constexpr char kUnavailable[] = "FingerprintUnavailable: stable device fingerprint not available";

  // The default source is the platform layer (registry MachineGuid, /etc/machine-id).
  explicit DeviceFingerprint(std::shared_ptr<storage::PreferencesStore> preferences,
                             MachineGuidSource machineGuid = {});

  // Never fails; cached for the life of this object (one per process in the app).
  QString compute();
  // Fails with kUnavailable when the fingerprint is the unstable per-process one.
  Result<QString> computeForAuth();
  // The value already computed in this process, when it is the stable one; computes nothing.
  std::optional<QString> cachedStable() const { return stable_ ? cached_ : std::nullopt; }

  // SHA-256 (lowercase hex) of "{id}|{salt}".
  static QString derive(const QString& machineId);

 private:
  std::shared_ptr<storage::PreferencesStore> preferences_;
  MachineGuidSource machineGuid_;
  std::optional<QString> cached_;
  bool stable_ = false;
};

}  // namespace qor::api
