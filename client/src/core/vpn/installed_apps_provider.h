// The installed applications as the split-tunnel picker watches them: scanned on a
// worker when the first watcher arrives, kept while anyone watches, and dropped when
// the last watcher leaves, so a later picker sees applications installed meanwhile.
#pragma once

#include <QObject>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "core/async/task.h"
#include "core/vpn/installed_apps.h"

namespace qor::vpn {

class InstalledAppsProvider : public QObject {
  Q_OBJECT
 public:
  // Runs on a worker thread; must not touch objects of the calling thread.
  using Loader = std::function<std::vector<InstalledApp>()>;

  // Held by a watching screen; the value lives while at least one Watch does.
  class Watch {
   public:
    explicit Watch(InstalledAppsProvider* provider);
    Watch(Watch&& other) noexcept;
    Watch& operator=(Watch&& other) noexcept;
    Watch(const Watch&) = delete;
    Watch& operator=(const Watch&) = delete;
    ~Watch();

   private:
    void release();
    InstalledAppsProvider* provider_;
  };

  explicit InstalledAppsProvider(Loader loader = [] { return loadInstalledApps(); },
                                 QObject* parent = nullptr);

  [[nodiscard]] Watch watch() { return Watch(this); }
  // None while loading or when nobody watches.
  const std::optional<std::vector<InstalledApp>>& value() const { return value_; }
  bool loading() const { return loading_; }

 signals:
  void changed();

 private:
  void addWatcher();
  void removeWatcher();
  async::Task<void> load(unsigned generation);

  Loader loader_;
  int watchers_ = 0;
  unsigned generation_ = 0;  // bumped when the value is dropped, to ignore late scans
  bool loading_ = false;
  std::optional<std::vector<InstalledApp>> value_;
};

}  // namespace qor::vpn
