#include <exception>

#include "ipc/methods.h"
#include "service/version.h"

namespace qor::agent::ipc {

namespace {

asio::awaitable<MethodOutcome> ping(const Json&, AgentHandles&) {
  co_return MethodOutcome::ok("pong");
}

asio::awaitable<MethodOutcome> version(const Json&, AgentHandles&) {
  co_return MethodOutcome::ok(Json{{"agent", kAgentVersion}});
}

asio::awaitable<MethodOutcome> state(const Json&, AgentHandles& handles) {
  // The snapshot is taken and the state lock released before the kill-switch's own lock
  // is taken: the dispatcher never holds two of these locks at once.
  const AgentState snapshot = handles.state->snapshot();
  Json view;
  try {
    view = state_view(snapshot, MonoClock::now());
  } catch (const std::exception& e) {
    co_return MethodOutcome::fail(std::string("serialize state: ") + e.what());
  }
  view["kill_switch_engaged"] = handles.kill_switch->is_engaged();
  co_return MethodOutcome::ok(std::move(view));
}

}  // namespace

void register_core_methods(Dispatcher& dispatcher) {
  dispatcher.add("ping", ping);
  dispatcher.add("version", version);
  dispatcher.add("state", state);
}

}  // namespace qor::agent::ipc
