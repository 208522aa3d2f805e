#include "ipc/agent_state.h"

#include <fmt/format.h>

namespace qor::agent::ipc {

namespace {

// Monotonic instants have no calendar meaning; they are shown as seconds since the
// clock's epoch (boot on most systems).
std::string instant(MonoClock::time_point t) {
  return fmt::format("{:.6f}s", std::chrono::duration<double>(t.time_since_epoch()).count());
}

std::string quoted(const std::string& text) { return json::dump_compact(json::Json(text)); }

struct DebugForm {
  std::string operator()(const Idle&) const { return "Idle"; }
  std::string operator()(const Disconnecting&) const { return "Disconnecting"; }
  std::string operator()(const Connecting& s) const {
    return fmt::format("Connecting {{ profile_hash: {}, started_at: {} }}", quoted(s.profile_hash),
                       instant(s.started_at));
  }
  std::string operator()(const Connected& s) const {
    return fmt::format("Connected {{ profile_hash: {}, since: {} }}", quoted(s.profile_hash),
                       instant(s.since));
  }
  std::string operator()(const Failed& s) const {
    return fmt::format("Failed {{ reason: {}, at: {} }}", quoted(s.reason), instant(s.at));
  }
};

}  // namespace

std::string debug_form(const AgentState& state) { return std::visit(DebugForm{}, state); }

json::Json state_view(const AgentState& state, MonoClock::time_point now) {
  json::Json view = json::Json::object();
  std::visit(
      [&](const auto& s) {
        using T = std::decay_t<decltype(s)>;
        if constexpr (std::is_same_v<T, Idle>) {
          view["state"] = "idle";
        } else if constexpr (std::is_same_v<T, Connecting>) {
          view["state"] = "connecting";
          view["profile_hash"] = s.profile_hash;
        } else if constexpr (std::is_same_v<T, Connected>) {
          view["state"] = "connected";
          view["profile_hash"] = s.profile_hash;
          const auto up = std::chrono::duration_cast<std::chrono::seconds>(now - s.since).count();
          view["uptime_s"] = static_cast<std::uint64_t>(up < 0 ? 0 : up);
        } else if constexpr (std::is_same_v<T, Disconnecting>) {
          view["state"] = "disconnecting";
        } else {
          view["state"] = "failed";
          view["reason"] = s.reason;
        }
      },
      state);
  return view;
}

}  // namespace qor::agent::ipc
