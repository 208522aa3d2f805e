// Stand-ins for what the updater reaches outside the install folder: the service
// manager, the killer, the relaunch and the clock; and a copier that can keep chosen
// files unwritable for a while, the way a program that has not let go of a file does.
#pragma once

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"
#include "file_swap.h"
#include "process_killer.h"
#include "relaunch.h"
#include "service_manager.h"

namespace qor::updater::testing {

// Time moves only when someone sleeps, so waits of seconds pass at once and exactly.
class FakeClock final : public Clock {
 public:
  TimePoint now() override { return now_; }
  void sleep(std::chrono::milliseconds duration) override { now_ += duration; }
  [[nodiscard]] std::chrono::milliseconds elapsed() const {
    return std::chrono::duration_cast<std::chrono::milliseconds>(now_ - TimePoint{});
  }

 private:
  TimePoint now_{};
};

// Records every call, in order, into one shared list ("stop qor-agent", "kill …").
using CallLog = std::vector<std::string>;

class FakeServices final : public ServiceManager {
 public:
  explicit FakeServices(CallLog& calls) : calls_(calls) {}
  // What each query answers, in turn; the last answer repeats.
  std::vector<Result<ServiceState>> answers{ServiceState::stopped};
  int queries = 0;

  Status stop(const std::string& service) override {
    calls_.push_back("stop " + service);
    return {};
  }
  Result<ServiceState> query(const std::string& service) override {
    calls_.push_back("query " + service);
    const auto index = std::min<std::size_t>(static_cast<std::size_t>(queries), answers.size() - 1);
    ++queries;
    return answers[index];
  }
  Status start(const std::string& service) override {
    calls_.push_back("start " + service);
    return {};
  }

 private:
  CallLog& calls_;
};

class FakeKiller final : public ProcessKiller {
 public:
  explicit FakeKiller(CallLog& calls) : calls_(calls) {}
  Status kill_by_name(const std::string& image, bool with_children) override {
    calls_.push_back(std::string(with_children ? "kill tree " : "kill ") + image);
    return {};
  }

 private:
  CallLog& calls_;
};

class FakeRelauncher final : public Relauncher {
 public:
  explicit FakeRelauncher(CallLog& calls) : calls_(calls) {}
  std::optional<std::string> failure;  // every relaunch fails with this
  Status relaunch(const std::filesystem::path& ui_exe, const std::filesystem::path& install_dir) override {
    calls_.push_back("relaunch " + ui_exe.string() + " in " + install_dir.string());
    if (failure) return Error(*failure);
    return {};
  }

 private:
  CallLog& calls_;
};

// Real copies, except into the files named in `locks`: those fail, and stay untouched,
// while the fake clock is inside the lock's time span.
class LockingCopier final : public FileCopier {
 public:
  struct Lock {
    std::chrono::milliseconds from{0};
    std::optional<std::chrono::milliseconds> until;  // nullopt: for good
  };
  explicit LockingCopier(FakeClock& clock) : clock_(clock) {}
  std::map<std::filesystem::path, Lock> locks;
  std::vector<std::filesystem::path> writes;  // every attempt, in order

  Status copy_file(const std::filesystem::path& from, const std::filesystem::path& to) override {
    writes.push_back(to);
    if (auto it = locks.find(to); it != locks.end()) {
      const auto now = clock_.elapsed();
      if (now >= it->second.from && (!it->second.until || now < *it->second.until)) {
        return Error("The process cannot access the file because it is being used by another process");
      }
    }
    return real_.copy_file(from, to);
  }

 private:
  FakeClock& clock_;
  SystemFileCopier real_;
};

}  // namespace qor::updater::testing
