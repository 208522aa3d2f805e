/*
 * Calls the service's /me endpoints through the client's HTTP stack and turns each answer into a
 * `MeResult`. HTTP failures become mapped API errors and an empty body becomes `MeServerError`. A
 * non-object body or a parse failure becomes a plain `Error`; otherwise the parsed value is
 * returned. Every method that reads an answer goes through `fetchObject` for the transport and the
 * object check, then parses the object and uses `passFailure` to carry a failure over to its own
 * result type. `logout` and `deleteAccount` ignore the body and report only whether the exchange
 * succeeded.
 */
#include "core/api/me_api.h"

namespace qor::api {
namespace {

// Builds a GET request; the POST and DELETE methods change `method` afterwards.
HttpRequest getRequest(const QString& path) {
  HttpRequest request;
  request.path = path;
  return request;
}

// Carries a failure of one MeResult over into another of a different value type.
template <class T, class U>
MeResult<T> passFailure(MeResult<U>&& from) {
  // Callers pass only a result that holds no value: an API error is moved over as is, and anything
  // else is taken to be an `Error`.
  if (auto* api = std::get_if<MeApiError>(&from)) return std::move(*api);
  return std::get<Error>(std::move(from));
}

template <class T>
MeResult<T> fromParsed(Result<T>&& parsed, const char* what) {
  // The endpoint path is attached to the parse error through `Error::context`.
  if (!parsed) return std::move(parsed).error().context(what);
  return std::move(*parsed);
}

}  // namespace

async::Task<MeResult<QJsonObject>> MeApi::fetchObject(HttpRequest request) {
  // The path is copied before the request is moved into `send`, so it can still name the endpoint
  // in the error text.
  const QString path = request.path;
  HttpResult result = co_await client_->http().send(std::move(request));
  if (auto* failure = std::get_if<HttpError>(&result)) co_return mapMeApiError(*failure);
  const HttpResponse& response = std::get<HttpResponse>(result);
  // An empty body where an object is expected, such as a 204, is reported as a server error rather
  // than as a parse error.
  if (std::holds_alternative<std::monostate>(response.body)) co_return MeServerError{};
  const auto* json = std::get_if<QJsonValue>(&response.body);
  if (json == nullptr || !json->isObject()) {
    co_return Error("the answer of " + path.toStdString() + " is not a JSON object");
  }
  co_return json->toObject();
}

// A success is reported whatever the body holds; non-2xx answers already arrive here as
// `HttpError`.
async::Task<MeResult<std::monostate>> MeApi::sendIgnoringAnswer(HttpRequest request) {
  HttpResult result = co_await client_->http().send(std::move(request));
  if (auto* failure = std::get_if<HttpError>(&result)) co_return mapMeApiError(*failure);
  co_return std::monostate{};
}

async::Task<MeResult<QJsonObject>> MeApi::getProfile() {
  co_return co_await fetchObject(getRequest(QStringLiteral("/me/profile")));
}

async::Task<MeResult<ProfileReady>> MeApi::getProfileReady(std::optional<QString> since,
                                                           std::optional<int> waitSeconds) {
  HttpRequest request = getRequest(QStringLiteral("/me/profile/ready"));
  if (since) request.query.addQueryItem(QStringLiteral("since"), *since);
  // `wait` is sent only when positive, and the receive time-out becomes the wait plus 15 s so the
  // server can hold the request that long; for example, wait 30 gives a 45 s receive time-out.
  if (waitSeconds && *waitSeconds > 0) {
    request.query.addQueryItem(QStringLiteral("wait"), QString::number(*waitSeconds));
    request.receiveTimeout = std::chrono::seconds(*waitSeconds + 15);
  }
  auto object = co_await fetchObject(std::move(request));
  if (auto* json = std::get_if<QJsonObject>(&object)) co_return fromParsed(parseProfileReady(*json), "/me/profile/ready");
  co_return passFailure<ProfileReady>(std::move(object));
}

async::Task<MeResult<QList<MeKey>>> MeApi::getKeys() {
  auto object = co_await fetchObject(getRequest(QStringLiteral("/me/keys")));
  if (auto* json = std::get_if<QJsonObject>(&object)) co_return fromParsed(parseMeKeys(*json), "/me/keys");
  co_return passFailure<QList<MeKey>>(std::move(object));
}

async::Task<MeResult<MeAccessKey>> MeApi::getAccessKey() {
  auto object = co_await fetchObject(getRequest(QStringLiteral("/me/access-key")));
  if (auto* json = std::get_if<QJsonObject>(&object)) {
    // This endpoint wraps the key in an "access_key" member, and a missing one fails without the
    // endpoint context that `fromParsed` adds.
    const QJsonValue key = json->value(QLatin1String("access_key"));
    if (!key.isObject()) co_return Error("/me/access-key: \"access_key\" is not an object");
    co_return fromParsed(parseMeAccessKey(key.toObject()), "/me/access-key");
  }
  co_return passFailure<MeAccessKey>(std::move(object));
}

async::Task<MeResult<QList<UserSession>>> MeApi::getSessions() {
  auto object = co_await fetchObject(getRequest(QStringLiteral("/me/sessions")));
  if (auto* json = std::get_if<QJsonObject>(&object)) co_return fromParsed(parseUserSessions(*json), "/me/sessions");
  co_return passFailure<QList<UserSession>>(std::move(object));
}

async::Task<MeResult<std::monostate>> MeApi::deleteAccount() {
  HttpRequest request = getRequest(QStringLiteral("/me/account"));
  request.method = "DELETE";
  co_return co_await sendIgnoringAnswer(std::move(request));
}

async::Task<MeResult<std::monostate>> MeApi::logout() {
  HttpRequest request = getRequest(QStringLiteral("/me/logout"));
  request.method = "POST";
  co_return co_await sendIgnoringAnswer(std::move(request));
}

async::Task<MeResult<DetachAccountResult>> MeApi::detachAccount() {
  HttpRequest request = getRequest(QStringLiteral("/me/session/detach-account"));
  request.method = "POST";
  auto object = co_await fetchObject(std::move(request));
  // The parser's result is returned as is, with no endpoint context added.
  if (auto* json = std::get_if<QJsonObject>(&object)) co_return parseDetachAccountResult(*json);
  co_return passFailure<DetachAccountResult>(std::move(object));
}

async::Task<MeResult<EnrollResponse>> MeApi::enroll() {
  HttpRequest request = getRequest(QStringLiteral("/me/devices/me/enroll"));
  request.method = "POST";
  auto object = co_await fetchObject(std::move(request));
  if (auto* json = std::get_if<QJsonObject>(&object)) {
    co_return fromParsed(parseEnrollResponse(*json), "/me/devices/me/enroll");
  }
  co_return passFailure<EnrollResponse>(std::move(object));
}

async::Task<MeResult<SwitchKeyResult>> MeApi::switchKey(QString accessKeyId) {
  HttpRequest request = getRequest(QStringLiteral("/me/session/switch-key"));
  request.method = "POST";
  // The body is a JSON object holding only `access_key_id`.
  request.body = QJsonObject{{QStringLiteral("access_key_id"), accessKeyId}};
  auto object = co_await fetchObject(std::move(request));
  if (auto* json = std::get_if<QJsonObject>(&object)) {
    co_return fromParsed(parseSwitchKeyResult(*json), "/me/session/switch-key");
  }
  co_return passFailure<SwitchKeyResult>(std::move(object));
}

}  // namespace qor::api
