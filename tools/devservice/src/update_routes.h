// Releases as the stand-in announces them: the latest manifest per platform, and the
// release stream (server-sent events) that pushes each published manifest to every
// listener at once and sends a heartbeat event while nothing happens. Tests publish a
// release, change the heartbeat period and drop open streams through "/_control/updates/".
#pragma once

#include <asio/any_io_executor.hpp>

#include <chrono>
#include <list>
#include <map>
#include <memory>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "http_message.h"
#include "response_stream.h"

namespace qor::devservice {

class ReleaseListener;

class ReleaseFeed {
 public:
  explicit ReleaseFeed(asio::any_io_executor executor) : executor_(std::move(executor)) {}

  // Whether the path is one of "/client/updates/{platform}/latest|stream".
  static bool handles(const HttpRequest& request);
  // The answer to such a request; a stream answer when it opens the release stream.
  StreamingReply handle(const HttpRequest& request);
  // A control request below "/_control/updates"; `what` is the rest of the path.
  HttpResponse control(std::string_view what, const std::string& method, const nlohmann::json& body);

 private:
  // Sends the manifest to the open streams of the platform; how many got it.
  int push(const std::string& platform, const nlohmann::json& manifest);
  int listeners(const std::string& platform);

  asio::any_io_executor executor_;
  std::map<std::string, nlohmann::json> latest_;  // by platform
  std::list<std::weak_ptr<ReleaseListener>> listeners_;
  std::chrono::milliseconds heartbeat_{15000};
};

}  // namespace qor::devservice
