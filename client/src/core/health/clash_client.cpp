/*
 * Sends one authenticated GET to the engine's local statistics endpoint and reduces the JSON
 * answer to two byte totals. A transport failure, a body that is not a JSON object, a missing or
 * non-numeric total, or any exception each give nullopt, so callers only need to check whether a
 * value is present.
 */
#include "core/health/clash_client.h"

#include <QtCore/QJsonObject>

#include <variant>

#include "core/api/http_exchange.h"

namespace qor::health {

ClashClient::ClashClient() : network_(std::make_unique<QNetworkAccessManager>()) {}

ClashClient::~ClashClient() = default;

async::Task<std::optional<ClashConnections>> ClashClient::fetchConnections(vpn::ClashApiEndpoint endpoint) {
  try {
    api::HttpRequest request;
    request.url = QUrl(QString::fromStdString(endpoint.baseUrl() + "/connections"));
    request.headers.append({QByteArrayLiteral("Authorization"),
                            QByteArrayLiteral("Bearer ") + QByteArray::fromStdString(endpoint.secret)});
    const api::Timeouts timeouts{kTimeout, std::nullopt, kTimeout};
    api::HttpResult result = co_await api::exchange(*network_, std::move(request), timeouts);
    const auto* response = std::get_if<api::HttpResponse>(&result);
    // A failed exchange yields no HttpResponse, which means no totals.
    if (response == nullptr) co_return std::nullopt;
    const auto* body = std::get_if<QJsonValue>(&response->body);
    if (body == nullptr || !body->isObject()) co_return std::nullopt;
    const QJsonObject object = body->toObject();
    const QJsonValue down = object.value(QLatin1String("downloadTotal"));
    const QJsonValue up = object.value(QLatin1String("uploadTotal"));
    // JSON numbers arrive as doubles, so both fields must be numeric before they are cast to
    // qint64.
    if (!down.isDouble() || !up.isDouble()) co_return std::nullopt;
    co_return ClashConnections{static_cast<qint64>(down.toDouble()), static_cast<qint64>(up.toDouble())};
  } catch (...) {
    co_return std::nullopt;
  }
}

}  // namespace qor::health
