/*
 * Turns redeem failures into home-screen texts and re-redeems a key's saved code through the
 * shared AccessRedeemController. After the awaited redeem, activate reads that controller's phase
 * to pick the outcome. The state moves to in-progress, then to idle on success or to a failure
 * message that stays until the next activate.
 */
#include "core/redeem/key_activation_controller.h"

namespace qor::redeem {

QString activationErrorText(const RedeemError& error) {
  struct Text {
    QString operator()(const RedeemFingerprintError&) const {
      return QStringLiteral("Не удалось определить устройство. Перезапустите приложение.");
    }
    QString operator()(const RedeemServerError&) const { return QStringLiteral("Ошибка сервера. Попробуйте позже."); }
    QString operator()(const RedeemTimeoutError&) const {
      return QStringLiteral("Нет связи с сервером. Проверьте интернет.");
    }
    QString operator()(const RedeemRateLimitedError&) const {
      return QStringLiteral("Слишком много попыток. Подождите минуту.");
    }
    // Only the revoked reason gets the revoked text; every other gone reason gets the expired
    // text.
    QString operator()(const RedeemGoneError& gone) const {
      return gone.reason == RedeemGoneReason::revoked ? QStringLiteral("Ключ отозван.")
                                                      : QStringLiteral("Ключ истёк — продлите его в боте.");
    }
    QString operator()(const RedeemAlreadyBoundError&) const {
      return QStringLiteral("Ключ привязан к другому устройству. Войдите под тем же Telegram там.");
    }
    QString operator()(const RedeemNotFoundError&) const { return QStringLiteral("Ключ не найден на сервере."); }
    QString operator()(const RedeemFormatError&) const { return QStringLiteral("Код ключа не распознан."); }
  };
  // std::visit needs an overload for every alternative of RedeemError, so a new error kind without
  // a text here does not compile.
  return std::visit(Text{}, error);
}

KeyActivationController::KeyActivationController(AccessRedeemController& redeem, api::DeviceFingerprint& fingerprint)
    : redeem_(redeem), fingerprint_(fingerprint) {}

void KeyActivationController::setState(KeyActivationState state) {
  state_ = std::move(state);
  Q_EMIT stateChanged();
}

// Returning false lets activate write `co_return fail(...)` as its result.
bool KeyActivationController::fail(QString message) {
  setState(KeyActivationFailure{std::move(message)});
  return false;
}

async::Task<bool> KeyActivationController::activate(access::KeyCatalogEntry entry) {
  // A missing or empty saved code fails before the state ever shows in-progress and before any
  // request.
  if (!entry.code || entry.code->isEmpty()) {
    co_return fail(QStringLiteral(
        "Для этого ключа на устройстве нет сохранённого кода. Добавьте его заново через «Ввести ключ»."));
  }
  setState(KeyActivationInProgress{entry.accessKeyId});
  Result<QString> forAuth = fingerprint_.computeForAuth();
  if (!forAuth) {
    co_return fail(QStringLiteral("Не удалось определить устройство. Перезапустите приложение и попробуйте снова."));
  }
  // The stored code goes as it was saved.
  Status redeemed = co_await redeem_.redeem(*entry.code, *forAuth);
  // An error status means the redeem call itself returned an error, which is separate from the
  // failure phases checked below.
  if (!redeemed) co_return fail(QStringLiteral("Не удалось активировать ключ. Попробуйте ещё раз."));
  // Redeem and enrolment failures come back as an ok status with a failure phase, so the phase
  // must be read after the await.
  if (const auto* failure = std::get_if<RedeemFailure>(&redeem_.phase())) {
    co_return fail(activationErrorText(failure->error));
  }
  // The redeem succeeded but enrolment did not; this path still reports failure and asks the user
  // to try again, without calling retryEnroll.
  if (std::holds_alternative<EnrollPostRedeemFailure>(redeem_.phase())) {
    co_return fail(QStringLiteral("Доступ восстановлен, но шлюз ещё готовится. Подождите 5–10 секунд и попробуйте снова."));
  }
  // Any other phase the redeem left counts as success.
  setState(KeyActivationIdle{});
  co_return true;
}

}  // namespace qor::redeem
