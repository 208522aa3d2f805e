/*
 * Serves the latest release manifest per platform and opens server-sent event streams, with test
 * controls. handle answers a "latest" request from latest_, or creates a ReleaseListener, keeps a
 * weak_ptr to it and returns it as the reply's stream, which the caller then awaits through
 * next(). Publishing through control stores the manifest in latest_ and calls push. push queues an
 * event on each live listener of that platform and cancels its timer so the waiting next() wakes.
 * The reply owns each listener; the feed only holds weak_ptrs, pruned when counted or dropped.
 */
#include "update_routes.h"

#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/use_awaitable.hpp>

#include <deque>

namespace qor::devservice {
using nlohmann::json;

namespace {

constexpr std::string_view kPrefix = "/client/updates/";
// Used when a release names no platform and for the listener counts; knownPlatform must accept the
// same names.
const char* const kPlatforms[] = {"linux", "windows"};

bool knownPlatform(std::string_view platform) { return platform == "linux" || platform == "windows"; }

// "/client/updates/{platform}/{leaf}" split; empty parts when the path is not of that form.
std::pair<std::string, std::string> platformAndLeaf(std::string_view path) {
  if (path.rfind(kPrefix, 0) != 0) return {};
  std::string_view rest = path.substr(kPrefix.size());
  const auto slash = rest.find('/');
  if (slash == std::string_view::npos) return {};
  return {std::string(rest.substr(0, slash)), std::string(rest.substr(slash + 1))};
}

// dump() writes the manifest on one line, so a single data line and the blank line that ends the
// event are enough.
std::string eventFrame(const json& manifest) { return "data: " + manifest.dump() + "\n\n"; }

}  // namespace

// One open release stream: the events queued for it, and a timer that both wakes it
// for a new event and times the heartbeat.
class ReleaseListener : public ResponseStream {
 public:
  ReleaseListener(asio::any_io_executor executor, std::string platform, std::chrono::milliseconds heartbeat)
      : platform_(std::move(platform)), heartbeat_(heartbeat), wake_(std::move(executor)) {}

  const std::string& platform() const { return platform_; }

  // Queues the frame, then cancels the timer to wake a pending next(). If no wait is pending, the
  // queued frame is found on the next call anyway.
  void send(std::string frame) {
    queue_.push_back(std::move(frame));
    wake_.cancel();
  }
  // Queued frames are still delivered before next() returns nullopt, because the queue is checked
  // first.
  void close() {
    closed_ = true;
    wake_.cancel();
  }

  // Each pass returns a queued frame first, then nullopt once closed; otherwise it waits one
  // heartbeat period. A timer that expires without error yields a heartbeat event with the current
  // Unix seconds, so with 15000 ms and nothing queued, one heartbeat goes out every 15 s.
  asio::awaitable<std::optional<std::string>> next() override {
    for (;;) {
      if (!queue_.empty()) {
        std::string frame = std::move(queue_.front());
        queue_.pop_front();
        co_return frame;
      }
      if (closed_) co_return std::nullopt;
      wake_.expires_after(heartbeat_);
      std::error_code ec;
      co_await wake_.async_wait(asio::redirect_error(asio::use_awaitable, ec));
      if (!ec) {
        const auto now = std::chrono::system_clock::now().time_since_epoch();
        co_return "event: heartbeat\ndata: {\"ts\":" +
            std::to_string(std::chrono::duration_cast<std::chrono::seconds>(now).count()) + "}\n\n";
      }
      // Cancelled: an event was queued or the stream was closed; look again.
    }
  }

