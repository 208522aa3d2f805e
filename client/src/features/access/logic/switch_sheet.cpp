/*
 * Turns a SwitchActivity snapshot into the switch sheet's chrome (busy flag, close state, progress
 * strip texts) and into each key card's look. Busy means either a redeem phase that isRedeemBusy
 * reports, or a switch with a key id set. The chrome and the cards both use that same test, so
 * they agree on when nothing may be tapped. A reported switch stage takes precedence over the
 * redeem phase for every progress text.
 */
#include "features/access/logic/switch_sheet.h"

#include <algorithm>

#include "features/access/logic/key_terms.h"
#include "features/access/logic/redeem_texts.h"

namespace qor::sheets {
namespace {

constexpr double kDimmedOpacity = 0.45;

// Phases without a label of their own fall to the generic key-change text. This function is only
// called while busy.
QString redeemProgressLabel(const redeem::RedeemPhase& phase) {
  if (std::holds_alternative<redeem::RedeemLoading>(phase)) return QStringLiteral("Проверяем код…");
  if (std::holds_alternative<redeem::RedeemEnrolling>(phase)) return QStringLiteral("Активируем ключ…");
  if (std::holds_alternative<redeem::RedeemActivating>(phase)) return QStringLiteral("Готовим профиль…");
  return QStringLiteral("Меняем ключ…");
}

// Either source of work counts: a running redeem, or a switch started with a key id even before
// any stage has been reported.
bool isBusy(const SwitchActivity& activity) {
  return isRedeemBusy(activity.redeemPhase) || activity.switchingKeyId.has_value();
}

}  // namespace

QString switchStageLabel(redeem::SwitchStage stage) {
  switch (stage) {
    case redeem::SwitchStage::disconnecting: return QStringLiteral("Отключаем VPN…");
    case redeem::SwitchStage::switching: return QStringLiteral("Меняем ключ…");
    case redeem::SwitchStage::preparing: return QStringLiteral("Готовим профиль…");
  }
  // Reached only when stage holds a value outside the listed enumerators; the label is then empty.
  return {};
}

SwitchSheetChrome switchSheetChrome(const SwitchActivity& activity) {
  SwitchSheetChrome chrome;
  chrome.busy = isBusy(activity);
  // Close is refused exactly while busy; the caller turns a refused close into closeAttempted,
  // which swaps the note below.
  chrome.closable = !chrome.busy;
  if (!chrome.busy) {
    chrome.closeTooltip = QStringLiteral("Закрыть");
    return chrome;
  }
  chrome.closeTooltip = QStringLiteral("Дождитесь окончания");
  // A known stage names the step; without one, the redeem phase does. With switchingKeyId set, no
  // stage yet and an idle redeem, the label is the generic key-change text.
  chrome.progressLabel =
      activity.stage ? switchStageLabel(*activity.stage) : redeemProgressLabel(activity.redeemPhase);
  chrome.progressNote = activity.closeAttempted
                            ? QStringLiteral("Смена ключа ещё идёт — закрыть можно после завершения, иначе ключ "
                                             "останется прежним.")
                            : QStringLiteral("Не закрывайте окно — это может занять до минуты.");
  return chrome;
}

// True when no listed entry carries the error's key id, including when the list is empty, so the
// error has no card to sit under.
bool switchErrorAsBanner(const QString& errorKeyId, const std::vector<access::KeyCatalogEntry>& listed) {
  return std::none_of(listed.begin(), listed.end(),
                      [&](const access::KeyCatalogEntry& entry) { return entry.accessKeyId == errorKeyId; });
}

KeyCard keyCard(const access::KeyCatalogEntry& entry, const SwitchActivity& activity, const QDateTime& now) {
  // Comparing the empty optional to an id gives false, so no card counts as switching while no
  // switch runs.
  const bool switchingThis = activity.switchingKeyId == entry.accessKeyId;
  const bool busy = isBusy(activity);
  KeyCard card;
  card.title = keyCardTitle(entry.code, entry.accessKeyId);
  // Only the card being switched, and only once a stage is known, shows the stage; every other
  // card keeps plan and term.
  card.subtitle = switchingThis && activity.stage
                      ? switchStageLabel(*activity.stage)
                      : planLabel(entry.plan) + QStringLiteral(" · ") + keyTermShort(entry.validUntil, entry.status, now);
  card.trail = switchingThis ? KeyCardTrail::progress : entry.isCurrent ? KeyCardTrail::current : KeyCardTrail::arrow;
  card.tappable = !busy;
  // Every card stops reacting while busy, but only the others drop to 0.45 opacity; the switching
  // card stays at full opacity.
  card.opacity = busy && !switchingThis ? kDimmedOpacity : 1.0;
  return card;
}

}  // namespace qor::sheets
