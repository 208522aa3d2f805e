// A scripted service manager: installed or not, a start that succeeds, is refused or
// cannot be spawned, and a hook that runs on a successful start (e.g. bring a fake agent
// up). Calls arrive on worker threads, so everything here is thread-safe.
#pragma once

#include <atomic>
#include <functional>
#include <mutex>
#include <string>

#include "core/platform/service_control.h"

namespace qor::client::testing {

class FakeServiceControl final : public platform::ServiceControl {
 public:
  std::atomic<bool> installed{true};
  platform::ServiceStartOutcome startOutcome;  // set before the call under test
  std::function<void()> onStarted;             // runs on the worker before start returns

  std::atomic<int> queries{0};
  std::atomic<int> starts{0};

  bool isServiceInstalled() override {
    ++queries;
    return installed.load();
  }

  platform::ServiceStartOutcome startService() override {
    ++starts;
    if (startOutcome.kind == platform::ServiceStartOutcome::Kind::started && onStarted) onStarted();
    return startOutcome;
  }

  std::string toolName() const override { return "fakectl"; }
};

}  // namespace qor::client::testing
