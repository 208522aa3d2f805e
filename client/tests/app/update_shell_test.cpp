// The sidebar's update button and the update snack bars for every state of an update,
// with the real check controller reading the stand-in service's release and the real
// apply controller driving a scripted agent.
#include "app_fixture.h"

namespace qor::app::test {
namespace {

using client::AgentOk;

// The manifest has a package hash of 64 characters (the length of a hex SHA-256 digest) and a
// signature of 128 characters; the callers test the signed path with it as built, or remove one
// field to test without it.
json signedRelease(const char* version = "0.1.66") {
  return {{"version", version},
          {"url", "https://qor.example/download"},
          {"package_url", "https://updates.qor.example/qor.zip"},
          {"package_sha256", std::string(64, 'a')},
          {"package_sig", std::string(128, 'b')}};
}

class UpdateShellTest : public AppFixture {
 protected:
  using AgentResult = client::AgentResult<json>;
  // The release is posted to the development service's control endpoint, which the real check
  // controller later reads.
  void publish(const json& manifest) {
    devservice::test::httpCall("POST", service_.url("/_control/updates/release"),
                               json{{"manifest", manifest}}.dump());
  }
  // The update button is looked up by object name; when no update is available it does not exist
  // and this returns null.
  QQuickItem* button() { return find("_SidebarUpdateButton"); }
  UpdateButtonModel& model() { return app_->updateButton(); }
  const updates::UpdateApplyState& applyState() { return app_->wiring().updateApply().state(); }
  void startAndAwaitRelease(const json& manifest) {
    // Publishing before startApp makes the release visible to the check made at start; the test
    // waits until the model reports the update and then spins briefly so the button is drawn.
    publish(manifest);
    startApp();
    resize(1100);
    ASSERT_TRUE(waitUntil([&] { return model().available(); }));
    spin(50);
  }
  static AgentResult downloading(int done, int total) {
    // Builds one status answer for the scripted agent: the downloading phase with done and total
    // byte counts.
    return AgentOk<json>{json{{"phase", "downloading"}, {"downloaded_bytes", done}, {"total_bytes", total}}};
  }
};

TEST_F(UpdateShellTest, WithoutAnUpdateTheSidebarHasNoUpdateButton) {
  startApp();
  resize(1100);
  // The wait gives the update check time to finish, so the missing button means no update was
  // found, not an unfinished check.
  spin(500);
  EXPECT_FALSE(model().available());
  EXPECT_EQ(button(), nullptr);
}

TEST_F(UpdateShellTest, ApplyingDisablesTheButtonAndRepeatedDownloadsReplaceOneSnackBar) {
  // The status answers are three downloads at 10, 20 and 30 of 100 bytes, then the applying phase,
  // which the apply state shows as restarting.
  agent_->statusAnswers = {downloading(10, 100), downloading(20, 100), downloading(30, 100),
                           AgentOk<json>{json{{"phase", "applying"}}}};
  startAndAwaitRelease(signedRelease());
  ASSERT_NE(button(), nullptr);
  EXPECT_EQ(model().label(), "Обновить до 0.1.66");
  EXPECT_FALSE(model().busy());

  model().start();
  // The agent's apply call is made before start returns, so the call count is 1 without any wait.
  EXPECT_EQ(agent_->applyCalls, 1);
  ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<updates::UpdateApplyDownloading>(applyState()); }));
  spin(50);
  EXPECT_TRUE(model().busy());
  EXPECT_EQ(model().label(), "Обновление…");
  // The enabled state is read from the button's first child item, which this test takes as the
  // control itself.
  auto* inner = button()->childItems().value(0);
  ASSERT_NE(inner, nullptr);
  EXPECT_FALSE(inner->isEnabled());
  EXPECT_EQ(app_->snackBars().text(), "Загрузка обновления… QOR перезапустится автоматически.");
  EXPECT_TRUE(app_->snackBars().busy());

  // Each progress poll shows the snack bar again, in place of the one before.
  const int before = app_->snackBars().shownCount();
  // Waiting for at least two more shows proves the progress polls re-show the bar; the 15-second
  // limit covers the poll interval.
  ASSERT_TRUE(waitUntil([&] { return app_->snackBars().shownCount() >= before + 2; }, 15000));
  EXPECT_TRUE(app_->snackBars().visible());
  QList<QQuickItem*> bars;
  // Only one snackBar item may exist in the window, so each show replaced the previous bar instead
  // of stacking a new one.
  collect(window()->contentItem(), "snackBar", bars);
  EXPECT_EQ(bars.size(), 1);

  ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<updates::UpdateApplyRestarting>(applyState()); }, 15000));
  EXPECT_EQ(app_->snackBars().text(), "Обновление… приложение сейчас перезапустится.");
  EXPECT_FALSE(app_->snackBars().busy());
  EXPECT_EQ(model().label(), "Обновление…");
  // The agent path never opens the browser.
  EXPECT_TRUE(opened_.isEmpty());
}

