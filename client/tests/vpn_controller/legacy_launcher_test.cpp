// The VPN controller on the legacy backend: the client starts the engine itself (the
// engine stand-in, found where the launcher looks for it) with no agent in between.
// Checked against the real child process: that it runs while connected and is gone
// after a disconnect, a time-out or a failed start, and every message of the path.
#include <gtest/gtest.h>

#include <QtCore/QDir>
#include <QtCore/QFile>
#include <QtCore/QFileInfo>
#include <QtCore/QTemporaryDir>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "vpn_controller_fixture.h"

namespace qor::vpn {
namespace {

using test::pumpUntil;
using namespace std::chrono_literals;

const QString kNotFound =
    QStringLiteral("sing-box.exe не найден. Запустите scripts/fetch-singbox.ps1 или установите sing-box и положите рядом.");

class LegacyLauncherTest : public test::VpnControllerTest {
 protected:
  void SetUp() override {
    VpnControllerTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_TRUE(configDir_.isValid());
    settings_.vpnBackendProvider.set(VpnBackend::legacyLauncher);
  }

  // A launcher that looks for `engineName` in `appDir`, writing its configuration below
  // this case's own folder (which is how the engine's process is recognised).
  std::shared_ptr<SingboxLauncher> launcherIn(const QString& appDir, const QString& engineName,
                                              std::chrono::milliseconds startWatch = 300ms) {
    SingboxLauncher::Options options;
    options.appDir = appDir;
    options.engineName = engineName;
    options.tempDir = configDir_.path();
    options.startWatch = startWatch;
    options.stopGrace = 2000ms;
    return std::make_shared<SingboxLauncher>(options);
  }
  // The engine stand-in, as the engine beside the client.
  std::shared_ptr<SingboxLauncher> standInLauncher(std::chrono::milliseconds startWatch = 300ms) {
    const QFileInfo exe(QStringLiteral(QOR_ENGINE_STUB_EXE));
    return launcherIn(exe.absolutePath(), exe.fileName(), startWatch);
  }

  QString configPath() const { return configDir_.filePath(QStringLiteral("qor-singbox/config.json")); }

