// What every awaiter of this folder shares: a token that lives exactly as long as the
// awaiter (and so as long as the suspended frame), checked before a posted resumption
// runs. A frame destroyed by cancellation leaves only expired tokens behind.
#pragma once

#include "core/async/task.h"

#include <coroutine>
#include <memory>

namespace qor::async::detail {

class AwaiterBase {
 protected:
  AwaiterBase() = default;

  template <class P>
  void remember(std::coroutine_handle<P> frame) {
    context_ = frame.promise().context;
    frame_ = frame;
  }
  // Schedules the resumption on the event loop; safe from any thread.
  void scheduleResume() { postResume(alive_, context_, frame_); }
  std::weak_ptr<void> aliveToken() const { return alive_; }
  TaskContext* context() const { return context_; }
  std::coroutine_handle<> frame() const { return frame_; }

 private:
  std::shared_ptr<int> alive_ = std::make_shared<int>(0);
  TaskContext* context_ = nullptr;
  std::coroutine_handle<> frame_;
};

}  // namespace qor::async::detail