TEST_F(UpdateShellTest, TheFallbackOpensTheBrowserOnceAndLeavesTheButtonEnabled) {
  json manifest = signedRelease();
  // Without a package signature the apply controller takes the fallback: it opens the manifest's
  // download page and never calls the agent.
  manifest.erase("package_sig");
  startAndAwaitRelease(manifest);

  model().start();
  EXPECT_EQ(app_->snackBars().text(), "Автообновление недоступно — открываю страницу загрузки в браузере.");
  ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<updates::UpdateApplyIdle>(applyState()); }));
  // The extra spin leaves time for a second browser open, which would show as a second entry in
  // opened_.
  spin(200);
  EXPECT_EQ(opened_, QStringList{"https://qor.example/download"});
  EXPECT_EQ(agent_->applyCalls, 0);
  EXPECT_FALSE(model().busy());
  EXPECT_EQ(model().label(), "Обновить до 0.1.66");
  EXPECT_TRUE(button()->childItems().value(0)->isEnabled());
}

TEST_F(UpdateShellTest, AnAgentErrorOffersTheDownloadPageUntilDismissed) {
  agent_->applyAnswer = client::AgentRpcError{QStringLiteral("no space left")};
  startAndAwaitRelease(signedRelease());

  model().start();
  // An RPC error from apply is reflected in the state as soon as start returns, so it is asserted
  // without waiting.
  ASSERT_TRUE(std::holds_alternative<updates::UpdateApplyError>(applyState()));
  const auto& bar = app_->snackBars().current();
  ASSERT_TRUE(bar);
  EXPECT_EQ(bar->text, "Не удалось обновить. Попробуйте ещё раз или скачайте в браузере.");
  EXPECT_EQ(bar->actionLabel, "Скачать");
  // An empty duration means the bar has no timeout and stays until its action is used or it is
  // dismissed.
  EXPECT_FALSE(bar->duration) << "stays until dismissed";
  EXPECT_TRUE(opened_.isEmpty());
  // The action opens the manifest's download page and hides the bar.
  app_->snackBars().triggerAction();
  EXPECT_EQ(opened_, QStringList{"https://qor.example/download"});
  EXPECT_FALSE(app_->snackBars().visible());
  // The error may start again.
  EXPECT_FALSE(model().busy());
  EXPECT_EQ(model().label(), "Обновить до 0.1.66");
}

TEST_F(UpdateShellTest, AnUnreachableAgentTakesTheFallbackWithItsOwnMessage) {
  // When the agent is not running, the controller takes the same browser fallback but shows the
  // agent-unavailable message, and opens the page once.
  agent_->applyAnswer = client::AgentNotRunning{};
  startAndAwaitRelease(signedRelease());
  model().start();
  EXPECT_EQ(app_->snackBars().text(), "Агент недоступен — открываю страницу загрузки в браузере.");
  ASSERT_TRUE(waitUntil([&] { return std::holds_alternative<updates::UpdateApplyIdle>(applyState()); }));
  EXPECT_EQ(opened_.size(), 1);
}

}  // namespace
}  // namespace qor::app::test
