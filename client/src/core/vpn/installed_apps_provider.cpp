#include "core/vpn/installed_apps_provider.h"

#include <utility>

#include "core/async/worker.h"

namespace qor::vpn {

InstalledAppsProvider::Watch::Watch(InstalledAppsProvider* provider) : provider_(provider) {
  provider_->addWatcher();
}
InstalledAppsProvider::Watch::Watch(Watch&& other) noexcept
    : provider_(std::exchange(other.provider_, nullptr)) {}
InstalledAppsProvider::Watch& InstalledAppsProvider::Watch::operator=(Watch&& other) noexcept {
  if (this != &other) {
    release();
    provider_ = std::exchange(other.provider_, nullptr);
  }
  return *this;
}
InstalledAppsProvider::Watch::~Watch() { release(); }
void InstalledAppsProvider::Watch::release() {
  if (provider_) std::exchange(provider_, nullptr)->removeWatcher();
}

InstalledAppsProvider::InstalledAppsProvider(Loader loader, QObject* parent)
    : QObject(parent), loader_(std::move(loader)) {}

void InstalledAppsProvider::addWatcher() {
  if (watchers_++ > 0 || loading_) return;
  loading_ = true;
  async::spawn(this, load(generation_));
}

void InstalledAppsProvider::removeWatcher() {
  if (--watchers_ > 0) return;
  ++generation_;
  loading_ = false;
  if (value_) {
    value_.reset();
    emit changed();
  }
}

async::Task<void> InstalledAppsProvider::load(unsigned generation) {
  std::vector<InstalledApp> apps = co_await async::onWorker(loader_);
  // Everyone left while the scan ran: its result belongs to nobody.
  if (generation != generation_) co_return;
  loading_ = false;
  value_ = std::move(apps);
  emit changed();
}

}  // namespace qor::vpn
