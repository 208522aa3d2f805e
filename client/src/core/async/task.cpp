#include "core/async/task.h"

#include <QtCore/QCoreApplication>

namespace qor::async::detail {

TaskContext::TaskContext(QObject* owner, Task<void> root)
    : root_(std::move(root)), owner_(owner), hasOwner_(owner != nullptr) {}

void TaskContext::start(QObject* owner, Task<void> root) {
  std::shared_ptr<TaskContext> context(new TaskContext(owner, std::move(root)));
  context->self_ = context;
  if (owner) {
    // Direct connection: `destroyed` is emitted inside the owner's destructor, which is
    // the last moment the chain can be torn down before a resumption could reach it.
    std::weak_ptr<TaskContext> weak = context;
    context->ownerWatch_ = QObject::connect(owner, &QObject::destroyed, [weak] {
      if (auto alive = weak.lock()) alive->onOwnerDestroyed();
    });
  }
  auto first = context->root_.handle();
  first.promise().context = context.get();
  context->resume(first);
}

void TaskContext::resume(std::coroutine_handle<> frame) {
  if (cancelled_ || (hasOwner_ && owner_.isNull())) {
    finish();
    return;
  }
  const auto keep = self_;
  running_ = true;
  frame.resume();
  running_ = false;
  if (cancelled_ || root_.handle().done()) finish();
}

void TaskContext::onOwnerDestroyed() {
  // While the chain runs, its frames are on the stack: destroy them once it suspends.
  if (running_) {
    cancelled_ = true;
    return;
  }
  finish();
}

void TaskContext::finish() {
  if (!root_.handle()) return;  // already finished (re-entered from a frame's destructor)
  QObject::disconnect(ownerWatch_);
  const auto keep = std::move(self_);
  Task<void> root = std::move(root_);
  if (root.handle().done() && root.handle().promise().exception) {
    qFatal("an exception escaped a spawned task");
  }
  // `root` destroys the chain here; `keep` releases this context after it.
}

void postResume(std::weak_ptr<void> alive, TaskContext* context, std::coroutine_handle<> frame) {
  auto* app = QCoreApplication::instance();
  Q_ASSERT_X(app, "qor::async", "coroutines need a QCoreApplication");
  QMetaObject::invokeMethod(
      app,
      [alive = std::move(alive), context, frame] {
        if (!alive.expired()) context->resume(frame);
      },
      Qt::QueuedConnection);
}

}  // namespace qor::async::detail
