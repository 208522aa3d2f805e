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

RedeemError mapRedeemError(const api::HttpError& error) {
  using api::HttpFailureKind;
  switch (error.kind) {
    case HttpFailureKind::connectionTimeout:
    case HttpFailureKind::sendTimeout:
    case HttpFailureKind::receiveTimeout:
    case HttpFailureKind::connectionError:
      return RedeemTimeoutError{};
    default:
      break;
  }
  if (!error.response) return RedeemServerError{};
  const api::HttpResponse& response = *error.response;
  switch (response.status) {
    case 400:
    case 422: return RedeemFormatError{};
    case 404: return RedeemNotFoundError{};
    case 409: return RedeemAlreadyBoundError{};
    case 410: {
      const bool revoked = api::bodyText(response.body, "reason") == QStringLiteral("revoked");
      return RedeemGoneError{revoked ? RedeemGoneReason::revoked : RedeemGoneReason::expired};
    }
    case 429: {
      bool ok = false;
      const int seconds = QString::fromLatin1(response.header("retry-after")).trimmed().toInt(&ok);
      return RedeemRateLimitedError{ok ? std::optional<int>(seconds) : std::nullopt};
    }
    default: break;
  }
  const auto code = api::bodyText(response.body, "error");
  if (code == QStringLiteral("not_found")) return RedeemNotFoundError{};
  if (code == QStringLiteral("already_bound")) return RedeemAlreadyBoundError{};
  return RedeemServerError{};
}

bool isDeviceRouteMissing(const api::HttpError& error) {
  return error.response && error.response->status == 404 &&
         api::bodyText(error.response->body, "error") != QStringLiteral("not_found");
}

}  // namespace qor::redeem
