#include "service/runtime.h"

#include <asio/co_spawn.hpp>

#include <algorithm>
#include <memory>

namespace qor::agent {

namespace {

// Registered in the main context so code that only sees that context finds the lanes.
class Lanes final : public asio::execution_context::service {
 public:
  static inline asio::execution_context::id id;

  explicit Lanes(asio::execution_context& owner) : service(owner) {}
  Lanes(asio::execution_context& owner, std::vector<asio::io_context*> lanes)
      : service(owner), lanes_(std::move(lanes)) {}

  const std::vector<asio::io_context*>& all() const { return lanes_; }

 private:
  void shutdown() override {}

  std::vector<asio::io_context*> lanes_;
};

}  // namespace

Runtime::Runtime(unsigned threads) {
  threads = std::max(threads, 2u);
  std::vector<asio::io_context*> lanes;
  for (unsigned i = 0; i < threads; ++i) {
    lanes_.push_back(std::make_unique<asio::io_context>(1));
    lanes.push_back(lanes_.back().get());
  }
  asio::make_service<Lanes>(io_, std::move(lanes));
  work_.push_back(asio::make_work_guard(io_));
  for (auto& lane : lanes_) work_.push_back(asio::make_work_guard(*lane));
  for (unsigned i = 0; i < threads; ++i) workers_.emplace_back([this] { io_.run(); });
  for (auto& lane : lanes_) workers_.emplace_back([l = lane.get()] { l->run(); });
}

Runtime::~Runtime() {
  work_.clear();
  io_.stop();
  for (auto& lane : lanes_) lane->stop();
  for (auto& t : workers_) t.join();
}

std::vector<asio::io_context*> connection_contexts(asio::io_context& main) {
  if (!asio::has_service<Lanes>(main) || asio::use_service<Lanes>(main).all().empty()) return {&main};
  return asio::use_service<Lanes>(main).all();
}

std::future<LoopEnd> spawn_agent_loop(Runtime& runtime, const AgentLoop& loop,
                                      ShutdownSignal& shutdown, ReadySignal& ready) {
  auto promise = std::make_shared<std::promise<LoopEnd>>();
  auto future = promise->get_future();
  asio::co_spawn(runtime.context(), loop(shutdown, ready),
                 [promise, &ready](std::exception_ptr ex, Status status) {
                   // A loop that ends before the pipe became ready must not leave the
                   // host waiting for its full time limit.
                   ready.ended();
                   if (!ex) {
                     promise->set_value(LoopEnd{Status{}, std::move(status)});
                     return;
                   }
                   std::string detail = "unknown exception";
                   try {
                     std::rethrow_exception(ex);
                   } catch (const std::exception& e) {
                     detail = e.what();
                   } catch (...) {
                   }
                   promise->set_value(LoopEnd{Error("agent_loop join error: " + detail), Status{}});
                 });
  return future;
}

}  // namespace qor::agent
