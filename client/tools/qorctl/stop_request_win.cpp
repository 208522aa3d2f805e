#include <windows.h>

#include <QtCore/QMetaObject>
#include <QtCore/QPointer>

#include "stop_request.h"

namespace qor::client::qorctl {
namespace {

// The StopRequest that console events go to; only one at a time.
QPointer<StopRequest> g_target;

BOOL WINAPI onConsoleEvent(DWORD event) {
  switch (event) {
    case CTRL_C_EVENT:
    case CTRL_BREAK_EVENT:
    case CTRL_CLOSE_EVENT:
    case CTRL_SHUTDOWN_EVENT:
      if (g_target) QMetaObject::invokeMethod(g_target.data(), &StopRequest::requested, Qt::QueuedConnection);
      return TRUE;
    default:
      return FALSE;
  }
}

}  // namespace

struct StopRequest::Impl {};

StopRequest::StopRequest() : impl_(std::make_unique<Impl>()) {
  g_target = this;
  ::SetConsoleCtrlHandler(&onConsoleEvent, TRUE);
}

StopRequest::~StopRequest() {
  ::SetConsoleCtrlHandler(&onConsoleEvent, FALSE);
  g_target = nullptr;
}

}  // namespace qor::client::qorctl
