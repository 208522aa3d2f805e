// The home screen's view model: it flattens the states the screen watches (access
// binding, VPN state, session, login providers, transport and split mode, key catalogue
// and key activation) into what the view binds to, and turns the view's taps into the
// app's actions. Whoever composes the screen feeds the inputs as they change and hands
// in the actions; the model decides nothing else.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>

#include <functional>
#include <optional>

#include "core/access/access_binding.h"
#include "core/access/key_catalog.h"
#include "core/redeem/key_activation_controller.h"
#include "core/signin/auth_providers_api.h"
#include "core/storage/persisted_session.h"
#include "core/vpn/split_types.h"
#include "core/vpn/vpn_state.h"
#include "features/home/logic/dial.h"
#include "features/home/logic/home_layout.h"
#include "features/home/logic/key_list_model.h"

namespace qor::home {

// What the screen's controls do. Sheets are opened through one seam by name:
// "enterKey", "accountLogin", "switchKey".
struct HomeActions {
  std::function<void()> connect;
  std::function<void()> disconnect;
  std::function<void(const access::KeyCatalogEntry&)> activateAndConnect;
  std::function<void()> renewInBot;    // the bot's deep link with the start parameter "keys"
  std::function<void()> openTelegram;  // the bare Telegram link; failure shows its own snack bar
  std::function<void(const QString& sheet)> openSheet;
  std::function<void()> switchAccount;
  std::function<void()> openProfile;
  std::function<void(const QString& code)> copyCode;  // puts it on the clipboard and says so
  // The metrics card's poller, owned by `owner` (the card), so it polls only while the
  // card exists.
  std::function<QObject*(QObject* owner)> createMetrics;
};

struct HomeInputs {
  access::AccessBinding binding;
  vpn::VpnState vpn = vpn::VpnIdle{};
  std::optional<storage::PersistedSession> session;
  signin::AuthProviders providers;
  vpn::TransportPreference transport = vpn::TransportPreference::reality;
  vpn::SplitMode splitMode = vpn::SplitMode::defaultVpn;
  access::KeyCatalogState catalog = access::KeyCatalogLoading{};
  redeem::KeyActivationState activation = redeem::KeyActivationIdle{};
};

class HomeScreenModel : public QObject {
  Q_OBJECT
  // Layout and the key-less layouts.
  Q_PROPERTY(QString layout READ layout NOTIFY changed)
  Q_PROPERTY(QString heroPill READ heroPill NOTIFY changed)
  Q_PROPERTY(QString heroTitle READ heroTitle NOTIFY changed)
  Q_PROPERTY(QString heroSubtitle READ heroSubtitle NOTIFY changed)
  Q_PROPERTY(QString heroGlyphColour READ heroGlyphColour NOTIFY changed)
  Q_PROPERTY(bool showExpiredPanel READ showExpiredPanel NOTIFY changed)
  Q_PROPERTY(QString expiryText READ expiryText NOTIFY changed)
  Q_PROPERTY(bool showLogin READ showLogin NOTIFY changed)
  Q_PROPERTY(QString accessCaption READ accessCaption NOTIFY changed)
  Q_PROPERTY(QString footerTitle READ footerTitle NOTIFY changed)
  Q_PROPERTY(QString footerText READ footerText NOTIFY changed)
  Q_PROPERTY(QString backdropColour READ backdropColour NOTIFY changed)
  Q_PROPERTY(double backdropAlpha READ backdropAlpha NOTIFY changed)
  Q_PROPERTY(QObject* keys READ keys CONSTANT)
  Q_PROPERTY(bool showKeys READ showKeys NOTIFY changed)
  Q_PROPERTY(QString keysError READ keysError NOTIFY changed)
  // The active layout.
  Q_PROPERTY(QString dialTitle READ dialTitle NOTIFY changed)
  Q_PROPERTY(QString dialSubtitle READ dialSubtitle NOTIFY changed)
  Q_PROPERTY(QString dialStatus READ dialStatus NOTIFY changed)
  Q_PROPERTY(QString dialAccessibleName READ dialAccessibleName NOTIFY changed)
  Q_PROPERTY(bool showModeChips READ showModeChips NOTIFY changed)
  Q_PROPERTY(bool showErrorBanner READ showErrorBanner NOTIFY changed)
  Q_PROPERTY(QString errorMessage READ errorMessage NOTIFY changed)
  Q_PROPERTY(bool showMetrics READ showMetrics NOTIFY changed)
  Q_PROPERTY(QDateTime connectedSince READ connectedSince NOTIFY changed)
  Q_PROPERTY(QString maskingLabel READ maskingLabel NOTIFY changed)
  Q_PROPERTY(QString maskingTooltip READ maskingTooltip NOTIFY changed)
  Q_PROPERTY(QString maskingGlyphs READ maskingGlyphs NOTIFY changed)
  Q_PROPERTY(QString splitLabel READ splitLabel NOTIFY changed)
  Q_PROPERTY(QString splitTooltip READ splitTooltip NOTIFY changed)
  Q_PROPERTY(QString splitColour READ splitColour NOTIFY changed)
  Q_PROPERTY(QString splitGlyphs READ splitGlyphs NOTIFY changed)
  Q_PROPERTY(bool showCurrentKey READ showCurrentKey NOTIFY changed)
  Q_PROPERTY(QString currentKeyCode READ currentKeyCode NOTIFY changed)
  Q_PROPERTY(QString currentKeyExpiry READ currentKeyExpiry NOTIFY changed)
  Q_PROPERTY(QString accountButtonLabel READ accountButtonLabel NOTIFY changed)
  Q_PROPERTY(QString accountButtonAction READ accountButtonAction NOTIFY changed)

