/*
 * Drives the switch-key sheet. The app pushes catalog, session and redeem state through setInputs,
 * and switch stages through setProgress. Each change rebuilds the key rows and emits changed, and
 * the chrome getters recompute from the current SwitchActivity. A switch starts from a key tap, or
 * from a code added in the sheet reaching enrolled. runSwitch marks the key; onOutcome then either
 * records the error for the rows and banner, or closes the sheet with whether the key changed.
 */
#include "switch_key_model.h"

#include <QtCore/QPointer>

#include "core/access/access_code.h"
#include "enter_key_model.h"
#include "features/access/logic/redeem_texts.h"

namespace qor::sheets {

namespace {

// A key with a server record follows that record's switchability rule; a key known only locally
// must have the status "active".
bool switchable(const access::KeyCatalogEntry& entry) {
  if (entry.serverKey) return redeem::isSwitchable(*entry.serverKey);
  return entry.status == QLatin1String("active");
}

QString trailName(KeyCardTrail trail) {
  switch (trail) {
    case KeyCardTrail::progress: return QStringLiteral("progress");
    case KeyCardTrail::current: return QStringLiteral("current");
    case KeyCardTrail::arrow: break;
  }
  return QStringLiteral("arrow");
}

}  // namespace

// These role names must match the keys rebuild writes; a misspelt role reads as empty in the view.
SwitchKeyModel::SwitchKeyModel(SwitchKeyActions actions, QObject* parent)
    : QObject(parent),
      actions_(std::move(actions)),
      keys_({"keyId", "title", "subtitle", "trail", "tappable", "opacity", "error"}) {}

void SwitchKeyModel::setInputs(SwitchKeyInputs inputs, const QDateTime& now) {
  // Captured before the overwrite, so only the transition into enrolled counts.
  const bool wasEnrolled = std::holds_alternative<redeem::RedeemEnrolled>(inputs_.redeemPhase);
  inputs_ = std::move(inputs);
  now_ = now;
  const auto* enrolled = std::get_if<redeem::RedeemEnrolled>(&inputs_.redeemPhase);
  // An add-key redeem that reaches enrolled while the sheet is open and no switch runs starts a
  // switch to the new key. Pushing the same enrolled phase again starts nothing.
  if (enrolled != nullptr && !wasEnrolled && isOpen_ && !switchingKeyId_) {
    const QString keyId = enrolled->response.accessKey.id;
    runSwitch(keyId, [this, keyId](SwitchKeyActions::Done done) {
      if (actions_.switchById) actions_.switchById(keyId, std::move(done));
    });
  }
  rebuild();
}

void SwitchKeyModel::setProgress(const QString& accessKeyId, redeem::SwitchStage stage) {
  // The key id comes from the progress call too, so a stage reported for another key moves the
  // progress trail to that key.
  switchingKeyId_ = accessKeyId;
  stage_ = stage;
  rebuild();
}

SwitchActivity SwitchKeyModel::activity() const {
  return {inputs_.redeemPhase, switchingKeyId_, stage_, closeAttempted_};
}

// Each getter rebuilds the chrome from scratch; they agree because they all read the same
// activity.
bool SwitchKeyModel::busy() const { return switchSheetChrome(activity()).busy; }
QString SwitchKeyModel::closeTooltip() const { return switchSheetChrome(activity()).closeTooltip; }
QString SwitchKeyModel::progressLabel() const { return switchSheetChrome(activity()).progressLabel; }
QString SwitchKeyModel::progressNote() const { return switchSheetChrome(activity()).progressNote; }

QString SwitchKeyModel::redeemBannerText() const {
  const auto banner = redeemBanner(inputs_.redeemPhase);
  return banner ? banner->text : QString();
}

bool SwitchKeyModel::redeemBannerOffersPurchase() const {
  const auto banner = redeemBanner(inputs_.redeemPhase);
  return banner && banner->offersPurchase;
}

// Only loaded or local-only catalogs have entries; while loading, the list is empty. Kept entries
// are the current key, the session's key when a session id is known, and any switchable key.
QList<access::KeyCatalogEntry> SwitchKeyModel::listed() const {
  QList<access::KeyCatalogEntry> out;
  const QList<access::KeyCatalogEntry>* entries = nullptr;
  if (const auto* loaded = std::get_if<access::KeyCatalogLoaded>(&inputs_.catalog)) entries = &loaded->entries;
  if (const auto* local = std::get_if<access::KeyCatalogLocalOnly>(&inputs_.catalog)) entries = &local->entries;
  if (entries == nullptr) return out;
  for (const access::KeyCatalogEntry& entry : *entries) {
    const bool ofSession = !inputs_.sessionKeyId.isEmpty() && entry.accessKeyId == inputs_.sessionKeyId;
    if (entry.isCurrent || ofSession || switchable(entry)) out.append(entry);
  }
  return out;
}

QString SwitchKeyModel::switchErrorBanner() const {
  if (!lastError_) return {};
  const auto shown = listed();
  // The error goes to the banner only when its key is not among the listed cards; otherwise it
  // shows on that card's row.
  return switchErrorAsBanner(lastError_->keyId, std::vector(shown.begin(), shown.end())) ? lastError_->message
                                                                                        : QString();
}

bool SwitchKeyModel::keysLoading() const {
  // Loading shows as a strip only over existing rows; with no rows, emptyState gives a placeholder
  // instead.
  return keys_.count() > 0 && (std::holds_alternative<access::KeyCatalogLoading>(inputs_.catalog) ||
                               inputs_.linkedKeysLoading);
}

bool SwitchKeyModel::staleList() const {
  return keys_.count() > 0 && std::holds_alternative<access::KeyCatalogLocalOnly>(inputs_.catalog);
}

// Order matters: rows win, then loading, then a local-only catalog read as a failed fetch; an
// empty loaded catalog gives "none".
QString SwitchKeyModel::emptyState() const {
  if (keys_.count() > 0) return {};
  if (std::holds_alternative<access::KeyCatalogLoading>(inputs_.catalog) || inputs_.linkedKeysLoading) {
    return QStringLiteral("placeholder");
  }
  if (std::holds_alternative<access::KeyCatalogLocalOnly>(inputs_.catalog)) return QStringLiteral("failed");
  return QStringLiteral("none");
}

void SwitchKeyModel::rebuild() {
  QList<QVariantMap> rows;
  // One activity snapshot serves all cards, so every row agrees on busy.
  const SwitchActivity now = activity();
  for (const access::KeyCatalogEntry& entry : listed()) {
    const KeyCard card = keyCard(entry, now, now_);
    const bool failedHere = lastError_ && lastError_->keyId == entry.accessKeyId;
    rows.append({{QStringLiteral("keyId"), entry.accessKeyId},
                 {QStringLiteral("title"), card.title},
                 {QStringLiteral("subtitle"), card.subtitle},
                 {QStringLiteral("trail"), trailName(card.trail)},
                 {QStringLiteral("tappable"), card.tappable},
                 {QStringLiteral("opacity"), card.opacity},
                 {QStringLiteral("error"), failedHere ? lastError_->message : QString()}});
  }
  // setRows skips the reset when the rows are equal, but changed is still emitted so the chrome
  // rereads.
  keys_.setRows(std::move(rows));
  Q_EMIT changed();
}

void SwitchKeyModel::open() {
  isOpen_ = true;
  // A reopened sheet starts with no switch, stage, error, close attempt or add form. It then
  // resets the redeem controller and refreshes the catalog.
  switchingKeyId_.reset();
  stage_.reset();
  lastError_.reset();
  closeAttempted_ = false;
  addOpen_ = false;
  if (actions_.resetRedeem) actions_.resetRedeem();
  if (actions_.refreshCatalog) actions_.refreshCatalog();
  rebuild();
}

void SwitchKeyModel::requestClose() {
  // While busy, the close is refused but recorded, which swaps the progress note for the warning.
  if (busy()) {
    closeAttempted_ = true;
    rebuild();
    return;
  }
  isOpen_ = false;
  Q_EMIT finished(false);
}

void SwitchKeyModel::tapKey(int row) {
  if (busy()) return;
  // The id is read from the row and looked up in a fresh listed(); a row whose key has left the
  // list does nothing.
  const QString keyId = keys_.value(row, QStringLiteral("keyId")).toString();
  for (const access::KeyCatalogEntry& entry : listed()) {
    if (entry.accessKeyId != keyId) continue;
    runSwitch(keyId, [this, entry](SwitchKeyActions::Done done) {
      if (actions_.switchTo) actions_.switchTo(entry, std::move(done));
    });
    return;
  }
}

void SwitchKeyModel::runSwitch(const QString& keyId, const std::function<void(SwitchKeyActions::Done)>& start) {
  // Marks the key as switching and clears the old error before starting, so the card shows
  // progress at once.
  switchingKeyId_ = keyId;
  stage_.reset();
  lastError_.reset();
  rebuild();
  // The done callback is guarded by a QPointer; an outcome that arrives after the model is gone is
  // dropped.
  start([self = QPointer<SwitchKeyModel>(this)](redeem::SwitchOutcome outcome) {
    if (self) self->onOutcome(outcome);
  });
}

void SwitchKeyModel::onOutcome(const redeem::SwitchOutcome& outcome) {
  switchingKeyId_.reset();
  stage_.reset();
  // Every outcome ends the switch and clears the close attempt.
  closeAttempted_ = false;
  // A failure keeps the sheet open, with the error on the key's row or on the banner.
  if (const auto* failed = std::get_if<redeem::SwitchFailed>(&outcome)) {
    lastError_ = *failed;
    rebuild();
    return;
  }
  rebuild();
  isOpen_ = false;
  // Any outcome that is not a failure is read as SwitchClosed, and its switched flag becomes the
  // sheet's result.
  Q_EMIT finished(std::get<redeem::SwitchClosed>(outcome).switched);
}

void SwitchKeyModel::refresh() {
  if (actions_.refreshCatalog) actions_.refreshCatalog();
}

void SwitchKeyModel::openAdd() {
  // The add form can neither open nor close while busy.
  if (busy()) return;
  addOpen_ = true;
  Q_EMIT changed();
}

void SwitchKeyModel::cancelAdd() {
  if (busy()) return;
  addOpen_ = false;
  Q_EMIT changed();
}

// The add field uses the same formatter as the enter-key sheet.
QVariantMap SwitchKeyModel::edited(const QString& text) { return formatCodeEdit(text); }

void SwitchKeyModel::submitAdd(const QString& text) {
  if (busy()) return;
  // A well-formed code clears the last switch error before redeeming; a malformed code still goes
  // to the redeem action.
  if (access::isValidAccessCode(text.trimmed())) lastError_.reset();
  if (actions_.redeem) actions_.redeem(text);
  rebuild();
}

void SwitchKeyModel::buy() {
  if (actions_.buy) actions_.buy();
}

}  // namespace qor::sheets
