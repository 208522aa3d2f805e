// The transport switch of the device plane: asks the server to move this session to a
// gateway that serves the chosen transport.
#include <QtCore/QJsonObject>

#include "core/api/me_api.h"

namespace qor::api {

async::Task<MeResult<SwitchTransportResult>> MeApi::switchTransport(QString transport) {
  HttpRequest request;
  request.method = "POST";
  request.path = QStringLiteral("/me/session/switch-transport");
  request.body = QJsonObject{{QStringLiteral("transport"), transport}};
  auto object = co_await fetchObject(std::move(request));
  if (auto* failure = std::get_if<MeApiError>(&object)) co_return *failure;
  if (auto* failure = std::get_if<Error>(&object)) co_return std::move(*failure).context("/me/session/switch-transport");
  const QJsonObject& json = std::get<QJsonObject>(object);
  SwitchTransportResult result;
  const QJsonValue changed = json.value(QStringLiteral("changed"));
  result.changed = changed.isBool() && changed.toBool();
  const QJsonObject gateway = json.value(QStringLiteral("gateway")).toObject();
  result.gatewayName = gateway.value(QStringLiteral("name")).toString();
  result.gatewayRole = gateway.value(QStringLiteral("role")).toString();
  co_return result;
}

}  // namespace qor::api
