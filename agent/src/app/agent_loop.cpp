#include "app/agent_loop.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <exception>
#include <optional>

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
  h.update = std::make_shared<update::UpdateService>(config.update, config.data_dir);
  return h;
}

// Every 30 s, the first time at once, until shutdown. Runs on a strand so the timer and
// the cancel that shutdown posts never touch it from two threads.
asio::awaitable<void> refresh_periodically(std::shared_ptr<auth::TokenIssuer> issuer, ShutdownSignal& shutdown) {
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor);
  shutdown.on_trigger([timer] { asio::post(timer->get_executor(), [timer] { timer->cancel(); }); });
  while (!shutdown.triggered()) {
    if (Status st = co_await issuer->refresh_active_sessions(); !st) {
      kLog.warn("periodic session refresh failed: {}", st.error().to_string());
    }
    timer->expires_after(kRefreshInterval);
    std::error_code ec;
    if (!shutdown.triggered()) co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

std::string describe(std::exception_ptr thrown) {
  try {
    std::rethrow_exception(thrown);
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

// How one of the loop's long-running tasks ended. Both run until shutdown; one that ends
// before leaves the agent half-alive (no pipe, or no new tokens), so it ends the agent.
struct TaskEnd {
  OneShotEvent done;
  // Written once, before `done` is triggered; read only after it was.
  std::optional<Error> failure;

  // The completion handler of the task. `wake` is told in any case.
  void finish(const ShutdownSignal& shutdown, std::optional<Error> error, OneShotEvent& wake) {
    if (!error && !shutdown.triggered()) error = Error("ended before shutdown");
    failure = std::move(error);
    done.trigger();
    wake.trigger();
  }
};

}  // namespace

asio::awaitable<Status> agent_loop(AgentConfig config, ShutdownSignal& shutdown, ReadySignal& ready) {
  auto& io = static_cast<asio::io_context&>(
      asio::query(co_await asio::this_coro::executor, asio::execution::context));
  // The name first: an agent that cannot have it (another agent runs) ends here, before
  // it adopts that agent's kill-switch or issues tokens that would overwrite the token
  // files of the agent that owns the name.
  auto endpoint = ipc::PipeEndpoint::open(config.pipe_name, io);
  if (!endpoint) {
    kLog.error("ipc loop failed: {}", endpoint.error().to_string());
    co_return std::move(endpoint).error();
  }

  ipc::ConnectionDeps deps{make_handles(config), std::make_shared<const ipc::Dispatcher>(ipc::make_dispatcher()),
                           config.sessions.sessions};

  // A token file that cannot be written in time never holds up a refresh past its
  // bound, nor shutdown at all.
  auto issuer = std::make_shared<auth::TokenIssuer>(deps.handles.tokens, config.sessions);
  shutdown.on_trigger([issuer] { issuer->stop(); });
  if (Status st = co_await issuer->refresh_active_sessions(); !st) {
    kLog.warn("initial session refresh failed: {}", st.error().to_string());
  }

  // Shared, not owned by this frame: the shutdown signal keeps its callback (and with it
  // `wake`) for as long as the signal lives.
  auto wake = std::make_shared<OneShotEvent>();
  auto listener = std::make_shared<TaskEnd>();
  auto refresher = std::make_shared<TaskEnd>();
  shutdown.on_trigger([wake] { wake->trigger(); });

  // Clients are accepted only from here on, with every active session's token in place.
  asio::co_spawn(asio::make_strand(io), ipc::run_listener(std::move(*endpoint), deps, shutdown, ready),
                 [&shutdown, &ready, wake, listener](std::exception_ptr thrown, Status outcome) {
                   std::optional<Error> error;
                   if (thrown) {
                     error = Error(describe(thrown));
                   } else if (!outcome) {
                     error = std::move(outcome).error();
                   }
                   if (error) kLog.error("ipc loop failed: {}", error->to_string());
                   ready.ended();
                   listener->finish(shutdown, std::move(error), *wake);
                 });

  asio::co_spawn(asio::make_strand(io), refresh_periodically(issuer, shutdown),
                 [&shutdown, wake, refresher](std::exception_ptr thrown) {
                   std::optional<Error> error;
                   if (thrown) {
                     error = Error(describe(thrown));
                     kLog.error("session refresher failed: {}", error->to_string());
                   }
                   refresher->finish(shutdown, std::move(error), *wake);
                 });

  co_await wake->wait();
  std::optional<Error> failure;
  if (listener->done.triggered() && listener->failure) {
    failure = listener->failure->context("ipc listener");
  } else if (refresher->done.triggered() && refresher->failure) {
    failure = refresher->failure->context("session refresher");
  }
  if (failure) {
    kLog.error("agent_loop: stopping after a failure: {}", failure->to_string());
  } else {
    kLog.info("agent_loop: shutdown signal received");
  }
  // Ends whichever task still runs; after a failure the release below is the same.
  shutdown.trigger();
  // For good: connections still being served cannot engage or start anything after this.
  deps.handles.kill_switch->shut_down();
  co_await deps.handles.supervisor->async_shut_down(asio::use_awaitable);
  co_await listener->done.wait();
  co_await refresher->done.wait();
  deps.refusals->flush();
  if (failure) co_return std::move(*failure);
  kLog.info("agent_loop: clean exit");
  co_return Status{};
}

}  // namespace qor::agent
