#include "core/api/device_fingerprint.h"

#include <gtest/gtest.h>

#include <QtCore/QTemporaryDir>

namespace qor::api {
namespace {

class DeviceFingerprintTest : public ::testing::Test {
 protected:
  std::shared_ptr<storage::PreferencesStore> prefs() {
    return std::make_shared<storage::PreferencesStore>((dir_.path() + "/shared_preferences.json").toStdString());
  }
  static DeviceFingerprint::MachineGuidSource machine(std::string id) {
    return [id] { return Result<std::string>(id); };
  }
  static DeviceFingerprint::MachineGuidSource noMachine(const char* why) {
    return [why] { return Result<std::string>(Error(why)); };
  }

  QTemporaryDir dir_;
};

TEST_F(DeviceFingerprintTest, IsTheSaltedHashOfTheMachineId) {
  EXPECT_EQ(DeviceFingerprint::derive("abc"), "df506376adfca4b641dd037e1832e2f8f6c91a94552dd624d604a1dc0cb06b53");
  DeviceFingerprint fingerprint(prefs(), machine("abc"));
  EXPECT_EQ(fingerprint.compute(), DeviceFingerprint::derive("abc"));
}

TEST_F(DeviceFingerprintTest, AMachineIdGivesTheSameValueInEveryProcessAndStoresIt) {
  // Each object stands for one process: its own cache over the shared preferences file.
  DeviceFingerprint first(prefs(), machine("machine-1"));
  DeviceFingerprint second(prefs(), machine("machine-1"));
  EXPECT_EQ(first.compute(), second.compute());
  EXPECT_EQ(prefs()->getString(DeviceFingerprint::kPreferenceKey), first.compute().toStdString());
  auto forAuth = first.computeForAuth();
  ASSERT_TRUE(forAuth);
  EXPECT_EQ(*forAuth, first.compute());
}

TEST_F(DeviceFingerprintTest, AStoredFingerprintOutlivesAChangedMachineId) {
  DeviceFingerprint before(prefs(), machine("old-board"));
  const QString kept = before.compute();
  DeviceFingerprint after(prefs(), machine("new-board"));
  EXPECT_EQ(after.compute(), kept);
  EXPECT_TRUE(after.computeForAuth());
}

TEST_F(DeviceFingerprintTest, WithoutAMachineIdItDiffersPerProcessAndRefusesAuth) {
  for (auto source : {noMachine("no registry value"), machine("")}) {
    DeviceFingerprint first(prefs(), source);
    DeviceFingerprint second(prefs(), source);
    const QString a = first.compute();
    EXPECT_EQ(first.compute(), a);  // stable within the process
    EXPECT_NE(second.compute(), a);
    EXPECT_EQ(a.size(), 64);
    auto forAuth = first.computeForAuth();
    ASSERT_FALSE(forAuth);
    EXPECT_EQ(forAuth.error().to_string(), "FingerprintUnavailable: stable device fingerprint not available");
    EXPECT_FALSE(prefs()->contains(DeviceFingerprint::kPreferenceKey));
  }
}

}  // namespace
}  // namespace qor::api
