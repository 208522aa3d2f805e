// The session fixture with what the sign-in flows need beside it: a recording URL
// opener, a clock the test can move, short ticks, and the stand-in's sign-in controls.
#pragma once

#include "session_fixture.h"

#include "core/signin/oauth_login.h"
#include "core/signin/telegram_login_controller.h"

namespace qor::signin::test {

using api::test::json;
using api::test::text;

// Records what it was asked to open; `onOpen` plays the person in the browser.
class RecordingOpener final : public UrlOpener {
 public:
  bool canOpen(const QUrl& url) override {
    asked.push_back(url);
    return canOpenAnswer;
  }
  bool open(const QUrl& url) override {
    opened.push_back(url);
    if (onOpen) onOpen(url);
    return openAnswer;
  }
  std::vector<QUrl> asked;
  std::vector<QUrl> opened;
  bool canOpenAnswer = true;
  bool openAnswer = true;
  std::function<void(const QUrl&)> onOpen;
};

class SigninFixture : public session::test::SessionFixture {
 protected:
  QDateTime now() const { return QDateTime::currentDateTimeUtc().addSecs(clockShift_); }

  std::unique_ptr<TelegramLoginController> telegram() {
    TelegramLoginOptions options;
    options.tick = std::chrono::milliseconds(40);
    options.readinessInterval = std::chrono::milliseconds(40);
    options.now = [this] { return now(); };
    options.opener = opener_;
    options.enroll = [this]() -> async::Task<api::MeResult<QString>> {
      ++enrolments_;
      auto answer = co_await me().enroll();
      if (auto* error = std::get_if<api::MeApiError>(&answer)) co_return *error;
      if (auto* error = std::get_if<Error>(&answer)) co_return *error;
      co_return std::get<api::EnrollResponse>(answer).credentialDeviceId;
    };
    options.refreshAccountState = [this]() -> async::Task<void> {
      ++accountRefreshes_;
      co_return;
    };
    // The root's deps report into the fixture's records.
    auto controller = std::make_unique<TelegramLoginController>(root_->telegramLoginDeps(), std::move(options));
    QObject::connect(controller.get(), &TelegramLoginController::phaseChanged, controller.get(),
                     [this, c = controller.get()] { phases_.push_back(text(tgLoginPhaseName(c->phase()))); });
    return controller;
  }

  static bool failedWith(const TelegramLoginController& c, const char* reason) {
    const auto* failure = std::get_if<TgLoginFailure>(&c.phase());
    return failure != nullptr && failure->reason == QLatin1String(reason);
  }
  static std::string phaseOf(const TelegramLoginController& c) {
    const QJsonObject shown = tgLoginPhaseJson(c.phase());
    return text(shown.value("phase").toString() + " " + shown.value("reason").toString());
  }

  // Lets the event loop run for a while: for what must NOT happen meanwhile.
  static void settle(int ms) {
    QEventLoop loop;
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    loop.exec();
  }

  // The person confirming the login in the bot.
  json confirm(json body = json::object()) { return control("/telegram/confirm", body); }

  std::shared_ptr<RecordingOpener> opener_ = std::make_shared<RecordingOpener>();
  qint64 clockShift_ = 0;
  int enrolments_ = 0;
  int accountRefreshes_ = 0;
  std::vector<std::string> phases_;
};

}  // namespace qor::signin::test
