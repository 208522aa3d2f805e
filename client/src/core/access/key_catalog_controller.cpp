/*
 * Keeps the merged key catalog current. The constructor subscribes to the linked-keys state, the
 * session and the access binding, and each change only schedules a merge. A merge reads the local
 * store, the server's list and the session, replaces the state and emits stateChanged, and starts
 * background writes of the keys to remember. refresh() reloads the server list and then merges at
 * once.
 */
#include "core/access/key_catalog_controller.h"

#include <QtCore/QTimer>

namespace qor::access {

KeyCatalogController::KeyCatalogController(std::shared_ptr<ActivatedKeysStore> store,
                                           account::LinkedKeysController& linkedKeys,
                                           session::SessionSnapshotNotifier& session, AccessBindingNotifier& binding)
    : store_(std::move(store)), linkedKeys_(linkedKeys), session_(session), binding_(binding) {
  connect(&linkedKeys_, &account::LinkedKeysController::stateChanged, this, &KeyCatalogController::scheduleMerge);
  connect(&session_, &session::SessionSnapshotNotifier::changed, this, &KeyCatalogController::scheduleMerge);
  connect(&binding_, &AccessBindingNotifier::changed, this, &KeyCatalogController::scheduleMerge);
  scheduleMerge();
}

// Coalesces signals: the flag stays set until the zero-delay timer fires on the event loop, so
// three changes in one turn of the loop give a single merge.
void KeyCatalogController::scheduleMerge() {
  if (mergeScheduled_) return;
  mergeScheduled_ = true;
  QTimer::singleShot(0, this, [this] {
    mergeScheduled_ = false;
    merge();
  });
}

ServerKeys KeyCatalogController::serverKeys() const {
  const auto& linked = linkedKeys_.state();
  if (const auto* loaded = std::get_if<account::LinkedKeysLoaded>(&linked)) return {loaded->keys, std::nullopt};
  if (const auto* failed = std::get_if<account::LinkedKeysError>(&linked)) return {{}, failed->error};
  // While the linked keys are still loading, the merge gets an empty list and no error.
  return {};
}

void KeyCatalogController::merge() {
  CatalogMerge merged = mergeKeyCatalog(store_->readAll(), serverKeys(), session_.value(), binding_.value());
  // Remembered in the background: the catalog shows the server's view either way, and a
  // failed write only means the key is not offered offline later.
  for (LocalActivatedKey& key : merged.toRemember) async::spawn(this, store_->upsert(std::move(key)), [](Status) {});
  state_ = std::move(merged.state);
  Q_EMIT stateChanged();
}

async::Task<void> KeyCatalogController::refresh() {
  co_await linkedKeys_.refresh();
  merge();
}

}  // namespace qor::access
