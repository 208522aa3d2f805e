// A sign-in flow that Ctrl+C or a termination request may stop. Stopping destroys the
// flow's coroutine frames where they wait, so it is done only where that leaves what
// is stored whole: as the flow moves on, the command says whether it is at such a
// point (`setCancellable`). A request that comes while the flow is elsewhere (say,
// storing the session the service just handed out) takes effect at the next such
// point; when the flow ends first, its own outcome stands.
#pragma once

#include <QtCore/QObject>

#include <memory>
#include <optional>

#include "core/async/task.h"
#include "stop_request.h"

namespace qor::client::qorctl {

class CancellableFlow : public QObject {
  Q_OBJECT
 public:
  CancellableFlow();
  ~CancellableFlow() override;

  // Whether stopping the flow right now would leave nothing half-done.
  void setCancellable(bool cancellable);

  // Runs `flow` to its exit code; none when it was stopped.
  async::Task<std::optional<int>> run(async::Task<int> flow);

 Q_SIGNALS:
  // A stop was asked for while the flow may not be stopped; it stops at the next chance.
  void stopDeferred();
  void ended();

 private:
  void onStopRequested();
  void stopIfAllowed();
  void scheduleStop();

  StopRequest stop_;
  std::unique_ptr<QObject> flowOwner_;  // destroying it destroys the flow's frames
  bool requested_ = false;
  bool cancellable_ = false;
  bool ended_ = false;
  std::optional<int> exit_;
};

}  // namespace qor::client::qorctl
