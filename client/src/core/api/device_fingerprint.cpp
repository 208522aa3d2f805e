/*
 * Works out the device fingerprint from the first source that yields one: the value stored in
 * preferences, then a hash of the host's machine id, then a random per-process id. The first
 * result is cached on the object, and `stable_` records whether it came from a real id, which
 * `computeForAuth` checks after calling `compute`.
 */
#include "core/api/device_fingerprint.h"

#include <QtCore/QCryptographicHash>
#include <QtCore/QUuid>

#include "core/platform/machine_id.h"

namespace qor::api {

DeviceFingerprint::DeviceFingerprint(std::shared_ptr<storage::PreferencesStore> preferences,
                                     MachineGuidSource machineGuid)
    : preferences_(std::move(preferences)),
      machineGuid_(machineGuid ? std::move(machineGuid) : MachineGuidSource(client::platform::readMachineId)) {}

QString DeviceFingerprint::derive(const QString& machineId) {
  const QByteArray text = (machineId + '|' + QString::fromLatin1(kSalt)).toUtf8();
  return QString::fromLatin1(QCryptographicHash::hash(text, QCryptographicHash::Sha256).toHex());
}

QString DeviceFingerprint::compute() {
  // Any cached value, stable or not, is returned on later calls without reading the store or
  // asking the host again.
  if (cached_) return *cached_;
  if (preferences_) {
    if (auto stored = preferences_->getString(kPreferenceKey); stored && !stored->empty()) {
      cached_ = QString::fromStdString(*stored);
      stable_ = true;
      return *cached_;
    }
  }
  auto id = machineGuid_ ? machineGuid_() : Result<std::string>(Error("no host"));
  if (id && !id->empty()) {
    cached_ = derive(QString::fromStdString(*id));
    stable_ = true;
    // The store's answer is discarded, so a failed write still leaves the value cached and stable
    // for this process.
    if (preferences_) (void)preferences_->setString(kPreferenceKey, cached_->toStdString());
  } else {
    cached_ = derive(QStringLiteral("legacy:") + QUuid::createUuid().toString(QUuid::WithoutBraces));
    stable_ = false;
  }
  return *cached_;
}

Result<QString> DeviceFingerprint::computeForAuth() {
  QString fingerprint = compute();
  if (!stable_) return Error(kUnavailable);
  return fingerprint;
}

}  // namespace qor::api
