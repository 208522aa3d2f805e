// The holder of the key catalog. It merges once after creation and again whenever the
// linked-keys state, the session or the access binding changes; changes that arrive
// together cost one merge. Server keys that belong to this device are written to the
// local store on the way, without waiting.
#pragma once

#include <QtCore/QObject>

#include <memory>

#include "core/access/access_binding_notifier.h"
#include "core/access/activated_keys_store.h"
#include "core/access/key_catalog.h"
#include "core/account/linked_keys_controller.h"
#include "core/session/session_snapshot.h"

namespace qor::account {

class KeyCatalogController : public QObject {
  Q_OBJECT
 public:
  KeyCatalogController(std::shared_ptr<access::ActivatedKeysStore> store, LinkedKeysController& linkedKeys,
                       session::SessionSnapshotNotifier& session, access::AccessBindingNotifier& binding);

  // Starts as loading and never returns there.
  const access::KeyCatalogState& state() const { return state_; }
  // Reloads the server's list through the linked-keys state, then merges.
  async::Task<void> refresh();

 Q_SIGNALS:
  void stateChanged();

 private:
  void scheduleMerge();
  void merge();
  access::ServerKeys serverKeys() const;

  std::shared_ptr<access::ActivatedKeysStore> store_;
  LinkedKeysController& linkedKeys_;
  session::SessionSnapshotNotifier& session_;
  access::AccessBindingNotifier& binding_;
  access::KeyCatalogState state_ = access::KeyCatalogLoading{};
  bool mergeScheduled_ = false;
};

}  // namespace qor::account