 private:
  std::string platform_;
  std::chrono::milliseconds heartbeat_;
  asio::steady_timer wake_;
  std::deque<std::string> queue_;
  bool closed_ = false;
};

// Any path under the prefix is claimed, so malformed ones reach handle and get its 404.
bool ReleaseFeed::handles(const HttpRequest& request) {
  return request.path.rfind(kPrefix, 0) == 0;
}

StreamingReply ReleaseFeed::handle(const HttpRequest& request) {
  const auto [platform, leaf] = platformAndLeaf(request.path);
  StreamingReply reply;
  // The path is checked before the method, so a POST to an unknown address gets 404 rather than
  // 405.
  if (!knownPlatform(platform) || (leaf != "latest" && leaf != "stream")) {
    reply.response = HttpResponse::json(404, json{{"error", "not_found"}}.dump());
    return reply;
  }
  if (request.method != "GET") {
    reply.response = HttpResponse::json(405, json{{"error", "method_not_allowed"}}.dump());
    return reply;
  }
  // Answers 404 no_release until a manifest is published, and again after a DELETE.
  if (leaf == "latest") {
    const auto it = latest_.find(platform);
    reply.response = it == latest_.end() ? HttpResponse::json(404, json{{"error", "no_release"}}.dump())
                                         : HttpResponse::json(200, it->second.dump());
    return reply;
  }
  // The listener copies the heartbeat current at opening, so later changes leave open streams
  // alone.
  auto listener = std::make_shared<ReleaseListener>(executor_, platform, heartbeat_);
  listeners_.push_back(listener);
  reply.response.status = 200;
  reply.response.headers = {{"Content-Type", "text/event-stream"}, {"Cache-Control", "no-cache"}};
  reply.stream = std::move(listener);
  return reply;
}

// Counts only live listeners of the platform; expired entries are skipped here but stay in the
// list.
int ReleaseFeed::push(const std::string& platform, const json& manifest) {
  int delivered = 0;
  for (const auto& weak : listeners_) {
    if (auto listener = weak.lock(); listener && listener->platform() == platform) {
      listener->send(eventFrame(manifest));
      ++delivered;
    }
  }
  return delivered;
}

// Prunes expired entries first, then counts the live ones for the platform.
int ReleaseFeed::listeners(const std::string& platform) {
  listeners_.remove_if([](const auto& weak) { return weak.expired(); });
  int n = 0;
  for (const auto& weak : listeners_) {
    if (auto listener = weak.lock(); listener && listener->platform() == platform) ++n;
  }
  return n;
}

HttpResponse ReleaseFeed::control(std::string_view what, const std::string& method, const json& body) {
  auto answer = [](int status, const json& out) { return HttpResponse::json(status, out.dump()); };
  if (what == "/release" && method == "POST") {
    // Publishes to the latest address and to the open streams at once: {"manifest": {...},
    // "platform": "linux"|"windows"}; without a platform, for both.
    auto manifest = body.find("manifest");
    if (manifest == body.end() || !manifest->is_object()) {
      return answer(400, {{"error", "manifest must be a JSON object"}});
    }
    std::vector<std::string> platforms;
    if (auto p = body.find("platform"); p != body.end()) {
      if (!p->is_string() || !knownPlatform(p->get<std::string>())) {
        return answer(400, {{"error", "platform must be linux or windows"}});
      }
      platforms.push_back(p->get<std::string>());
    } else {
      // With no platform, the same manifest goes to both; with 2 linux listeners and 1 windows
      // listener, delivered is 3.
      platforms.assign(std::begin(kPlatforms), std::end(kPlatforms));
    }
    int delivered = 0;
    for (const std::string& platform : platforms) {
      // Stored before pushing, so a later "latest" request returns the manifest just sent to the
      // streams.
      latest_[platform] = *manifest;
      delivered += push(platform, *manifest);
    }
    return answer(200, {{"delivered", delivered}});
  }
  // Clears the stored manifests only; open streams stay open.
  if (what == "/release" && method == "DELETE") {
    latest_.clear();
    return answer(200, {{"ok", true}});
  }
  if (what == "/stream" && method == "POST") {
    // Applies to streams opened from now on.
    auto ms = body.find("heartbeat_ms");
    // Zero, negative numbers, non-integers and strings such as "1000" are refused with 400.
    if (ms == body.end() || !ms->is_number_integer() || ms->get<long long>() <= 0) {
      return answer(400, {{"error", "heartbeat_ms must be a positive integer"}});
    }
    heartbeat_ = std::chrono::milliseconds(ms->get<long long>());
    return answer(200, {{"heartbeat_ms", heartbeat_.count()}});
  }
  if (what == "/drop-streams" && method == "POST") {
    // The server ends every open stream, as a restarting API server would.
    int dropped = 0;
    // Each live listener ends after its queued frames, and the list is cleared, so later pushes
    // reach only streams opened afterwards.
    for (const auto& weak : listeners_) {
      if (auto listener = weak.lock()) {
        listener->close();
        ++dropped;
      }
    }
    listeners_.clear();
    return answer(200, {{"dropped", dropped}});
  }
  if (what == "/listeners" && method == "GET") {
    json out = json::object();
    for (const char* platform : kPlatforms) out[platform] = listeners(platform);
    return answer(200, out);
  }
  // Any other path and method pair is answered with 404.
  return answer(404, {{"error", "no such control"}});
}

}  // namespace qor::devservice
