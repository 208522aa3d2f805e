// The traffic totals of the running engine, read from its local statistics endpoint.
// The home screen polls this while connected and turns two totals into rates. Never
// fails: no answer, a refused secret or an answer of another shape give nothing.
#pragma once

#include <QtNetwork/QNetworkAccessManager>

#include <chrono>
#include <memory>
#include <optional>

#include "core/async/task.h"
#include "core/vpn/clash_endpoint.h"

namespace qor::health {

struct ClashConnections {
  qint64 downloadTotal = 0;  // bytes since the engine started
  qint64 uploadTotal = 0;

  friend bool operator==(const ClashConnections&, const ClashConnections&) = default;
};

class ClashClient {
 public:
  static constexpr std::chrono::milliseconds kTimeout{2000};

  ClashClient();
  ~ClashClient();
  ClashClient(const ClashClient&) = delete;
  ClashClient& operator=(const ClashClient&) = delete;

  // GET {endpoint}/connections with the endpoint's secret as bearer token.
  async::Task<std::optional<ClashConnections>> fetchConnections(vpn::ClashApiEndpoint endpoint);

 private:
  // One client for every poll: the endpoint is on loopback, a kept connection is cheap.
  std::unique_ptr<QNetworkAccessManager> network_;
};

}  // namespace qor::health