  // Whether a live process was started on this case's configuration.
  bool engineRunning() const {
    const std::string wanted = configPath().toStdString();
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
      const std::string pid = entry.path().filename().string();
      if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
      std::ifstream in(entry.path() / "cmdline", std::ios::binary);
      std::string cmdline((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
      if (cmdline.find(wanted) != std::string::npos) return true;  // a zombie's line is empty
    }
    return false;
  }

  const VpnError& lastError() {
    static const VpnError none{VpnErrorKind::engineFailed, QStringLiteral("(no error)"), false};
    const VpnError* e = error();
    return e != nullptr ? *e : none;
  }

  QTemporaryDir configDir_;
  test_support::ScopedEnv knobs_;
};

TEST_F(LegacyLauncherTest, RunsTheEngineWhileConnectedAndStopsItOnDisconnect) {
  launcher_ = standInLauncher();
  auto& c = make();
  async::waitFor(c.connect());
  ASSERT_TRUE(isConnected()) << lastError().message.toStdString();
  EXPECT_TRUE(engineRunning());
  EXPECT_TRUE(launcher_->running());
  // The engine got the server's profile with the tun inbound; no statistics endpoint is
  // drawn or published on this path.
  QFile config(configPath());
  ASSERT_TRUE(config.open(QIODevice::ReadOnly));
  const auto written = nlohmann::json::parse(config.readAll().toStdString(), nullptr, false);
  ASSERT_TRUE(written.is_object());
  EXPECT_TRUE(std::any_of(written["inbounds"].begin(), written["inbounds"].end(),
                          [](const nlohmann::json& in) { return in.value("type", "") == "tun"; }))
      << written.dump();
  EXPECT_FALSE(holders_.clashEndpointProvider.value().has_value());

  async::waitFor(c.disconnect());
  EXPECT_FALSE(engineRunning());
  EXPECT_FALSE(launcher_->running());
  // The engine's end after a disconnect is not a failure of the tunnel.
  pumpUntil([] { return false; }, 300);
  EXPECT_TRUE(std::holds_alternative<VpnIdle>(c.state().value()));
  const std::vector<std::string> expected{"VpnConnecting", "VpnConnected", "VpnDisconnecting", "VpnIdle"};
  EXPECT_EQ(states_, expected);
  EXPECT_TRUE(std::none_of(reports_.begin(), reports_.end(),
                           [](const std::string& r) { return r.rfind("tunnelError", 0) == 0; }));
}

TEST_F(LegacyLauncherTest, AnEngineThatEndsWhileConnectedEndsTheConnection) {
  struct Case {
    const char* code;
    const char* message;
  };
  const Case cases[] = {{"3", "sing-box упал (exit 3)"}, {"0", "sing-box завершился (exit 0)"}};
  launcher_ = standInLauncher();
  auto& c = make();
  for (const Case& k : cases) {
    knobs_.set("QOR_ENGINE_STUB_EXIT_CODE", std::string(k.code));
    knobs_.set("QOR_ENGINE_STUB_EXIT_AFTER_MS", std::string("800"));  // after the start watch
    async::waitFor(c.connect());
    ASSERT_TRUE(isConnected()) << k.code << ": " << lastError().message.toStdString();
    ASSERT_TRUE(pumpUntil([&] { return error() != nullptr; })) << k.code;
    EXPECT_EQ(lastError().message.toStdString(), k.message);
    EXPECT_EQ(lastError().kind, VpnErrorKind::engineFailed);
    EXPECT_TRUE(lastError().retryable);
    EXPECT_TRUE(reported(std::string("tunnelError: sing-box exited unexpectedly (exit ") + k.code + ")")) << k.code;
    EXPECT_FALSE(launcher_->running());
  }
}

TEST_F(LegacyLauncherTest, AnEngineThatEndsDuringItsStartFailsTheStartWithItsOwnWords) {
  knobs_.set("QOR_ENGINE_STUB_EXIT_CODE", std::string("4"));
  launcher_ = standInLauncher(2000ms);
  auto& c = make();
  async::waitFor(c.connect());
  const VpnError& e = lastError();
  EXPECT_TRUE(e.message.startsWith(QStringLiteral("Не удалось запустить sing-box: sing-box exited (code 4): ")))
      << e.message.toStdString();
  EXPECT_TRUE(e.message.contains(QStringLiteral("exiting with code 4 as asked"))) << e.message.toStdString();
  EXPECT_TRUE(e.retryable);
  EXPECT_TRUE(std::any_of(reports_.begin(), reports_.end(), [](const std::string& r) {
    return r.rfind("tunnelError: sing-box spawn failed: sing-box exited (code 4): ", 0) == 0;
  }));
  EXPECT_FALSE(launcher_->running());

  // An engine that says it lacks the rights for the tun interface: the person must act.
  QTemporaryDir app;
  ASSERT_TRUE(app.isValid());
  QFile script(app.filePath(QStringLiteral("sing-box")));
  ASSERT_TRUE(script.open(QIODevice::WriteOnly));
  script.write("#!/bin/sh\necho 'FATAL[0000] start inbound/tun[tun-in]: configure tun interface: operation not "
               "permitted' >&2\nexit 1\n");
  script.close();
  script.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
  controller_.reset();
  launcher_ = launcherIn(app.path(), QStringLiteral("sing-box"), 2000ms);
  auto& d = make();
  async::waitFor(d.connect());
  EXPECT_EQ(lastError().message,
            QStringLiteral("TUN-режим требует прав администратора. Закройте QOR, запустите его как администратора и "
                           "попробуйте снова — или переключитесь на режим «Системный прокси»."));
  EXPECT_FALSE(lastError().retryable);
}

TEST_F(LegacyLauncherTest, WithoutAnEngineToStartTheConnectSaysItIsNotFound) {
  QTemporaryDir emptyApp;
  ASSERT_TRUE(emptyApp.isValid());
  // No launcher at all, and a launcher whose folders hold no engine.
  for (const bool withLauncher : {false, true}) {
    controller_.reset();
    launcher_ = withLauncher ? launcherIn(emptyApp.path(), QStringLiteral("sing-box")) : nullptr;
    auto& c = make();
    async::waitFor(c.connect());
    EXPECT_EQ(lastError().message, kNotFound) << withLauncher;
    EXPECT_FALSE(lastError().retryable) << withLauncher;
  }
  EXPECT_EQ(calls("/me/profile"), 2);  // the profile comes first, as on the agent path
}

TEST_F(LegacyLauncherTest, AStartOverTheLimitIsStoppedAndLeavesNoEngine) {
  // Over the limit while the engine is still being started, and during its start watch.
  for (const auto limit : {1ms, 200ms}) {
    controller_.reset();
    reports_.clear();
    launcher_ = standInLauncher(2000ms);
    timings_.backendLimit = limit;
    auto& c = make();
    async::waitFor(c.connect());
    EXPECT_EQ(lastError().message, QStringLiteral("Не удалось подключиться за 30 секунд. Попробуйте ещё раз."))
        << limit.count();
    EXPECT_TRUE(lastError().retryable);
    EXPECT_TRUE(reported("connectFailed: sing-box start timed out after 30s")) << limit.count();
    // Whatever the launcher had started is ended, not left running behind the error.
    pumpUntil([] { return false; }, 500);
    EXPECT_FALSE(engineRunning()) << limit.count();
    EXPECT_FALSE(launcher_->running()) << limit.count();
  }
}

TEST_F(LegacyLauncherTest, ExpiryWhileConnectedStopsTheEngine) {
  launcher_ = standInLauncher();
  auto& c = make();
  async::waitFor(c.connect());
  ASSERT_TRUE(isConnected()) << lastError().message.toStdString();
  access::AccessBinding expired;
  expired.status = access::AccessBindingStatus::expired;
  root_->accessBinding().set(expired);
  ASSERT_TRUE(pumpUntil([&] { return error() != nullptr; }));
  EXPECT_EQ(lastError().message, QStringLiteral("Ключ истёк. Продлите доступ в Telegram-боте, чтобы подключиться."));
  EXPECT_EQ(lastError().kind, VpnErrorKind::accessExpired);
  EXPECT_FALSE(engineRunning());
  // The engine's end during the tear-down is the tear-down's, not a second failure.
  EXPECT_FALSE(reported("tunnelError: sing-box exited unexpectedly (exit 0)"));
}

}  // namespace
}  // namespace qor::vpn
