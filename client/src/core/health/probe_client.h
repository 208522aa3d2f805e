// A fresh HTTP client for one series of timed requests. The probes make a new one per
// target (and per site) and close it forcefully afterwards, so no pooled connection of
// an earlier measurement carries over into the next one.
#pragma once

#include <QtCore/QUrl>
#include <QtNetwork/QNetworkAccessManager>

#include <chrono>
#include <memory>
#include <optional>

#include "core/async/task.h"

namespace qor::health {

class ProbeClient {
 public:
  // `stepTimeout` bounds each step of a request: connecting and opening it, sending it,
  // and each wait for the next piece of the answer.
  explicit ProbeClient(std::chrono::milliseconds stepTimeout);
  ~ProbeClient();
  ProbeClient(const ProbeClient&) = delete;
  ProbeClient& operator=(const ProbeClient&) = delete;

  // GET with redirects off and "accept-encoding: identity", the whole body read and
  // dropped. The elapsed whole milliseconds for any complete answer, whatever its
  // status; nothing for a failure or a time-out.
  async::Task<std::optional<int>> timedGet(QUrl url);

 private:
  std::unique_ptr<QNetworkAccessManager> network_;
  std::chrono::milliseconds stepTimeout_;
};

}  // namespace qor::health
