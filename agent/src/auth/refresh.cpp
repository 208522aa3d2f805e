#include "auth/refresh.h"

#include <algorithm>
#include <array>
#include <condition_variable>
#include <cstdint>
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
  std::condition_variable_any cv;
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

Status TokenIssuer::refresh_active_sessions(std::chrono::milliseconds patience) {
  auto active = platform_.sessions->active_sessions();
  if (!active) return std::move(active).error();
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
  await(started, patience);
  return {};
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
      finished->cv.notify_all();
    }).detach();
  } catch (const std::system_error& e) {
    return log_failure(id, Error(e.what()).context("start a token writer"));
  }
  started.push_back(std::move(write));
}

void TokenIssuer::await(std::vector<std::shared_ptr<Write>>& started, std::chrono::milliseconds patience) {
  const auto deadline = std::chrono::steady_clock::now() + patience;
  const std::stop_token stop = stop_.get_token();
  const auto ended = [](const std::shared_ptr<Write>& w) { return w->outcome.has_value(); };
  std::unique_lock lock(finished_->mu);
  while (!started.empty()) {
    // Returns at once when stopped; false when nothing ended before the deadline.
    if (!finished_->cv.wait_until(lock, stop, deadline, [&] { return std::ranges::any_of(started, ended); })) {
      break;
    }
    std::vector<std::shared_ptr<Write>> done;
    std::erase_if(started, [&](const std::shared_ptr<Write>& w) {
      if (!ended(w)) return false;
      done.push_back(w);
      return true;
    });
    // Each token is stored as soon as its own file is in place, whatever the others do.
    lock.unlock();
    for (const auto& w : done) settle(*w);
    lock.lock();
  }
  lock.unlock();
  for (auto& w : started) {
    const std::string why = stop.stop_requested()
                                ? std::string("the agent is stopping")
                                : fmt::format("still running after {}ms", patience.count());
    log_failure(w->session, Error(why + "; left to finish on its own"));
    unfinished_.emplace(w->session, std::move(w));
  }
}

void TokenIssuer::settle(Write& write) {
  Status outcome = std::move(*write.outcome);
  if (!outcome) return log_failure(write.session, std::move(outcome).error());
  store_->insert(write.session, std::move(write.token));
  kLog.info("token issued for session {}", write.session);
}

}  // namespace qor::agent::auth
