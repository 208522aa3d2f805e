// The access sheets and the profile tab fed from the core: the sheets' view models
// follow the redeem, Telegram sign-in, key switch and catalog states, the profile's
// follows the account state, and their taps reach the controllers through the app's
// composition root. A controller is watched from the first time its sheet or tab is
// shown, so a start that never shows them makes no requests for them.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <functional>
#include <memory>

#include "app/clipboard_service.h"
#include "features/access/models/access_sheets.h"
#include "features/profile/models/profile_screen_model.h"

namespace qor::signin {
class OAuthLoginWait;
}

namespace qor::app {

class AppRoot;

// What the sheets and the profile tab ask of the shell.
struct AccessShell {
  std::function<void(const QString& text)> showSnack;
  const ClipboardService* clipboard = nullptr;
  std::function<void()> goHome;
  std::function<void()> quitApp;
  // The external browser (the OAuth start page).
  std::function<void(const QString& url)> openUrl;
};

class AccessFeed : public QObject {
  Q_OBJECT
 public:
  AccessFeed(AppRoot& core, AccessShell shell, QObject* parent = nullptr);
  ~AccessFeed() override;

  sheets::AccessSheets& sheets() { return *sheets_; }
  profile::ProfileScreenModel& profile() { return *profile_; }
  // Opens a sheet by name ("enterKey", "telegram", "accountLogin", "switchKey"); the
  // account sheet first asks which providers the service offers.
  void openSheet(const QString& sheet);

 private:
  void watchRedeem();
  void watchTelegram();
  void watchCatalog();
  void watchProfile();
  void feedSwitch();
  void feedProfile();
  void chooseAccountLogin();
  void onProviderChosen(const QString& provider);
  void startOAuth(const QString& providerId);
  sheets::EnterKeyActions enterKeyActions();
  sheets::SwitchKeyActions switchKeyActions();
  profile::ProfileActions profileActions();
  void copy(const QString& text, const QString& notice);
  void snack(const QString& text);

  AppRoot& core_;
  AccessShell shell_;
  std::unique_ptr<sheets::EnterKeyModel> enterKey_;
  std::unique_ptr<sheets::TelegramLoginModel> telegram_;
  std::unique_ptr<sheets::AccountLoginModel> accountLogin_;
  std::unique_ptr<sheets::OAuthWaitModel> oauthWait_;
  std::unique_ptr<sheets::SwitchKeyModel> switchKey_;
  std::unique_ptr<sheets::AccessSheets> sheets_;
  std::unique_ptr<profile::ProfileScreenModel> profile_;
  std::unique_ptr<signin::OAuthLoginWait> oauth_;
  bool redeemWatched_ = false;
  bool telegramWatched_ = false;
  bool catalogWatched_ = false;
  bool profileWatched_ = false;
};

}  // namespace qor::app
