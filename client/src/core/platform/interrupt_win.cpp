// The console calls its control handler on a thread of its own; Ctrl+C and Ctrl+Break
// are passed to the handler and reported as handled, so the process carries on.
#include "core/platform/interrupt.h"

#include <windows.h>

#include <mutex>

namespace qor::client::platform {
namespace {

std::mutex gLock;
std::function<void()> gHandler;

BOOL WINAPI onConsoleControl(DWORD event) {
  if (event != CTRL_C_EVENT && event != CTRL_BREAK_EVENT) return FALSE;
  std::function<void()> handler;
  {
    std::lock_guard lock(gLock);
    handler = gHandler;
  }
  if (!handler) return FALSE;
  handler();
  return TRUE;
}

}  // namespace

struct InterruptWatch::State {};

InterruptWatch::InterruptWatch(std::function<void()> handler) : state_(std::make_unique<State>()) {
  {
    std::lock_guard lock(gLock);
    gHandler = std::move(handler);
  }
  SetConsoleCtrlHandler(&onConsoleControl, TRUE);
}

InterruptWatch::~InterruptWatch() {
  SetConsoleCtrlHandler(&onConsoleControl, FALSE);
  std::lock_guard lock(gLock);
  gHandler = nullptr;
}

}  // namespace qor::client::platform
