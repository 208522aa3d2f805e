// One request over QNetworkAccessManager with the three time-outs it lacks, and the
// failure classified into the kinds the rest of the client understands.
#pragma once

#include <QtNetwork/QNetworkAccessManager>

#include <chrono>
#include <optional>

#include "core/api/http_types.h"

namespace qor::api {

struct Timeouts {
  // Until the connection is up and the request is on its way.
  std::optional<std::chrono::milliseconds> connect;
  // While a request body is being written.
  std::optional<std::chrono::milliseconds> send;
  // Between the request being sent and each piece of the answer.
  std::optional<std::chrono::milliseconds> receive;
};

// `request.url` must be set.
async::Task<HttpResult> exchange(QNetworkAccessManager& network, HttpRequest request, Timeouts timeouts);

// Body decoding shared with tests: none when empty, JSON when it parses, else text.
HttpBody decodeBody(const QByteArray& raw);

}  // namespace qor::api
