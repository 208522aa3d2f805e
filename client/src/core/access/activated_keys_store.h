// The keys activated on this device, kept as one JSON array under the preferences key
// "qor.keys.activated". It outlives sign-outs: a key the user once had on this device can
// be offered again, and while offline its record tells what the key's state last was.
//
// Writes (upserts and the prune) run one after another in the order they were asked
// for, each a verified write; a failed one is reported to its caller and does not stop
// the ones after it. Reads never fail: a broken store reads as empty.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QList>
#include <QtCore/QObject>
#include <QtCore/QString>

#include <chrono>
#include <memory>
#include <optional>

#include "core/access/local_activated_key.h"
#include "core/async/task.h"
#include "core/storage/preferences_store.h"
#include "error.h"

namespace qor::access {

inline constexpr std::string_view kActivatedKeysPreference = "qor.keys.activated";

class ActivatedKeysStore {
 public:
  explicit ActivatedKeysStore(std::shared_ptr<storage::PreferencesStore> preferences);
  ActivatedKeysStore(const ActivatedKeysStore&) = delete;
  ActivatedKeysStore& operator=(const ActivatedKeysStore&) = delete;
  ~ActivatedKeysStore();

  QList<LocalActivatedKey> readAll() const;
  // The record of one key, e.g. for the last known binding of the session's key.
  std::optional<LocalActivatedKey> find(const QString& accessKeyId) const;

  // Adds the key, or merges it into its record: the earlier activation, the later sighting,
  // the new fingerprint unless empty, the new code, label, plan and valid-until where
  // given, and the new status.
  async::Task<Status> upsert(LocalActivatedKey key);
  // Removes revoked keys last seen longer ago than `age` (start-up uses 30 days) and
  // returns how many went; the store is written only when some did.
  async::Task<Result<int>> pruneRevokedOlderThan(std::chrono::hours age = kPruneAge);

  static constexpr std::chrono::hours kPruneAge{24 * 30};

 private:
  class Chain;

  Status writeAll(const QList<LocalActivatedKey>& keys);
  async::Task<Status> persist(const QList<LocalActivatedKey>& keys);
  async::Task<Status> upsertNow(LocalActivatedKey key);
  async::Task<Result<int>> pruneNow(std::chrono::hours age);

  std::shared_ptr<storage::PreferencesStore> preferences_;
  std::unique_ptr<Chain> chain_;
};

}  // namespace qor::access
