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
#include "service/log.h"

namespace qor::agent {

namespace {

constexpr log::Logger kLog{"qor_agent::service"};
constexpr std::chrono::seconds kRefreshInterval{30};

ipc::AgentHandles make_handles(const AgentConfig& config) {
  ipc::AgentHandles h;
  h.state = std::make_shared<ipc::SharedAgentState>();
  h.tokens = std::make_shared<auth::TokenStore>();
  h.kill_switch = std::make_shared<wfp::KillSwitchController>();
  h.supervisor = std::make_shared<sandbox::SandboxSupervisor>(
      sandbox::SupervisorOptions{.runtime_dir = config.data_dir / "runtime"},
      ipc::make_engine_exit_observer(h.state));
  h.data_dir = config.data_dir;
  return h;
}

// Every 30 s, the first time at once, until shutdown. Runs on a strand so the timer and
// the cancel that shutdown posts never touch it from two threads.
asio::awaitable<void> refresh_periodically(std::shared_ptr<auth::TokenIssuer> issuer, ShutdownSignal& shutdown) {
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor);
  shutdown.on_trigger([timer] { asio::post(timer->get_executor(), [timer] { timer->cancel(); }); });
  while (!shutdown.triggered()) {
    if (Status st = issuer->refresh_active_sessions(); !st) {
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

  // A token file that cannot be written in time never holds up a refresh past its
  // bound, nor shutdown at all.
  auto issuer = std::make_shared<auth::TokenIssuer>(deps.handles.tokens, config.sessions);
  shutdown.on_trigger([issuer] { issuer->stop(); });
  if (Status st = issuer->refresh_active_sessions(); !st) {
    kLog.warn("initial session refresh failed: {}", st.error().to_string());
  }

  asio::co_spawn(asio::make_strand(io), ipc::run_listener(config.pipe_name, deps, shutdown, ready),
                 [&ready](std::exception_ptr, Status outcome) {
                   if (!outcome) kLog.error("ipc loop failed: {}", outcome.error().to_string());
                   ready.ended();
                 });

  OneShotEvent refresher_done;
  asio::co_spawn(asio::make_strand(io), refresh_periodically(issuer, shutdown),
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
