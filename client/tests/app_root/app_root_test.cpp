/*
 * Checks that AppRoot keeps the options it is built from, and how restoring a session feeds its
 * session snapshot and access binding. A fixture builds fresh options over a temporary folder for
 * each root, so every root gets its own preferences file and secure storage path. The table-driven
 * test watches the snapshot before calling setRestoredSession. It then compares the stored value,
 * the number of change notifications and the binding status for each case.
 */
#include <gtest/gtest.h>

#include <QtCore/QObject>
#include <QtCore/QTemporaryDir>

#include <filesystem>
#include <memory>
#include <optional>

#include "app/root/app_root.h"
#include "core/storage/preferences_store.h"

namespace qor::app {
namespace {

class AppRootTest : public testing::Test {
 protected:
  // Builds options whose files live in the fixture's temporary folder and whose machine id is
  // fixed, so nothing touches the real user profile; each call makes a new PreferencesStore over
  // the same file.
  AppRootOptions options() {
    const std::filesystem::path folder = dir_.path().toStdString();
    AppRootOptions out;
    out.apiBaseUrl = QUrl(QStringLiteral("http://127.0.0.1:9"));
    out.preferences = std::make_shared<storage::PreferencesStore>(folder / "shared_preferences.json");
    out.secureStorageFile = folder / "secure_storage.json";
    out.machineGuid = []() -> Result<std::string> { return std::string("test-machine"); };
    return out;
  }

  // Owns the folder for the whole test; it is removed when the fixture is destroyed, after every
  // root built in the test body.
  QTemporaryDir dir_;
};

TEST_F(AppRootTest, UsesThePreferencesAndAddressItIsHanded) {
  AppRootOptions handed = options();
  const auto preferences = handed.preferences;
  AppRoot root(std::move(handed));
  // Comparing addresses rather than contents proves the root holds the very store it was handed.
  EXPECT_EQ(&root.preferences(), preferences.get());
  EXPECT_EQ(root.apiBaseUrl(), QUrl(QStringLiteral("http://127.0.0.1:9")));
}

// Start-up restores the session after the root exists: the snapshot shows it, and the
// binding waits for validation instead of showing "no key".
TEST_F(AppRootTest, ARestoredSessionIsSeenAsValidating) {
  struct Case {
    const char* name;
    std::optional<storage::PersistedSession> restored;
    access::AccessBindingStatus binding;
  };
  storage::PersistedSession session;
  session.sessionToken = QStringLiteral("token");
  session.deviceId = QStringLiteral("device");
  session.accessCode = QStringLiteral("CODE");
  const Case cases[] = {
      {"restored", session, access::AccessBindingStatus::validating},
      {"none", std::nullopt, access::AccessBindingStatus::unbound},
  };
  for (const Case& c : cases) {
    // A fresh root per case keeps one case's restored state from leaking into the next.
    AppRoot root(options());
    QObject watcher;
    int snapshots = 0;
    // The watch is set before the restore so the counter can see the change; watcher is the
    // context object the subscription is tied to.
    root.sessionSnapshot().watch(&watcher, [&] { ++snapshots; });
    root.setRestoredSession(c.restored);
    EXPECT_EQ(root.sessionSnapshot().value(), c.restored) << c.name;
    // Restoring nothing leaves the snapshot empty and must not notify, so the expected count is 1
    // only for the restored case.
    EXPECT_EQ(snapshots, c.restored ? 1 : 0) << c.name;
    EXPECT_EQ(root.accessBinding().value().status, c.binding) << c.name;
  }
}

}  // namespace
}  // namespace qor::app
