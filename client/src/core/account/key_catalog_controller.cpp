/*
 * Holds the merged key catalog and rebuilds it whenever the linked-keys state, the session or the
 * access binding signals a change. Every signal goes through scheduleMerge, which defers the work
 * to the event loop. A merge combines the stored keys, the server's list and the session,
 * publishes the result and queues store writes without waiting for them.
 */
#include "core/account/key_catalog_controller.h"

#include <QtCore/QTimer>

namespace qor::account {

KeyCatalogController::KeyCatalogController(std::shared_ptr<access::ActivatedKeysStore> store,
                                           LinkedKeysController& linkedKeys,
                                           session::SessionSnapshotNotifier& session, access::AccessBindingNotifier& binding)
    : store_(std::move(store)), linkedKeys_(linkedKeys), session_(session), binding_(binding) {
  connect(&linkedKeys_, &LinkedKeysController::stateChanged, this, &KeyCatalogController::scheduleMerge);
  connect(&session_, &session::SessionSnapshotNotifier::changed, this, &KeyCatalogController::scheduleMerge);
  connect(&binding_, &access::AccessBindingNotifier::changed, this, &KeyCatalogController::scheduleMerge);
  scheduleMerge();
}

// The flag collapses a burst of signals into one merge: later calls return early until the
// zero-delay timer has run and cleared it.
void KeyCatalogController::scheduleMerge() {
  if (mergeScheduled_) return;
  mergeScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    mergeScheduled_ = false;
    merge();
  });
}

access::ServerKeys KeyCatalogController::serverKeys() const {
  const auto& linked = linkedKeys_.state();
  if (const auto* loaded = std::get_if<LinkedKeysLoaded>(&linked)) return {loaded->keys, std::nullopt};
  if (const auto* failed = std::get_if<LinkedKeysError>(&linked)) return {{}, failed->error};
  // A loading state gives no keys and no error, the same as an empty server list.
  return {};
}

void KeyCatalogController::merge() {
  access::CatalogMerge merged = access::mergeKeyCatalog(store_->readAll(), serverKeys(), session_.value(), binding_.value());
  // Remembered in the background: the catalog shows the server's view either way, and a
  // failed write only means the key is not offered offline later.
  for (access::LocalActivatedKey& key : merged.toRemember) async::spawn(this, store_->upsert(std::move(key)), [](Status) {});
  state_ = std::move(merged.state);
  Q_EMIT stateChanged();
}

// Merges right after the reload so the new state is in place when the task ends. The linked keys'
// own stateChanged still schedules one more merge later.
async::Task<void> KeyCatalogController::refresh() {
  co_await linkedKeys_.refresh();
  merge();
}

}  // namespace qor::account
