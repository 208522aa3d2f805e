// The agent's connection state, shared by every pipe connection and the engine monitor.
#pragma once

#include <chrono>
#include <functional>
#include <mutex>
#include <shared_mutex>
#include <string>
#include <variant>

#include "json_util.h"

namespace qor::agent::ipc {

using MonoClock = std::chrono::steady_clock;

struct Idle {};
struct Connecting {
  std::string profile_hash;  // empty while connecting
  MonoClock::time_point started_at;
};
struct Connected {
  std::string profile_hash;
  MonoClock::time_point since;
};
struct Disconnecting {};
struct Failed {
  std::string reason;
  MonoClock::time_point at;
};

using AgentState = std::variant<Idle, Connecting, Connected, Disconnecting, Failed>;

// The structural form used in log lines: `Connected { profile_hash: "ab", since: 12.5s }`.
std::string debug_form(const AgentState& state);

// The view answered by `state` (without `kill_switch_engaged`, which the caller adds).
json::Json state_view(const AgentState& state, MonoClock::time_point now);

// The one shared instance. Callers never hold the lock across a wait: reads take a
// snapshot, writes run a short function under the write lock.
class SharedAgentState {
 public:
  [[nodiscard]] AgentState snapshot() const {
    std::shared_lock lock(mu_);
    return state_;
  }
  template <class F>
  auto modify(F&& f) {
    std::unique_lock lock(mu_);
    return std::invoke(std::forward<F>(f), state_);
  }

 private:
  mutable std::shared_mutex mu_;
  AgentState state_ = Idle{};
};

}  // namespace qor::agent::ipc
