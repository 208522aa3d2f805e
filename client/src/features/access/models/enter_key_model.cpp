/*
 * Wraps the redeem controller's phase for the enter-key sheet. setPhase stores each phase pushed
 * in and emits changed, and every property getter derives its value from phase_ when read. Taps go
 * out through the injected actions; an empty action is skipped. A submit or an enrol retry hands
 * the controller a done callback, which closes the sheet only if the phase has reached enrolled by
 * then.
 */
#include "enter_key_model.h"

#include <QtCore/QPointer>

#include "core/access/access_code.h"
#include "features/access/logic/redeem_texts.h"
#include "features/access/logic/telegram_texts.h"

namespace qor::sheets {

// Formatting is delegated; the result carries the rewritten text and the position where the caret
// should land.
QVariantMap formatCodeEdit(const QString& text) {
  const access::FormattedCode formatted = access::QorCodeInputFormatter::format(text);
  return {{QStringLiteral("text"), formatted.text}, {QStringLiteral("caret"), formatted.caret}};
}

EnterKeyModel::EnterKeyModel(EnterKeyActions actions, QObject* parent)
    : QObject(parent), actions_(std::move(actions)) {}

void EnterKeyModel::setPhase(redeem::RedeemPhase phase) {
  phase_ = std::move(phase);
  Q_EMIT changed();
}

bool EnterKeyModel::busy() const { return isRedeemBusy(phase_); }

bool EnterKeyModel::showBanner() const { return redeemBanner(phase_).has_value(); }

QString EnterKeyModel::bannerText() const {
  const auto banner = redeemBanner(phase_);
  return banner ? banner->text : QString();
}

bool EnterKeyModel::bannerOffersPurchase() const {
  const auto banner = redeemBanner(phase_);
  return banner && banner->offersPurchase;
}

QString EnterKeyModel::fieldError() const {
  // Only a plain redeem failure yields a field error; an enrol failure after redeem is a different
  // alternative and shows through enrollFailed.
  const auto* failure = std::get_if<redeem::RedeemFailure>(&phase_);
  return failure ? codeFieldError(failure->error) : QString();
}

QString EnterKeyModel::activationHint() const {
  const auto* activating = std::get_if<redeem::RedeemActivating>(&phase_);
  return activating ? sheets::activationHint(activating->seconds, activating->last) : QString();
}

bool EnterKeyModel::enrollFailed() const { return std::holds_alternative<redeem::EnrollPostRedeemFailure>(phase_); }

void EnterKeyModel::open() {
  if (actions_.reset) actions_.reset();
}

QVariantMap EnterKeyModel::edited(const QString& text) {
  // Typing after a failure resets the controller, so the old error stops showing; edits in any
  // other phase only format.
  if (std::holds_alternative<redeem::RedeemFailure>(phase_) && actions_.reset) actions_.reset();
  return formatCodeEdit(text);
}

void EnterKeyModel::submit(const QString& text) {
  // Ignored while a redeem runs, so a double tap cannot start two.
  if (busy() || !actions_.submit) return;
  actions_.submit(text, closeWhenEnrolled());
}

std::function<void()> EnterKeyModel::closeWhenEnrolled() {
  // The QPointer makes a callback that runs after the model is destroyed do nothing. Any phase
  // other than enrolled leaves the sheet open.
  return [self = QPointer<EnterKeyModel>(this)] {
    if (self && std::holds_alternative<redeem::RedeemEnrolled>(self->phase_)) Q_EMIT self->finished(true);
  };
}

void EnterKeyModel::retryEnroll() {
  // A retry is only possible after an enrol failure; in any other phase the tap does nothing.
  if (!enrollFailed() || !actions_.retryEnroll) return;
  actions_.retryEnroll(closeWhenEnrolled());
}

void EnterKeyModel::buy() {
  if (actions_.buy) actions_.buy();
}

}  // namespace qor::sheets
