// A person's request to stop a foreground command: Ctrl+C or a termination request from
// the system. While an object of this class lives, those no longer end the process;
// they arrive as `requested` on the event loop, so the command can wind down cleanly.
#pragma once

#include <QtCore/QObject>

#include <memory>

namespace qor::client::qorctl {

class StopRequest : public QObject {
  Q_OBJECT
 public:
  StopRequest();
  ~StopRequest() override;
  StopRequest(const StopRequest&) = delete;
  StopRequest& operator=(const StopRequest&) = delete;

 Q_SIGNALS:
  void requested();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace qor::client::qorctl
