// Issues session tokens: every active session (but the services session) that has none
// yet gets a fresh token, written to its user's token file first and stored after; a
// session that is no longer active loses its token.
//
// Each token file is written on a worker thread of its own, all of one refresh at once,
// and each token is stored as soon as its file is in place. The refresh awaits them
// without blocking the thread it runs on (the agent's one I/O thread, which serves the
// pipe meanwhile). A write that hangs (a home folder on a dead network share, say)
// delays nobody: the refresh waits for it only up to a bound, and not at all once
// stopped; the worker is then left to end on its own, and its session gets no second
// writer until it has. Its token is never stored: the next refresh after it ended
// writes a fresh one.
#pragma once

#include <asio/awaitable.hpp>

#include <chrono>
#include <map>
#include <memory>
#include <stop_token>
#include <string>
#include <vector>

#include "auth/session_provider.h"
#include "auth/token_store.h"

namespace qor::agent::auth {

// 32 random bytes from the OS generator as 64 lowercase hexadecimal characters.
Result<std::string> generate_token();

// How long one refresh waits for its token files.
inline constexpr std::chrono::seconds kTokenWritePatience{5};

class TokenIssuer {
 public:
  TokenIssuer(std::shared_ptr<TokenStore> store, SessionPlatform platform);
  ~TokenIssuer();
  TokenIssuer(const TokenIssuer&) = delete;
  TokenIssuer& operator=(const TokenIssuer&) = delete;

  // A failure to write one session's file is logged and does not stop the others; only
  // a failure to list the sessions fails the refresh (and then nothing changes). Waits
  // for the files at most `patience`. Calls do not overlap (the initial refresh, then
  // the periodic one).
  asio::awaitable<Status> refresh_active_sessions(std::chrono::milliseconds patience = kTokenWritePatience);

  // Ends a refresh's wait at once, and later refreshes do not wait (shutdown). Writes
  // still running are left to their workers. Thread-safe.
  void stop();

 private:
  struct Write;
  struct Finished;

  void forget_ended_writes();
  void start_write(SessionId id, std::vector<std::shared_ptr<Write>>& started);
  asio::awaitable<void> await(std::vector<std::shared_ptr<Write>>& started, std::chrono::milliseconds patience);
  // The wait itself, on a strand: a worker's wake-up and the wait it ends never race.
  asio::awaitable<void> await_on_strand(std::vector<std::shared_ptr<Write>>& started,
                                        std::chrono::milliseconds patience);
  // Settles every write that ended, dropping it from `started`.
  void settle_ended(std::vector<std::shared_ptr<Write>>& started);
  void settle(Write& write);

  std::shared_ptr<TokenStore> store_;
  SessionPlatform platform_;
  std::stop_source stop_;
  // Woken by every worker that ends; shared with them, since they may outlive us.
  std::shared_ptr<Finished> finished_;
  // Writes that outlived the refresh that started them, by session.
  std::map<SessionId, std::shared_ptr<Write>> unfinished_;
};

}  // namespace qor::agent::auth
