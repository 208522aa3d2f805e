/*
 * Turns the HTTP client's failures into the device-plane error types and names those types for
 * logs; mapMeApiError decides by failure kind first and by status second.
 */
#include "core/api/me_api_error.h"

#include <QtCore/QJsonObject>

namespace qor::api {

// Each alternative of MeApiError needs its own overload here, so adding one without a name fails
// to compile rather than printing nothing.
QString meApiErrorKind(const MeApiError& error) {
  struct Name {
    QString operator()(const MeNetworkError&) const { return QStringLiteral("MeNetworkError"); }
    QString operator()(const MeBadRequestError&) const { return QStringLiteral("MeBadRequestError"); }
    QString operator()(const MeUnauthorizedError&) const { return QStringLiteral("MeUnauthorizedError"); }
    QString operator()(const MeForbiddenError&) const { return QStringLiteral("MeForbiddenError"); }
    QString operator()(const MeGoneError&) const { return QStringLiteral("MeGoneError"); }
    QString operator()(const MeServiceUnavailableError&) const {
      return QStringLiteral("MeServiceUnavailableError");
    }
    QString operator()(const MeServerError&) const { return QStringLiteral("MeServerError"); }
  };
  return std::visit(Name{}, error);
}

MeApiError mapMeApiError(const HttpError& error) {
  // The transport kinds are checked before the response, so a time-out or connection error is
  // MeNetworkError whatever response it carries.
  switch (error.kind) {
    case HttpFailureKind::connectionTimeout:
    case HttpFailureKind::sendTimeout:
    case HttpFailureKind::receiveTimeout:
    case HttpFailureKind::connectionError:
      return MeNetworkError{};
    default:
      break;
  }
  // Any other failure kind without a response has no status to read and becomes MeServerError.
  if (!error.response) return MeServerError{};
  const HttpBody& body = error.response->body;
  switch (error.response->status) {
    case 400: return MeBadRequestError{bodyText(body, "error").value_or(QStringLiteral("invalid_request"))};
    case 401: return MeUnauthorizedError{};
    case 403: {
      auto reason = bodyText(body, "reason");
      if (!reason) reason = bodyText(body, "error");
      return MeForbiddenError{reason.value_or(QStringLiteral("forbidden"))};
    }
    case 410: return MeGoneError{bodyText(body, "reason").value_or(QStringLiteral("expired"))};
    case 503:
      return MeServiceUnavailableError{bodyText(body, "reason").value_or(QStringLiteral("service_unavailable"))};
    default: return MeServerError{};
  }
}

}  // namespace qor::api
