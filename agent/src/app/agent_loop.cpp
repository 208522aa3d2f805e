#include "app/agent_loop.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include "auth/refresh.h"
#include "ipc/engine_exit.h"
#include "ipc/listener.h"
#include "sandbox/engine_identity.h"
#include "service/log.h"

namespace qor::agent {

namespace {

constexpr log::Logger kLog{"qor_agent::service"};
constexpr std::chrono::seconds kRefreshInterval{30};

// The kill-switch permits the engine by the account the supervisor starts it as, where it
// cannot match the executable (Linux). Looked up once, at start.
wfp::EngineIdentity kill_switch_engine_identity() {
  auto found = sandbox::find_engine_identity();
  if (!found) {
    kLog.warn("kill-switch: engine account unknown, the engine will not be permitted: {}",
              found.error().to_string());
    return {};
  }
  if (!*found) return {};
  return {(*found)->uid};
}

ipc::AgentHandles make_handles(const AgentConfig& config) {
  ipc::AgentHandles h;
  h.state = std::make_shared<ipc::SharedAgentState>();
  h.tokens = std::make_shared<auth::TokenStore>();
  h.kill_switch = std::make_shared<wfp::KillSwitchController>(wfp::make_platform_backend(),
                                                              kill_switch_engine_identity());
  // Filters left by an agent that died while engaged are taken over, not orphaned.
  h.kill_switch->adopt_leftovers();
  h.supervisor = std::make_shared<sandbox::SandboxSupervisor>(
      sandbox::SupervisorOptions{.runtime_dir = config.data_dir / "runtime"},
      ipc::make_engine_exit_observer(h.state));
  h.data_dir = config.data_dir;
  return h;
}

// Every 30 s, the first time at once, until shutdown. Runs on a strand so the timer and
// the cancel that shutdown posts never touch it from two threads.
asio::awaitable<void> refresh_periodically(std::shared_ptr<auth::TokenStore> tokens,
                                           auth::SessionPlatform sessions, ShutdownSignal& shutdown) {
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor);
  shutdown.on_trigger([timer] { asio::post(timer->get_executor(), [timer] { timer->cancel(); }); });
  while (!shutdown.triggered()) {
    if (Status st = auth::refresh_active_sessions(*tokens, *sessions.sessions, *sessions.writer); !st) {
      kLog.warn("periodic session refresh failed: {}", st.error().to_string());
    }
    timer->expires_after(kRefreshInterval);
    std::error_code ec;
    if (!shutdown.triggered()) co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

}  // namespace

asio::awaitable<Status> agent_loop(AgentConfig config, ShutdownSignal& shutdown, ReadySignal& ready) {
  auto& io = static_cast<asio::io_context&>(
      asio::query(co_await asio::this_coro::executor, asio::execution::context));
  ipc::ConnectionDeps deps{make_handles(config), std::make_shared<const ipc::Dispatcher>(ipc::make_dispatcher()),
                           config.sessions.sessions};

  if (Status st = auth::refresh_active_sessions(*deps.handles.tokens, *config.sessions.sessions,
                                                *config.sessions.writer);
      !st) {
    kLog.warn("initial session refresh failed: {}", st.error().to_string());
  }

  asio::co_spawn(asio::make_strand(io), ipc::run_listener(config.pipe_name, deps, shutdown, ready),
                 [&ready](std::exception_ptr, Status outcome) {
                   if (!outcome) kLog.error("ipc loop failed: {}", outcome.error().to_string());
                   ready.ended();
                 });

  OneShotEvent refresher_done;
  asio::co_spawn(asio::make_strand(io), refresh_periodically(deps.handles.tokens, config.sessions, shutdown),
                 [&refresher_done](std::exception_ptr) { refresher_done.trigger(); });

  co_await shutdown.wait();
  kLog.info("agent_loop: shutdown signal received");
  deps.handles.kill_switch->disengage();
  co_await deps.handles.supervisor->async_stop(asio::use_awaitable);
  co_await refresher_done.wait();
  kLog.info("agent_loop: clean exit");
  co_return Status{};
}

}  // namespace qor::agent
