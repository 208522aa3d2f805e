// `co_await onWorker(fn)`: runs `fn` on a short-lived thread of its own and resumes
// with its result (or rethrows its exception) on the event loop.
//
// `fn` must own everything it touches (capture by value): when the task's owner goes
// away the frame is destroyed at once while the thread may still be running; the
// thread then finishes alone and its result is dropped.
//
// Name a capturing lambda before awaiting it: g++ 12 miscompiles a capturing closure
// created inside a co_await expression (its captures are destroyed twice).
//   auto probe = [path] { return pipeExists(path); };
//   const bool up = co_await onWorker(std::move(probe));
#pragma once

#include "core/async/awaiter_base.h"

#include <QtCore/QCoreApplication>
#include <QtCore/QThread>

#include <exception>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qor::async {

template <class F>
class WorkerAwaiter : detail::AwaiterBase {
 public:
  using Value = std::invoke_result_t<F&>;

  explicit WorkerAwaiter(F fn) : fn_(std::move(fn)) {}

  bool await_ready() const noexcept { return false; }
  template <class P>
  void await_suspend(std::coroutine_handle<P> frame) {
    remember(frame);
    start();
  }
  Value await_resume() {
    if (outcome_->failure) std::rethrow_exception(outcome_->failure);
    if constexpr (!std::is_void_v<Value>) return std::move(*outcome_->value);
  }

 private:
  struct Outcome {
    std::optional<std::conditional_t<std::is_void_v<Value>, bool, Value>> value;
    std::exception_ptr failure;
  };

  void start() {
    // Shared with the thread, which writes it before `finished`; read here only after
    // the queued `finished` arrived, so the event queue orders the two.
    auto outcome = outcome_;
    QThread* thread = QThread::create([outcome, fn = std::move(fn_)]() mutable {
      try {
        if constexpr (std::is_void_v<Value>) {
          fn();
          outcome->value.emplace(true);
        } else {
          outcome->value.emplace(fn());
        }
      } catch (...) {
        outcome->failure = std::current_exception();
      }
    });
    QObject::connect(thread, &QThread::finished, thread, &QObject::deleteLater);
    QObject::connect(thread, &QThread::finished, QCoreApplication::instance(),
                     [alive = aliveToken(), context = context(), frame = frame()] {
                       if (!alive.expired()) context->resume(frame);
                     });
    thread->start();
  }

  F fn_;
  std::shared_ptr<Outcome> outcome_ = std::make_shared<Outcome>();
};

template <class F>
[[nodiscard]] WorkerAwaiter<std::decay_t<F>> onWorker(F&& fn) {
  return WorkerAwaiter<std::decay_t<F>>(std::forward<F>(fn));
}

}  // namespace qor::async
