// The switch-key sheet's rules: what its progress strip says, when it may close, and how
// each key card reads and reacts while a redeem or a switch is running.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QString>

#include <optional>
#include <vector>

#include "core/access/key_catalog.h"
#include "core/redeem/access_redeem_controller.h"
#include "core/redeem/key_switch.h"

namespace qor::sheets {

// "Отключаем VPN…", "Меняем ключ…", "Готовим профиль…".
QString switchStageLabel(redeem::SwitchStage stage);

struct SwitchActivity {
  redeem::RedeemPhase redeemPhase;
  std::optional<QString> switchingKeyId;  // set while a switch runs
  std::optional<redeem::SwitchStage> stage;
  bool closeAttempted = false;
};

struct SwitchSheetChrome {
  bool busy = false;
  // The close button and the system back only mark a close attempt while busy.
  bool closable = true;
  QString closeTooltip;
  QString progressLabel;  // empty when not busy
  QString progressNote;   // the line under the strip; empty when not busy
};

SwitchSheetChrome switchSheetChrome(const SwitchActivity& activity);

// The last switch error goes on a banner only when its key has no card to show it under.
bool switchErrorAsBanner(const QString& errorKeyId, const std::vector<access::KeyCatalogEntry>& listed);

enum class KeyCardTrail { progress, current, arrow };

struct KeyCard {
  QString title;
  QString subtitle;
  KeyCardTrail trail = KeyCardTrail::arrow;
  bool tappable = true;  // no card reacts while busy
  double opacity = 1.0;  // dimmed while busy, but the one being switched
};

KeyCard keyCard(const access::KeyCatalogEntry& entry, const SwitchActivity& activity, const QDateTime& now);

}  // namespace qor::sheets
