// The home tab's view model fed from the core: every state the screen watches flows into
// it on change, and its taps reach the VPN controller, the session controller, the
// Telegram launcher and the shell. It lives as long as the app; the metrics pollers it
// hands out live as long as their cards.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QString>

#include <functional>
#include <memory>

#include "core/health/clash_client.h"
#include "core/signin/auth_providers_api.h"
#include "features/home/logic/home_screen_model.h"

namespace qor::app {

class AppRoot;

// What the home screen asks of the shell.
struct HomeShell {
  std::function<void()> openProfile;
  std::function<void(const QString& text)> showSnack;  // 4 s
  // The sheets of the sign-in and key screens, by name ("enterKey", "accountLogin",
  // "switchKey"); the one seam that those screens fill.
  std::function<void(const QString& sheet)> openSheet;
  // The app's clipboard service: the copy and its notice.
  std::function<void(const QString& text, const QString& notice)> copy;
};

class HomeFeed : public QObject {
  Q_OBJECT
 public:
  HomeFeed(AppRoot& core, HomeShell shell, QObject* parent = nullptr);
  ~HomeFeed() override;

  home::HomeScreenModel& model() { return *model_; }

 Q_SIGNALS:
  // The statistics endpoint of the current connection changed (the metrics cards follow).
  void endpointChanged();

 private:
  void refresh();
  void fetchLoginProviders();
  home::HomeActions actions();
  QObject* createMetrics(QObject* owner);

  AppRoot& core_;
  HomeShell shell_;
  health::ClashClient clash_;        // one client for every poll of every card
  signin::AuthProviders providers_;  // the defaults until the service answers
  std::unique_ptr<home::HomeScreenModel> model_;
};

}  // namespace qor::app
