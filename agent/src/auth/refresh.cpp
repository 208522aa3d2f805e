#include "auth/refresh.h"

#include <asio/co_spawn.hpp>
#include <asio/post.hpp>
#include <asio/redirect_error.hpp>
#include <asio/steady_timer.hpp>
#include <asio/strand.hpp>
#include <asio/this_coro.hpp>
#include <asio/use_awaitable.hpp>

#include <algorithm>
#include <array>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

#include "hex.h"
#include "random.h"
#include "service/log.h"

namespace qor::agent::auth {

namespace {

constexpr log::Logger kLog{"qor_agent::auth"};

void log_failure(SessionId id, Error cause) {
  const Error err = std::move(cause).context(fmt::format("write token file for session {}", id));
  kLog.warn("could not write token for session {}: {}", id, err.to_string());
}

}  // namespace

// Set once by its worker, under Finished::mu; read by the issuer after it saw it set.
struct TokenIssuer::Write {
  SessionId session = 0;
  std::string token;
  std::optional<Status> outcome;
};

struct TokenIssuer::Finished {
  std::mutex mu;
  // Set while a refresh waits: wakes it without blocking the worker.
  std::function<void()> wake;
};

Result<std::string> generate_token() {
  std::array<std::uint8_t, 32> bytes{};
  if (Status st = random_bytes(bytes); !st) return std::move(st).error().context("generate token");
  return to_hex(bytes);
}

TokenIssuer::TokenIssuer(std::shared_ptr<TokenStore> store, SessionPlatform platform)
    : store_(std::move(store)), platform_(std::move(platform)), finished_(std::make_shared<Finished>()) {}

// Workers hold their own shares of what they touch: nothing here waits for them.
TokenIssuer::~TokenIssuer() = default;

void TokenIssuer::stop() { stop_.request_stop(); }

asio::awaitable<Status> TokenIssuer::refresh_active_sessions(std::chrono::milliseconds patience) {
  auto active = platform_.sessions->active_sessions();
  if (!active) co_return std::move(active).error();
  kLog.debug("refresh_active_sessions: {} active session(s)", active->size());
  for (const SessionId id : store_->retain_only(*active)) {
    kLog.info("token dropped for session {}: no longer active", id);
  }
  forget_ended_writes();
  std::vector<std::shared_ptr<Write>> started;
  for (const SessionId id : *active) {
    if (id == kServicesSession || store_->has(id)) continue;
    if (unfinished_.contains(id)) {
      kLog.debug("token file for session {} is still being written; not starting another", id);
      continue;
    }
    start_write(id, started);
  }
  co_await await(started, patience);
  co_return Status{};
}

void TokenIssuer::forget_ended_writes() {
  std::lock_guard lock(finished_->mu);
  std::erase_if(unfinished_, [](const auto& entry) {
    if (!entry.second->outcome) return false;
    kLog.debug("late token write for session {} ended; its token was not kept", entry.first);
    return true;
  });
}

void TokenIssuer::start_write(SessionId id, std::vector<std::shared_ptr<Write>>& started) {
  auto token = generate_token();
  if (!token) return log_failure(id, std::move(token).error());
  auto write = std::make_shared<Write>();
  write->session = id;
  write->token = std::move(*token);
  try {
    std::thread([writer = platform_.writer, write, finished = finished_] {
      // Nothing may escape a detached thread: it would end the whole agent.
      Status outcome;
      try {
        outcome = writer->write(write->session, write->token);
      } catch (const std::exception& e) {
        outcome = Error(e.what());
      }
      std::lock_guard lock(finished->mu);
      write->outcome = std::move(outcome);
      if (finished->wake) finished->wake();
    }).detach();
  } catch (const std::system_error& e) {
    return log_failure(id, Error(e.what()).context("start a token writer"));
  }
  started.push_back(std::move(write));
}

asio::awaitable<void> TokenIssuer::await(std::vector<std::shared_ptr<Write>>& started,
                                         std::chrono::milliseconds patience) {
  if (!started.empty()) {
    auto strand = asio::make_strand(co_await asio::this_coro::executor);
    co_await asio::co_spawn(strand, await_on_strand(started, patience), asio::use_awaitable);
  }
  const std::stop_token stop = stop_.get_token();
  for (auto& w : started) {
    const std::string why = stop.stop_requested()
                                ? std::string("the agent is stopping")
                                : fmt::format("still running after {}ms", patience.count());
    log_failure(w->session, Error(why + "; left to finish on its own"));
    unfinished_.emplace(w->session, std::move(w));
  }
}

asio::awaitable<void> TokenIssuer::await_on_strand(std::vector<std::shared_ptr<Write>>& started,
                                                   std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  auto timer = std::make_shared<asio::steady_timer>(co_await asio::this_coro::executor, deadline);
  // Posted, so it runs on this strand after the wait it must end has begun.
  const auto wake = [timer] { asio::post(timer->get_executor(), [timer] { timer->cancel(); }); };
  const std::stop_token stop = stop_.get_token();
  const std::stop_callback on_stop(stop, wake);
  // Let go of the wake-up however this wait ends, even when the loop is torn down
  // before it resumes: a worker that ends later must not post to a loop that is gone.
  struct WakeSet {
    std::shared_ptr<Finished> finished;
    ~WakeSet() {
      std::lock_guard lock(finished->mu);
      finished->wake = nullptr;
    }
  };
  {
    std::lock_guard lock(finished_->mu);
    finished_->wake = wake;
  }
  const WakeSet wake_set{finished_};
  for (;;) {
    // Each token is stored as soon as its own file is in place, whatever the others do.
    settle_ended(started);
    if (started.empty() || stop.stop_requested() || std::chrono::steady_clock::now() >= deadline) break;
    std::error_code ec;  // cancelled: a write ended, or the agent stops
    co_await timer->async_wait(asio::redirect_error(asio::use_awaitable, ec));
  }
}

void TokenIssuer::settle_ended(std::vector<std::shared_ptr<Write>>& started) {
  std::vector<std::shared_ptr<Write>> done;
  {
    std::lock_guard lock(finished_->mu);
    std::erase_if(started, [&](const std::shared_ptr<Write>& w) {
      if (!w->outcome) return false;
      done.push_back(w);
      return true;
    });
  }
  for (const auto& w : done) settle(*w);
}

void TokenIssuer::settle(Write& write) {
  Status outcome = std::move(*write.outcome);
  if (!outcome) return log_failure(write.session, std::move(outcome).error());
  store_->insert(write.session, std::move(write.token));
  kLog.info("token issued for session {}", write.session);
}

}  // namespace qor::agent::auth
