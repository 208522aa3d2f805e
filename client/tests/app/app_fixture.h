// The real window app against a fresh stand-in service: its files in a temporary
// folder (shared with the signed-in core of ApiFixture), a scripted agent for updates,
// and the browser and the app's exit recorded instead of performed.
#pragma once

#include <QtCore/QDeadlineTimer>
#include <QtQuick/QQuickItem>

#include <deque>

#include "api_fixture.h"
#include "app/client_app.h"

namespace qor::app::test {

using namespace std::chrono_literals;
using nlohmann::json;

inline void spin(int ms) {
  QEventLoop loop;
  QTimer::singleShot(ms, &loop, &QEventLoop::quit);
  loop.exec();
}

inline bool waitUntil(const std::function<bool()>& done, int ms = 10000) {
  QDeadlineTimer deadline(ms);
  while (!done() && !deadline.hasExpired()) spin(20);
  return done();
}

// An agent for updates that answers from a script; status answers in order, the last repeats.
class ScriptedUpdateAgent : public updates::UpdateAgent {
 public:
  client::AgentResult<bool> applyAnswer = client::AgentOk<bool>{true};
  std::deque<client::AgentResult<nlohmann::json>> statusAnswers;
  int applyCalls = 0;

  async::Task<client::AgentResult<bool>> updateApply(QString, QString, QString, QString) override {
    ++applyCalls;
    co_return applyAnswer;
  }
  async::Task<client::AgentResult<nlohmann::json>> updateStatus() override {
    if (statusAnswers.empty()) co_return client::AgentOk<nlohmann::json>{json{{"phase", "idle"}}};
    auto answer = statusAnswers.front();
    if (statusAnswers.size() > 1) statusAnswers.pop_front();
    co_return answer;
  }
};

class AppFixture : public api::test::ApiFixture {
 protected:
  ClientAppOptions appOptions() {
    ClientAppOptions o;
    o.wiring.apiBaseUrl = QUrl(QString::fromStdString(service_.url("")));
    o.wiring.preferencesFile = prefsFile();
    o.wiring.secureStorageFile = (dir_.path() + "/secure_storage.json").toStdString();
    o.wiring.updateAgent = agent_;
    o.boot.limits = boot::BootLimits{2000ms, 2000ms, 60000ms};
    o.boot.preferencesFile = std::optional<std::filesystem::path>(prefsFile());
    o.boot.flagsFolder = std::optional<std::filesystem::path>(flagsFolder());
    o.boot.startFileLogging = [] {};
    o.boot.logFilePath = [] { return std::optional<QString>("/var/log/qor-test/client.log"); };
    o.boot.env = [](const char*) -> std::optional<QString> { return std::nullopt; };
    o.openUrl = [this](const QString& url) { opened_ << url; };
    o.exit = [this] { ++exits_; };
    return o;
  }
  std::filesystem::path prefsFile() const { return (dir_.path() + "/shared_preferences.json").toStdString(); }
  std::filesystem::path flagsFolder() const { return std::filesystem::path(dir_.path().toStdString()) / "QOR"; }
  void haveStoredState() {
    QFile f(QString::fromStdString(prefsFile().string()));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write("{\"qor.vpn.mode\": \"full\"}");
  }

  // Starts the app and waits until its window is on screen and the post-frame work done.
  ClientApp& startApp(ClientAppOptions options) {
    app_ = std::make_unique<ClientApp>(std::move(options));
    app_->start();
    EXPECT_TRUE(waitUntil([&] { return app_->boot().trace().revealed() && app_->boot().afterFirstFrameDone(); }));
    return *app_;
  }
  ClientApp& startApp() { return startApp(appOptions()); }

  QQuickWindow* window() { return app_->host().window(); }
  void resize(int width, int height = 720) {
    window()->resize(width, height);
    spin(50);
  }
  // The visible item of that name, searched through the visual tree.
  QQuickItem* find(const QString& name) { return findIn(window()->contentItem(), name); }
  static QQuickItem* findIn(QQuickItem* item, const QString& name) {
    if (!item) return nullptr;
    if (item->objectName() == name && item->isVisible()) return item;
    for (QQuickItem* child : item->childItems()) {
      if (QQuickItem* found = findIn(child, name)) return found;
    }
    return nullptr;
  }
  static void collect(QQuickItem* item, const QString& name, QList<QQuickItem*>& out) {
    if (!item || !item->isVisible()) return;
    if (item->objectName() == name) out << item;
    for (QQuickItem* child : item->childItems()) collect(child, name, out);
  }
  // Labels of the navigation entries drawn under `nav` ("sidebar" or "bottomNav").
  QStringList navLabels(const QString& nav) {
    QList<QQuickItem*> items;
    collect(find(nav), QStringLiteral("navItem"), items);
    QStringList out;
    for (auto* item : items) out << item->property("text").toString();
    return out;
  }
  QString selectedNav(const QString& nav) {
    QList<QQuickItem*> items;
    collect(find(nav), QStringLiteral("navItem"), items);
    for (auto* item : items) {
      if (item->property("checked").toBool()) return item->property("text").toString();
    }
    return {};
  }
  QString currentTab() {
    QQuickItem* tab = find(QStringLiteral("tab"));
    if (!tab) return {};
    auto* item = tab->property("item").value<QQuickItem*>();
    return item ? item->objectName() : QString();
  }

  json diagnostics() {
    return json::parse(devservice::test::httpCall("GET", service_.url("/_control/diagnostics")).body);
  }

  std::shared_ptr<ScriptedUpdateAgent> agent_ = std::make_shared<ScriptedUpdateAgent>();
  std::unique_ptr<ClientApp> app_;
  QStringList opened_;
  int exits_ = 0;
};

}  // namespace qor::app::test
