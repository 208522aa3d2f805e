/*
 * Turns a redeem failure into its printable forms (the type name, a one-word reason, the on-screen
 * sentence) and turns an HTTP failure into one of the eight error types. Each printer is a local
 * visitor struct with one overload per alternative of RedeemError, so an alternative added to the
 * variant without an overload here stops std::visit from compiling. mapRedeemError looks at the
 * transport failure kind first, then the status, then the body's "error" field.
 * isDeviceRouteMissing reads that same body field to tell a bare router 404 from a key-not-found
 * 404.
 */
#include "core/redeem/redeem_error.h"

namespace qor::redeem {

QString redeemErrorKind(const RedeemError& error) {
  struct Name {
    QString operator()(const RedeemTimeoutError&) const { return QStringLiteral("RedeemTimeoutError"); }
    QString operator()(const RedeemFormatError&) const { return QStringLiteral("RedeemFormatError"); }
    QString operator()(const RedeemNotFoundError&) const { return QStringLiteral("RedeemNotFoundError"); }
    QString operator()(const RedeemAlreadyBoundError&) const { return QStringLiteral("RedeemAlreadyBoundError"); }
    QString operator()(const RedeemGoneError&) const { return QStringLiteral("RedeemGoneError"); }
    QString operator()(const RedeemRateLimitedError&) const { return QStringLiteral("RedeemRateLimitedError"); }
    QString operator()(const RedeemServerError&) const { return QStringLiteral("RedeemServerError"); }
    QString operator()(const RedeemFingerprintError&) const { return QStringLiteral("RedeemFingerprintError"); }
  };
  return std::visit(Name{}, error);
}

QString redeemErrorReason(const RedeemError& error) {
  struct Reason {
    QString operator()(const RedeemTimeoutError&) const { return QStringLiteral("timeout"); }
    QString operator()(const RedeemFormatError&) const { return QStringLiteral("format"); }
    QString operator()(const RedeemNotFoundError&) const { return QStringLiteral("not_found"); }
    QString operator()(const RedeemAlreadyBoundError&) const { return QStringLiteral("already_bound"); }
    QString operator()(const RedeemGoneError& gone) const {
      // Only `revoked` gives "revoked"; any other reason gives "expired".
      return gone.reason == RedeemGoneReason::revoked ? QStringLiteral("revoked") : QStringLiteral("expired");
    }
    QString operator()(const RedeemRateLimitedError&) const { return QStringLiteral("rate_limited"); }
    QString operator()(const RedeemServerError&) const { return QStringLiteral("server"); }
    QString operator()(const RedeemFingerprintError&) const { return QStringLiteral("fingerprint"); }
  };
  return std::visit(Reason{}, error);
}

QString redeemErrorSentence(const RedeemError& error) {
  struct Sentence {
    QString operator()(const RedeemTimeoutError&) const {
      return QStringLiteral("Соединение медленное. Попробуйте ещё раз.");
    }
    QString operator()(const RedeemFormatError&) const { return QStringLiteral("Формат QOR-XXXX-XXXX-XXXX."); }
    QString operator()(const RedeemNotFoundError&) const {
      return QStringLiteral("Ключ не распознан. Проверьте формат QOR-XXXX-XXXX-XXXX.");
    }
    QString operator()(const RedeemAlreadyBoundError&) const {
      return QStringLiteral("Этот ключ уже активирован на другом устройстве. Купите новый.");
    }
    QString operator()(const RedeemGoneError& gone) const {
      return gone.reason == RedeemGoneReason::revoked
                 ? QStringLiteral("Этот ключ был отозван. Купите новый, чтобы продолжить.")
                 : QStringLiteral("Этот ключ истёк. Купите новый, чтобы продолжить.");
    }
    QString operator()(const RedeemRateLimitedError& limited) const {
      // An absent retry-after shows 60 seconds; a header of "30" shows 30.
      return QStringLiteral("Слишком много попыток. Попробуйте через %1 сек.")
          .arg(limited.retryAfterSeconds.value_or(60));
    }
    QString operator()(const RedeemServerError&) const {
      return QStringLiteral("Сервис временно недоступен. Попробуйте позже.");
    }
    QString operator()(const RedeemFingerprintError&) const {
      return QStringLiteral("Не удалось распознать устройство. Перезапустите приложение и попробуйте снова.");
    }
  };
  return std::visit(Sentence{}, error);
}

RedeemError mapRedeemError(const api::HttpError& error) {
  using api::HttpFailureKind;
  // These failure kinds return a timeout before the response is looked at, even when one is
  // attached.
  switch (error.kind) {
    case HttpFailureKind::connectionTimeout:
    case HttpFailureKind::sendTimeout:
    case HttpFailureKind::receiveTimeout:
    case HttpFailureKind::connectionError:
      return RedeemTimeoutError{};
    default:
      break;
  }
  // Any other failure kind without a response, such as a cancelled or unknown one, falls to a
  // server error.
  if (!error.response) return RedeemServerError{};
  const api::HttpResponse& response = *error.response;
  switch (response.status) {
    case 400:
    case 422: return RedeemFormatError{};
    case 404: return RedeemNotFoundError{};
    case 409: return RedeemAlreadyBoundError{};
    case 410: {
      // A missing "reason" or any text but "revoked" counts as expired.
      const bool revoked = api::bodyText(response.body, "reason") == QStringLiteral("revoked");
      return RedeemGoneError{revoked ? RedeemGoneReason::revoked : RedeemGoneReason::expired};
    }
    case 429: {
      bool ok = false;
      // " 30 " is trimmed and parsed to 30; an HTTP-date or an empty header fails toInt, so the
      // seconds stay empty and the sentence falls back to 60.
      const int seconds = QString::fromLatin1(response.header("retry-after")).trimmed().toInt(&ok);
      return RedeemRateLimitedError{ok ? std::optional<int>(seconds) : std::nullopt};
    }
    default: break;
  }
  // Statuses not handled above come here: a 500 with body {"error":"not_found"} becomes
  // RedeemNotFoundError, a 403 without such a code becomes RedeemServerError.
  const auto code = api::bodyText(response.body, "error");
  if (code == QStringLiteral("not_found")) return RedeemNotFoundError{};
  if (code == QStringLiteral("already_bound")) return RedeemAlreadyBoundError{};
  return RedeemServerError{};
}

// Must be asked before mapRedeemError, which turns every 404 into RedeemNotFoundError. A 404 with
// an empty body counts as a missing route; a 404 with "error":"not_found" is a real unknown key.
bool isDeviceRouteMissing(const api::HttpError& error) {
  return error.response && error.response->status == 404 &&
         api::bodyText(error.response->body, "error") != QStringLiteral("not_found");
}

}  // namespace qor::redeem
