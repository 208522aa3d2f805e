// `co_await withTimeLimit(task, limit)`: the task's result, or nothing when the limit
// passed first. A task that runs over is destroyed at the limit (its frames unwind at
// their pending co_await), so nothing it would do afterwards can touch the boot.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

#include "core/async/shared_outcome.h"
#include "core/async/task.h"

namespace qor::async {

namespace detail {
template <class T>
struct Race {
  std::shared_ptr<async::SharedOutcome<std::optional<T>>> outcome = std::make_shared<async::SharedOutcome<std::optional<T>>>();
  bool decided = false;
  void decide(std::optional<T> value) {
    if (decided) return;
    decided = true;
    outcome->set(std::move(value));
  }
};

// A failure thrown by the task ends the race as a time-out would: nothing.
template <class T>
async::Task<void> runInRace(async::Task<T> work, std::shared_ptr<Race<T>> race) {
  try {
    race->decide(co_await std::move(work));
  } catch (...) {
    race->decide(std::nullopt);
  }
}
}  // namespace detail

template <class T>
async::Task<std::optional<T>> withTimeLimit(async::Task<T> work, std::chrono::milliseconds limit) {
  auto race = std::make_shared<detail::Race<T>>();
  auto runner = std::make_unique<QObject>();  // its end destroys a task that ran over
  QTimer timer;
  timer.setSingleShot(true);
  QObject::connect(&timer, &QTimer::timeout, [race] { race->decide(std::nullopt); });
  timer.start(limit);
  async::spawn(runner.get(), detail::runInRace<T>(std::move(work), race));
  std::optional<T> result = co_await race->outcome->wait();
  co_return result;
}

}  // namespace qor::async
