// kill_switch_engage, kill_switch_disengage and kill_switch_status: the request side of
// the kill-switch controller. The controller's lock is the only one taken here.
#include <asio/use_awaitable.hpp>

#include "ipc/methods.h"
#include "sandbox/path_text.h"
#include "sandbox/profile_policy.h"
#include "service/log.h"
#include "utf8.h"
#include "wfp/backend.h"
#include "wfp/engage_defaults.h"

namespace qor::agent::ipc {
namespace {

constexpr log::Logger kLog{"qor_agent::ipc"};

Json text_or_null(const std::optional<std::string>& text) { return text ? Json(*text) : Json(nullptr); }

// `params.singbox_path` when it is text and this platform permits the engine by its
// path; otherwise the engine found by a fresh search. A failed search, or a path that is
// not valid text, gives none: the engage then permits no application, which is not an
// error. On Linux the permit is by the engine's user, so a named path is ignored.
std::optional<std::string> app_path(const Json& params, const AgentHandles& handles) {
  if (const std::string* given = json::get_string(params, "singbox_path"); given && wfp::engine_permitted_by_path()) {
    return *given;
  }
  auto found = handles.supervisor->locate_singbox();
  if (!found) return std::nullopt;
  std::string text = sandbox::path_text(*found);
  if (!is_valid_utf8(text)) return std::nullopt;
  return text;
}

// The tun inbound's interface name in the run profile the supervisor wrote last (the
// engine's tunnel), unless `params.tun_iface_alias` names another. A named interface
// must pass the run profile's check: one that exists and is not the engine's (the
// machine's own link, the loopback) would let every program through.
Result<std::optional<std::string>> tun_alias(const Json& params, const AgentHandles& handles) {
  std::optional<std::string> engines = wfp::tun_alias_from_file(handles.data_dir / "runtime" / "config.json");
  const std::string* given = json::get_string(params, "tun_iface_alias");
  if (given == nullptr || *given == engines) return engines;
  if (Status st = sandbox::check_tunnel_name(*given); !st) return std::move(st).error().context("tun_iface_alias");
  return std::optional<std::string>(*given);
}

asio::awaitable<MethodOutcome> kill_switch_engage(const Json& params, AgentHandles& handles) {
  const std::optional<std::string> app = app_path(params, handles);
  auto alias = tun_alias(params, handles);
  std::optional<std::filesystem::path> app_file;
  if (app) app_file = std::filesystem::path(std::u8string(app->begin(), app->end()));
  Status st = alias ? handles.kill_switch->engage(app_file, *alias) : Status(alias.error());
  if (!st) {
    const std::string chain = st.error().to_string();
    kLog.warn("kill_switch_engage failed: {}", chain);
    co_return MethodOutcome::fail(chain);
  }
  co_return MethodOutcome::ok(
      Json{{"engaged", true}, {"singbox_path", text_or_null(app)}, {"tun_iface_alias", text_or_null(*alias)}});
}

asio::awaitable<MethodOutcome> kill_switch_disengage(const Json&, AgentHandles& handles) {
  handles.kill_switch->disengage();
  co_return MethodOutcome::ok(Json{{"engaged", false}});
}

asio::awaitable<MethodOutcome> kill_switch_status(const Json&, AgentHandles& handles) {
  co_return MethodOutcome::ok(Json{{"engaged", handles.kill_switch->is_engaged()}});
}

}  // namespace

void register_kill_switch_methods(Dispatcher& dispatcher) {
  dispatcher.add("kill_switch_engage", kill_switch_engage);
  dispatcher.add("kill_switch_disengage", kill_switch_disengage);
  dispatcher.add("kill_switch_status", kill_switch_status);
}

}  // namespace qor::agent::ipc