 public:
  explicit HomeScreenModel(HomeActions actions, QObject* parent = nullptr);

  // Every input replaces the model's copy and updates what the view shows; `now` is the
  // time the key rows and the current key's label are worded for.
  void setInputs(HomeInputs inputs, const QDateTime& now = QDateTime::currentDateTimeUtc());
  const HomeInputs& inputs() const { return inputs_; }

  Q_INVOKABLE void tapDial();
  // A tap on the key row at `row`; what it does was decided when the row was built.
  Q_INVOKABLE void tapKey(int row);
  Q_INVOKABLE void openEnterKey();
  Q_INVOKABLE void openAccountLogin();
  Q_INVOKABLE void switchKey();
  Q_INVOKABLE void switchAccount();
  Q_INVOKABLE void openTelegram();
  Q_INVOKABLE void tapAccountButton();
  Q_INVOKABLE void copyCurrentKey();
  Q_INVOKABLE void openProfile();
  // The metrics card's poller for the card `owner`; nothing when no one supplies one.
  Q_INVOKABLE QObject* createMetrics(QObject* owner);

  QString layout() const { return homeLayoutName(shown_.layout.layout); }
  QString heroPill() const { return shown_.layout.hero.pillKind; }
  QString heroTitle() const { return shown_.layout.hero.title; }
  QString heroSubtitle() const { return shown_.layout.hero.subtitle; }
  QString heroGlyphColour() const { return colourRoleName(shown_.layout.hero.glyph); }
  bool showExpiredPanel() const { return shown_.layout.expiry.has_value(); }
  QString expiryText() const { return shown_.expiryText; }
  bool showLogin() const { return shown_.access.showLogin; }
  QString accessCaption() const { return shown_.access.caption; }
  QString footerTitle() const { return shown_.footer.title; }
  QString footerText() const { return shown_.footer.text; }
  QString backdropColour() const { return shown_.backdrop.colour; }
  double backdropAlpha() const { return shown_.backdrop.alpha; }
  KeyListModel* keys() { return &keys_; }
  bool showKeys() const { return shown_.showKeys; }
  QString keysError() const { return shown_.keysError; }
  QString dialTitle() const { return shown_.dial.title; }
  QString dialSubtitle() const { return shown_.dial.subtitle; }
  QString dialStatus() const { return dialStatusName(shown_.dial.status); }
  QString dialAccessibleName() const { return shown_.dial.accessibleName; }
  bool showModeChips() const { return shown_.dial.showModeChips; }
  bool showErrorBanner() const { return shown_.dial.errorMessage.has_value(); }
  QString errorMessage() const { return shown_.dial.errorMessage.value_or(QString()); }
  bool showMetrics() const { return shown_.dial.showMetrics; }
  QDateTime connectedSince() const { return shown_.connectedSince; }
  QString maskingLabel() const { return shown_.masking.label; }
  QString maskingTooltip() const { return shown_.masking.tooltip; }
  QString maskingGlyphs() const { return shown_.masking.glyphs; }
  QString splitLabel() const { return shown_.split.label; }
  QString splitTooltip() const { return shown_.split.tooltip; }
  QString splitColour() const { return colourRoleName(shown_.split.colour); }
  QString splitGlyphs() const { return shown_.split.glyphs; }
  bool showCurrentKey() const { return shown_.currentKeyCode.has_value(); }
  QString currentKeyCode() const { return shown_.currentKeyCode.value_or(QString()); }
  QString currentKeyExpiry() const { return shown_.currentKeyExpiry; }
  QString accountButtonLabel() const { return shown_.accountButton.label; }
  QString accountButtonAction() const { return shown_.accountButton.action; }

 Q_SIGNALS:
  void changed();

 private:
  void call(const std::function<void()>& action) const {
    if (action) action();
  }
  void openSheet(const QString& sheet) const {
    if (actions_.openSheet) actions_.openSheet(sheet);
  }

  // Everything the view shows apart from the key rows; compared whole so the view hears
  // of a change only when there is one.
  struct Shown {
    LayoutChoice layout;
    QString expiryText;
    AccessSection access;
    FooterInfo footer;
    BackdropTint backdrop;
    DialHero dial;
    ModeChip masking;
    ModeChip split;
    std::optional<QString> currentKeyCode;
    QString currentKeyExpiry;
    AccountButton accountButton;
    QString keysError;
    bool showKeys = false;
    QDateTime connectedSince;

    friend bool operator==(const Shown&, const Shown&) = default;
  };

  HomeActions actions_;
  HomeInputs inputs_;
  Shown shown_;
  QList<access::KeyCatalogEntry> listed_;
  KeyListModel keys_;
};

}  // namespace qor::home
