/*
 * Splits redeem failures between a banner and the code-field error. Server, rate-limit, gone and
 * already-bound errors get a banner, while not-found, format, timeout and fingerprint errors get
 * field text. Each visit's generic fallback answers none or an empty string for the kinds it does
 * not word.
 */
#include "features/access/logic/redeem_texts.h"

#include "features/access/logic/overloaded.h"

namespace qor::sheets {
namespace {

// A rate-limited answer without a usable retry-after still needs a number to show.
constexpr int kDefaultRetryAfterSeconds = 60;

}  // namespace

std::optional<RedeemBanner> redeemBanner(const redeem::RedeemError& error) {
  using namespace redeem;
  // Each lambda returns std::optional explicitly so all branches of the visit share one return
  // type, which std::visit requires.
  return std::visit(
      Overloaded{
          [](const RedeemServerError&) -> std::optional<RedeemBanner> {
            return RedeemBanner{QStringLiteral("Сервис временно недоступен. Попробуйте позже."), false};
          },
          [](const RedeemRateLimitedError& e) -> std::optional<RedeemBanner> {
            // With retryAfterSeconds absent this reads 60 sec.
            return RedeemBanner{QStringLiteral("Слишком много попыток. Попробуйте через %1 сек.")
                                    .arg(e.retryAfterSeconds.value_or(kDefaultRetryAfterSeconds)),
                                false};
          },
          [](const RedeemGoneError& e) -> std::optional<RedeemBanner> {
            // Any reason other than revoked is worded as expiry.
            return RedeemBanner{e.reason == RedeemGoneReason::revoked
                                    ? QStringLiteral("Этот ключ был отозван. Купите новый, чтобы продолжить.")
                                    : QStringLiteral("Этот ключ истёк. Купите новый, чтобы продолжить."),
                                true};
          },
          [](const RedeemAlreadyBoundError&) -> std::optional<RedeemBanner> {
            // Like the gone case, this banner sets offersPurchase; the server and rate-limit
            // banners do not.
            return RedeemBanner{QStringLiteral("Этот ключ уже активирован на другом устройстве. Купите новый."), true};
          },
          [](const auto&) -> std::optional<RedeemBanner> { return std::nullopt; },
      },
      error);
}

std::optional<RedeemBanner> redeemBanner(const redeem::RedeemPhase& phase) {
  // Delegates to the error overload, so a failure whose kind has no banner also yields none.
  if (const auto* failure = std::get_if<redeem::RedeemFailure>(&phase)) return redeemBanner(failure->error);
  return std::nullopt;
}

QString codeFieldError(const redeem::RedeemError& error) {
  using namespace redeem;
  return std::visit(
      Overloaded{
          [](const RedeemNotFoundError&) {
            // Not-found and format both show the QOR-XXXX-XXXX-XXXX pattern; only not-found says
            // the key was not recognised.
            return QStringLiteral("Ключ не распознан. Проверьте формат QOR-XXXX-XXXX-XXXX.");
          },
          [](const RedeemFormatError&) { return QStringLiteral("Формат QOR-XXXX-XXXX-XXXX."); },
          [](const RedeemTimeoutError&) { return QStringLiteral("Соединение медленное. Попробуйте ещё раз."); },
          [](const RedeemFingerprintError&) {
            return QStringLiteral("Не удалось распознать устройство. Перезапустите приложение и попробуйте снова.");
          },
          [](const auto&) { return QString(); },
      },
      error);
}

// Every other phase, RedeemFailure included, returns false.
bool isRedeemBusy(const redeem::RedeemPhase& phase) {
  return std::holds_alternative<redeem::RedeemLoading>(phase) ||
         std::holds_alternative<redeem::RedeemEnrolling>(phase) ||
         std::holds_alternative<redeem::RedeemActivating>(phase);
}

}  // namespace qor::sheets
