// Coroutines that run on the Qt event loop of the application's main thread.
//
// A `Task<T>` is a lazy coroutine: it starts when it is awaited by another task or
// handed to `spawn`. Every suspension (a delay, a signal, work on a worker thread) ends
// by posting the resumption to the event loop, so a coroutine body always runs on the
// main thread, between other events, and never inside the emission that woke it.
//
// A spawned task may name an owner QObject. When the owner is destroyed while the task
// is suspended, the whole chain of frames is destroyed on the spot (locals' destructors
// run, awaited timers and connections are dropped) and no line after the pending
// `co_await` ever runs, so a member coroutine can never touch a dead `this`.
//
// Example: a controller polls its peer until it answers, and stops when it is deleted.
//
//   Task<void> Poller::pollLoop() {
//     for (;;) {
//       const bool up = co_await async::onWorker(&probeAgent);
//       if (up) { Q_EMIT agentUp(); co_return; }
//       co_await async::delay(std::chrono::milliseconds(1500));
//     }
//   }
//   ...
//   async::spawn(this, pollLoop());   // ends with the Poller, whichever comes first
//
// Exceptions thrown in a task travel to the awaiting task; one that escapes a spawned
// task is a programming error and aborts.
#pragma once

#include <QtCore/QEventLoop>
#include <QtCore/QObject>
#include <QtCore/QPointer>

#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>
#include <utility>

namespace qor::async {

namespace detail {
class TaskContext;

struct PromiseBase {
  // Shared by every frame of one spawned chain; set when the frame is started.
  TaskContext* context = nullptr;
  std::coroutine_handle<> continuation;
  std::exception_ptr exception;

  std::suspend_always initial_suspend() noexcept { return {}; }

  struct FinalAwaiter {
    bool await_ready() noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> self) noexcept {
      if (auto next = self.promise().continuation) return next;
      return std::noop_coroutine();
    }
    void await_resume() noexcept {}
  };
  FinalAwaiter final_suspend() noexcept { return {}; }
  void unhandled_exception() noexcept { exception = std::current_exception(); }

  void rethrowIfFailed() const {
    if (exception) std::rethrow_exception(exception);
  }
};

template <class T>
struct Promise : PromiseBase {
  std::optional<T> value;
  template <class U>
  void return_value(U&& v) {
    value.emplace(std::forward<U>(v));
  }
  T take() {
    rethrowIfFailed();
    return std::move(*value);
  }
};

template <>
struct Promise<void> : PromiseBase {
  void return_void() noexcept {}
  void take() const { rethrowIfFailed(); }
};
}  // namespace detail

template <class T = void>
class [[nodiscard]] Task {
 public:
  struct promise_type : detail::Promise<T> {
    Task get_return_object() {
      return Task(std::coroutine_handle<promise_type>::from_promise(*this));
    }
  };
  using Handle = std::coroutine_handle<promise_type>;

  Task(Task&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
  Task& operator=(Task&& other) noexcept {
    if (this != &other) {
      reset();
      handle_ = std::exchange(other.handle_, {});
    }
    return *this;
  }
  Task(const Task&) = delete;
  Task& operator=(const Task&) = delete;
  ~Task() { reset(); }

  struct Awaiter {
    Handle child;
    bool await_ready() const noexcept { return false; }
    template <class P>
    std::coroutine_handle<> await_suspend(std::coroutine_handle<P> parent) noexcept {
      child.promise().context = parent.promise().context;
      child.promise().continuation = parent;
      return child;
    }
    T await_resume() { return child.promise().take(); }
  };

  // Awaiting starts the task on the awaiting coroutine's chain; the awaiter resumes
  // directly when it finishes (no trip through the event loop).
  Awaiter operator co_await() && noexcept { return Awaiter{handle_}; }

  // For the machinery in this folder: the frame, still owned by this Task.
  Handle handle() const noexcept { return handle_; }

 private:
  explicit Task(Handle h) : handle_(h) {}
  void reset() noexcept {
    if (handle_) std::exchange(handle_, {}).destroy();
  }
  Handle handle_;
};

namespace detail {

// The state of one spawned chain: the root frame, the owner it depends on, and whether
// the chain is running right now. It lives exactly as long as the root frame, so the
// awaiters inside the frames may hold a plain pointer to it.
class TaskContext {
 public:
  static void start(QObject* owner, Task<void> root);

  // Resumes `frame` (the innermost suspended frame of this chain) unless the owner has
  // gone meanwhile, in which case the chain is destroyed instead.
  void resume(std::coroutine_handle<> frame);

 private:
  TaskContext(QObject* owner, Task<void> root);
  void onOwnerDestroyed();
  void finish();  // destroys the chain and this context

  std::shared_ptr<TaskContext> self_;  // keeps the context while the chain exists
  Task<void> root_;
  QPointer<QObject> owner_;
  bool hasOwner_ = false;
  bool running_ = false;
  bool cancelled_ = false;
  QMetaObject::Connection ownerWatch_;
};

// Something the awaiters can post to: runs `resume` later on the main thread's event
// loop, provided `alive` still exists then (it dies with the awaiter, i.e. with the frame).
void postResume(std::weak_ptr<void> alive, TaskContext* context,
                std::coroutine_handle<> frame);

}  // namespace detail

// Starts `task` on the event loop (its first step runs before spawn returns). With an
// owner, the task is destroyed, not resumed, once the owner is gone.
inline void spawn(QObject* owner, Task<void> task) {
  detail::TaskContext::start(owner, std::move(task));
}

namespace detail {
template <class T>
Task<void> deliverTo(Task<T> task, std::function<void(T)> sink) {
  sink(co_await std::move(task));
}
inline Task<void> deliverVoid(Task<void> task, std::function<void()> sink) {
  co_await std::move(task);
  sink();
}
}  // namespace detail

// Starts `task` and calls `onDone` with its result on the event loop, unless the owner
// goes first.
template <class T, class F>
void spawn(QObject* owner, Task<T> task, F onDone) {
  if constexpr (std::is_void_v<T>) {
    spawn(owner, detail::deliverVoid(std::move(task), std::function<void()>(std::move(onDone))));
  } else {
    spawn(owner, detail::deliverTo<T>(std::move(task), std::function<void(T)>(std::move(onDone))));
  }
}

namespace detail {
template <class T, class Out>
Task<void> captureOutcome(Task<T> inner, Out* out, std::exception_ptr* failure) {
  try {
    if constexpr (std::is_void_v<T>) {
      co_await std::move(inner);
      out->emplace(true);
    } else {
      out->emplace(co_await std::move(inner));
    }
  } catch (...) {
    *failure = std::current_exception();
  }
}
}  // namespace detail

// Runs the event loop until `task` finishes and returns its result. For tests and
// command-line front-ends only: it nests an event loop, which the app's UI code must not.
template <class T>
T waitFor(Task<T> task) {
  QEventLoop loop;
  bool done = false;
  std::exception_ptr failure;
  std::optional<std::conditional_t<std::is_void_v<T>, bool, T>> value;
  spawn(nullptr, detail::captureOutcome(std::move(task), &value, &failure), [&] {
    done = true;
    loop.quit();
  });
  if (!done) loop.exec();
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<T>) return std::move(*value);
}

}  // namespace qor::async
