// connect, disconnect and logs: the agent state around the engine supervisor.
//
// The state lock is taken twice around every start and stop and never held while the
// engine starts or stops, so `state` stays answerable meanwhile; the supervisor runs on
// its own thread and never holds anything when it reports back into the state.
#include <asio/use_awaitable.hpp>

#include "ipc/engine_exit.h"
#include "ipc/methods.h"
#include "service/log.h"

namespace qor::agent::ipc {
namespace {

constexpr log::Logger kLog{"qor_agent::ipc"};
constexpr std::size_t kDefaultTail = 200;

bool active(const AgentState& s) {
  return std::holds_alternative<Connecting>(s) || std::holds_alternative<Connected>(s);
}

asio::awaitable<MethodOutcome> connect(const Json& params, AgentHandles& handles) {
  auto profile = params.is_object() ? params.find("profile") : params.end();
  if (!params.is_object() || profile == params.end()) {
    co_return MethodOutcome::fail("missing params.profile");
  }
  const bool accepted = handles.state->modify([](AgentState& s) {
    if (active(s)) return false;
    s = Connecting{"", MonoClock::now()};
    return true;
  });
  if (!accepted) co_return MethodOutcome::fail("already connected/connecting — call disconnect first");

  auto started = co_await handles.supervisor->async_start(*profile, asio::use_awaitable);
  // A disconnect that arrived during the start wins, whatever the start's outcome: only
  // a state still Connecting is this start's to settle.
  if (!started) {
    const std::string chain = started.error().to_string();
    kLog.warn("connect failed: {}", chain);
    handles.state->modify([&](AgentState& s) {
      if (std::holds_alternative<Connecting>(s)) s = Failed{chain, MonoClock::now()};
    });
    co_return MethodOutcome::fail(chain);
  }
  const std::string& hash = *started;
  auto other = handles.state->modify([&](AgentState& s) -> std::optional<std::string> {
    if (!std::holds_alternative<Connecting>(s)) return debug_form(s);
    s = Connected{hash, MonoClock::now()};
    return std::nullopt;
  });
  if (other) {
    kLog.warn("/connect: sing-box started but state is already {}", *other);
  } else {
    kLog.info("connect ok, profile_hash={}", hash);
  }
  co_return MethodOutcome::ok(Json{{"profile_hash", hash}});
}

asio::awaitable<MethodOutcome> disconnect(const Json&, AgentHandles& handles) {
  const bool was_idle = handles.state->modify([](AgentState& s) {
    if (std::holds_alternative<Idle>(s)) return true;
    s = Disconnecting{};
    return false;
  });
  if (was_idle) co_return MethodOutcome::ok(Json{{"noop", true}});
  co_await handles.supervisor->async_stop(asio::use_awaitable);
  // A connect accepted while this stop ran owns the state now (its start runs after
  // this stop); overwriting it with Idle would leave its engine running untracked.
  handles.state->modify([](AgentState& s) {
    if (std::holds_alternative<Disconnecting>(s)) s = Idle{};
  });
  co_return MethodOutcome::ok(Json{{"ok", true}});
}

// `tail` counts only as a non-negative integer; anything else asks for the default.
std::size_t requested_tail(const Json& params) {
  if (!params.is_object()) return kDefaultTail;
  auto tail = params.find("tail");
  if (tail == params.end() || !tail->is_number_unsigned()) return kDefaultTail;
  return static_cast<std::size_t>(tail->get<std::uint64_t>());
}

asio::awaitable<MethodOutcome> logs(const Json& params, AgentHandles& handles) {
  Json lines = Json::array();
  for (auto& line : handles.supervisor->tail(requested_tail(params))) lines.push_back(std::move(line));
  co_return MethodOutcome::ok(Json{{"lines", std::move(lines)}});
}

}  // namespace

sandbox::ExitObserver make_engine_exit_observer(std::shared_ptr<SharedAgentState> state) {
  return [state = std::move(state)](const std::string& message) {
    return state->modify([&](AgentState& s) -> std::optional<std::string> {
      if (!active(s)) return debug_form(s);
      s = Failed{message, MonoClock::now()};
      return std::nullopt;
    });
  };
}

void register_engine_methods(Dispatcher& dispatcher) {
  dispatcher.add("connect", connect);
  dispatcher.add("disconnect", disconnect);
  dispatcher.add("logs", logs);
}

}  // namespace qor::agent::ipc
