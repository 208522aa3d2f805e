// The settings tab's view model: the background-operation switches, the transport rows,
// the split-tunnel summary, the support address and the platform note, flattened from
// the states the screen watches. Whoever composes the screen feeds the inputs as they
// change and hands in the actions (the VPN controller's setters, the autostart entry,
// the tray); the model decides nothing beyond what the settings logic says.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <cstddef>
#include <functional>

#include "core/vpn/split_types.h"
#include "features/settings/models/row_list_model.h"

namespace qor::settings {

struct SettingsInputs {
  vpn::TransportPreference transport = vpn::TransportPreference::reality;
  bool switchInFlight = false;
  vpn::SplitMode splitMode = vpn::SplitMode::defaultVpn;
  bool bypassRu = true;
  std::size_t appRules = 0;
  std::size_t urlRules = 0;
  // What is installed now, read from the system, not a stored wish.
  bool launchAtLogin = false;
  bool closeToTray = true;
  // Whether the tray icon is shown; without one closing the window always quits.
  bool trayShown = false;
  QString supportEmail;
  QString platformNote;
  friend bool operator==(const SettingsInputs&, const SettingsInputs&) = default;
};

struct SettingsActions {
  std::function<void(vpn::TransportPreference)> setTransport;
  std::function<void()> openSplitTunnel;
  std::function<void()> openSupport;  // the mail link; its failure shows its own snack bar
  std::function<void(bool on)> setLaunchAtLogin;
  std::function<void(bool on)> setCloseToTray;
};

class SettingsModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("the settings model is made by the app")
  // Rows: value ("reality"/"direct"), title, description, selected, active (false: no tap).
  Q_PROPERTY(QObject* transportRows READ transportRows CONSTANT)
  Q_PROPERTY(QString splitSummary READ splitSummary NOTIFY changed)
  Q_PROPERTY(bool launchAtLogin READ launchAtLogin NOTIFY changed)
  Q_PROPERTY(bool closeToTray READ closeToTray NOTIFY changed)
  Q_PROPERTY(bool closeToTrayEnabled READ closeToTrayEnabled NOTIFY changed)
  Q_PROPERTY(QString supportEmail READ supportEmail NOTIFY changed)
  Q_PROPERTY(QString platformNote READ platformNote NOTIFY changed)
 public:
  explicit SettingsModel(SettingsActions actions, QObject* parent = nullptr);

  void setInputs(SettingsInputs inputs);
  const SettingsInputs& inputs() const { return inputs_; }

  RowListModel* transportRows() { return &transportRows_; }
  QString splitSummary() const;
  bool launchAtLogin() const { return inputs_.launchAtLogin; }
  // Shown off and inert without a tray: there is nowhere to hide the window.
  bool closeToTray() const { return inputs_.trayShown && inputs_.closeToTray; }
  bool closeToTrayEnabled() const { return inputs_.trayShown; }
  QString supportEmail() const { return inputs_.supportEmail; }
  QString platformNote() const { return inputs_.platformNote; }

  // A tap on the transport row `row`; nothing while a switch is in flight.
  Q_INVOKABLE void chooseTransport(int row);
  Q_INVOKABLE void openSplitTunnel();
  Q_INVOKABLE void openSupport();
  Q_INVOKABLE void setLaunchAtLogin(bool on);
  Q_INVOKABLE void setCloseToTray(bool on);

 Q_SIGNALS:
  void changed();

 private:
  SettingsActions actions_;
  SettingsInputs inputs_;
  RowListModel transportRows_;
};

}  // namespace qor::settings
