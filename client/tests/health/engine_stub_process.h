// The engine stand-in serving the statistics of one endpoint, for tests that read them.
// No tun interface is asked for, so nothing outside the test's process tree changes.
#pragma once

#include <nlohmann/json.hpp>

#include <QtCore/QFile>
#include <QtCore/QTemporaryDir>

#include <optional>

#include "child_process.h"
#include "core/vpn/clash_endpoint.h"

namespace qor::health::test {

// Writes the engine's configuration into `dir` and starts the stand-in on it.
inline std::optional<process::ChildProcess> startEngineStub(const QTemporaryDir& dir,
                                                            const vpn::ClashApiEndpoint& endpoint) {
  using nlohmann::json;
  const QString config = dir.filePath(QStringLiteral("config.json"));
  QFile file(config);
  if (!file.open(QIODevice::WriteOnly)) return std::nullopt;
  const json profile = {{"inbounds", json::array({{{"type", "tun"}, {"tag", "tun-in"}}})},
                        {"experimental", {{"clash_api", endpoint.toExperimental()}}}};
  file.write(QByteArray::fromStdString(profile.dump()));
  file.close();
  auto child = process::ChildProcess::spawn(QOR_ENGINE_STUB_EXE, {"run", "-c", config.toStdString()});
  if (!child.ok()) return std::nullopt;
  return std::move(child).value();
}

}  // namespace qor::health::test
