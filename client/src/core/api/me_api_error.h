// The failures of device-plane API calls (`MeApi`), one type each, mapped from the HTTP
// client's failure: time-outs and connection errors, then the statuses 400, 401, 403,
// 410 and 503; everything else is a server error.
#pragma once

#include <QtCore/QString>

#include <variant>

#include "core/api/http_types.h"
#include "error.h"

namespace qor::api {

struct MeNetworkError {};
struct MeBadRequestError {
  QString error;  // body "error", else "invalid_request"
};
// A 401 that the token refresh could not cure.
struct MeUnauthorizedError {};
struct MeForbiddenError {
  QString reason;  // body "reason", else body "error", else "forbidden"
};
struct MeGoneError {
  QString reason;  // body "reason", else "expired"
};
struct MeServiceUnavailableError {
  QString reason;  // body "reason", else "service_unavailable"
};
// Any other status, a failure without a response, or a 2xx with an empty body.
struct MeServerError {};

using MeApiError = std::variant<MeNetworkError, MeBadRequestError, MeUnauthorizedError, MeForbiddenError,
                                MeGoneError, MeServiceUnavailableError, MeServerError>;

// The type's name, e.g. "MeNetworkError", as log lines and diagnostics print it.
QString meApiErrorKind(const MeApiError& error);
MeApiError mapMeApiError(const HttpError& error);

// The outcome of a `MeApi` call: the value, an API failure, or another failure (an
// answer that does not have the promised shape), which callers pass on unchanged.
template <class T>
using MeResult = std::variant<T, MeApiError, Error>;

}  // namespace qor::api
