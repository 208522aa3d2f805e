#include <gtest/gtest.h>

#include <atomic>
#include <future>

#include "core/async/signal.h"
#include "core/async/task.h"
#include "core/vpn/installed_apps_provider.h"

namespace qor::vpn {
namespace {

// A scan that counts its runs; each run names its app after its number.
struct FakeScan {
  std::shared_ptr<std::atomic<int>> runs = std::make_shared<std::atomic<int>>(0);

  InstalledAppsProvider::Loader loader() const {
    return [runs = runs] {
      const int run = ++*runs;
      return std::vector<InstalledApp>{{"app" + std::to_string(run) + ".exe", "App", std::nullopt}};
    };
  }
};

void awaitChange(InstalledAppsProvider& provider) {
  auto wait = [](InstalledAppsProvider* p) -> async::Task<void> {
    co_await async::nextSignal(p, &InstalledAppsProvider::changed);
  };
  async::waitFor(wait(&provider));
}

TEST(InstalledAppsProvider, ScansOnFirstWatchOnlyAndShares) {
  FakeScan scan;
  InstalledAppsProvider provider(scan.loader());
  EXPECT_EQ(*scan.runs, 0);
  EXPECT_FALSE(provider.value());

  auto first = provider.watch();
  EXPECT_TRUE(provider.loading());
  awaitChange(provider);
  ASSERT_TRUE(provider.value());
  EXPECT_EQ(provider.value()->front().id, "app1.exe");

  auto second = provider.watch();
  EXPECT_FALSE(provider.loading());
  EXPECT_EQ(*scan.runs, 1);
}

TEST(InstalledAppsProvider, DropsTheListWhenTheLastWatcherLeavesAndScansAfresh) {
  FakeScan scan;
  InstalledAppsProvider provider(scan.loader());
  {
    auto watch = provider.watch();
    awaitChange(provider);
  }
  EXPECT_FALSE(provider.value());
  auto again = provider.watch();
  awaitChange(provider);
  ASSERT_TRUE(provider.value());
  EXPECT_EQ(provider.value()->front().id, "app2.exe");
}

TEST(InstalledAppsProvider, AScanWhoseWatchersLeftIsIgnored) {
  std::promise<void> staleStarted, releaseStale, releaseFresh, staleReturned;
  auto stale = releaseStale.get_future().share();
  auto fresh = releaseFresh.get_future().share();
  std::atomic<int> call{0};
  InstalledAppsProvider provider([&, stale, fresh] {
    if (call++ == 0) {
      staleStarted.set_value();
      stale.wait();
      staleReturned.set_value();
      return std::vector<InstalledApp>{{"stale.exe", "Stale", std::nullopt}};
    }
    fresh.wait();
    return std::vector<InstalledApp>{{"fresh.exe", "Fresh", std::nullopt}};
  });
  {
    // Each scan runs on a thread of its own: the second must not overtake the first to
    // the loader, or it would be handed the stale answer.
    auto gone = provider.watch();
    staleStarted.get_future().wait();
  }  // leaves while the first scan runs
  auto watch = provider.watch();
  // The abandoned scan finishes first; only the scan of the current watcher may count.
  releaseStale.set_value();
  staleReturned.get_future().wait();
  releaseFresh.set_value();
  awaitChange(provider);
  ASSERT_TRUE(provider.value());
  EXPECT_EQ(provider.value()->front().id, "fresh.exe");
}

}  // namespace
}  // namespace qor::vpn
