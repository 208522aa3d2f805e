#include "cancellable_flow.h"

#include "core/async/signal.h"

namespace qor::client::qorctl {

CancellableFlow::CancellableFlow() {
  QObject::connect(&stop_, &StopRequest::requested, this, &CancellableFlow::onStopRequested);
}

CancellableFlow::~CancellableFlow() = default;

void CancellableFlow::setCancellable(bool cancellable) {
  cancellable_ = cancellable;
  if (cancellable_ && requested_) scheduleStop();
}

void CancellableFlow::onStopRequested() {
  if (ended_) return;
  const bool first = !requested_;
  requested_ = true;
  if (cancellable_) scheduleStop();
  else if (first) Q_EMIT stopDeferred();
}

// The flow may have said it is cancellable from inside one of its own steps; its frames
// can only be destroyed once that step has suspended, so the stop is posted.
void CancellableFlow::scheduleStop() {
  QMetaObject::invokeMethod(this, &CancellableFlow::stopIfAllowed, Qt::QueuedConnection);
}

// Checked again here: the flow may have moved on (or ended) since the stop was posted.
void CancellableFlow::stopIfAllowed() {
  if (ended_ || !requested_ || !cancellable_) return;
  ended_ = true;
  flowOwner_.reset();
  Q_EMIT ended();
}

async::Task<std::optional<int>> CancellableFlow::run(async::Task<int> flow) {
  flowOwner_ = std::make_unique<QObject>();
  async::spawn(flowOwner_.get(), std::move(flow), [this](int exit) {
    exit_ = exit;
    ended_ = true;
    Q_EMIT ended();
  });
  // The flow may end within its first step, before anything is awaited here.
  while (!ended_) co_await async::nextSignal(this, &CancellableFlow::ended);
  co_return exit_;
}

}  // namespace qor::client::qorctl
