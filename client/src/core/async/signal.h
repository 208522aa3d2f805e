// `co_await nextSignal(sender, &Sender::signal)`: resumes after the sender's next
// emission of that signal, on the event loop. The result says whether it fired:
//   no arguments   -> bool (false: the sender was destroyed first)
//   one argument   -> std::optional<A>
//   more arguments -> std::optional<std::tuple<A...>>
// A signal emitted from another thread is delivered queued; its arguments are copied.
#pragma once

#include "core/async/awaiter_base.h"

#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <memory>
#include <optional>
#include <tuple>
#include <type_traits>

namespace qor::async {

namespace detail {
template <class... Args>
struct SignalValue {
  using Type = std::optional<std::tuple<std::decay_t<Args>...>>;
  static Type from(std::optional<std::tuple<std::decay_t<Args>...>> v) { return v; }
};
template <>
struct SignalValue<> {
  using Type = bool;
  static Type from(const std::optional<std::tuple<>>& v) { return v.has_value(); }
};
template <class A>
struct SignalValue<A> {
  using Type = std::optional<std::decay_t<A>>;
  static Type from(std::optional<std::tuple<std::decay_t<A>>> v) {
    if (!v) return std::nullopt;
    return std::get<0>(std::move(*v));
  }
};
}  // namespace detail

template <class Sender, class Class, class... Args>
class SignalAwaiter : detail::AwaiterBase {
 public:
  using Signal = void (Class::*)(Args...);
  using Value = typename detail::SignalValue<Args...>::Type;

  SignalAwaiter(Sender* sender, Signal signal) : sender_(sender), signal_(signal) {}
  SignalAwaiter(SignalAwaiter&&) = delete;
  ~SignalAwaiter() { disconnectAll(); }

  bool await_ready() const noexcept { return sender_.isNull(); }
  template <class P>
  void await_suspend(std::coroutine_handle<P> frame) {
    remember(frame);
    // The receiver pins the slots to this (main) thread and drops queued deliveries
    // when the frame, and with it this awaiter, is destroyed.
    receiver_ = std::make_unique<QObject>();
    fired_ = QObject::connect(sender_.data(), signal_, receiver_.get(), [this](Args... args) {
      complete(std::tuple<std::decay_t<Args>...>(args...));
    });
    gone_ = QObject::connect(sender_.data(), &QObject::destroyed, receiver_.get(),
                             [this] { complete(std::nullopt); });
  }
  Value await_resume() { return detail::SignalValue<Args...>::from(std::move(result_)); }

 private:
  void complete(std::optional<std::tuple<std::decay_t<Args>...>> result) {
    if (done_) return;
    done_ = true;
    result_ = std::move(result);
    disconnectAll();
    scheduleResume();
  }
  void disconnectAll() {
    QObject::disconnect(fired_);
    QObject::disconnect(gone_);
  }

  QPointer<Sender> sender_;
  Signal signal_;
  std::unique_ptr<QObject> receiver_;
  QMetaObject::Connection fired_;
  QMetaObject::Connection gone_;
  std::optional<std::tuple<std::decay_t<Args>...>> result_;
  bool done_ = false;
};

template <class Sender, class Class, class... Args>
  requires std::is_base_of_v<Class, Sender>
[[nodiscard]] SignalAwaiter<Sender, Class, Args...> nextSignal(Sender* sender,
                                                              void (Class::*signal)(Args...)) {
  return SignalAwaiter<Sender, Class, Args...>(sender, signal);
}

}  // namespace qor::async
