/*
 * Keeps the device's activated keys as serialized text in the preferences store and rereads that
 * text on every call instead of caching it. Each write has a public entry that queues on the Chain
 * and a Now body that reads, changes and persists the whole list. This way each read-modify-write
 * starts from the result of the one before.
 */
#include "core/access/activated_keys_store.h"

#include "core/async/shared_outcome.h"
#include "core/storage/verified_write.h"

namespace qor::access {

// Runs the store's writes one after another. Each write waits for the one asked for
// before it; the wait ends however that one ended (also when its caller went away).
class ActivatedKeysStore::Chain {
 public:
  template <class T>
  async::Task<T> run(async::Task<T> work) {
    // The run makes itself the tail before waiting, so the next run waits on it.
    auto previous = tail_;
    auto mine = std::make_shared<async::SharedOutcome<bool>>();
    tail_ = mine;
    // Declared before the wait, so the outcome is set however this coroutine leaves: a result, an
    // error or destruction mid-wait.
    Done done{mine};
    if (previous) co_await previous->wait();
    co_return co_await std::move(work);
  }

 private:
  struct Done {
    std::shared_ptr<async::SharedOutcome<bool>> outcome;
    ~Done() { outcome->set(true); }
  };
  std::shared_ptr<async::SharedOutcome<bool>> tail_;
};

ActivatedKeysStore::ActivatedKeysStore(std::shared_ptr<storage::PreferencesStore> preferences)
    : preferences_(std::move(preferences)), chain_(std::make_unique<Chain>()) {}

ActivatedKeysStore::~ActivatedKeysStore() = default;

QList<LocalActivatedKey> ActivatedKeysStore::readAll() const {
  // Without a preferences store every read is empty, while persist reports an error.
  if (!preferences_) return {};
  auto stored = preferences_->getString(kActivatedKeysPreference);
  if (!stored) return {};
  return parseLocalActivatedKeys(QString::fromStdString(*stored), QDateTime::currentDateTimeUtc());
}

std::optional<LocalActivatedKey> ActivatedKeysStore::find(const QString& accessKeyId) const {
  // An empty id matches nothing, even a stored record whose id is empty.
  if (accessKeyId.isEmpty()) return std::nullopt;
  for (LocalActivatedKey& key : readAll()) {
    if (key.accessKeyId == accessKeyId) return std::move(key);
  }
  return std::nullopt;
}

async::Task<Status> ActivatedKeysStore::persist(const QList<LocalActivatedKey>& keys) {
  if (!preferences_) co_return Error("ActivatedKeysStore: no preferences store");
  std::string text = serializeLocalActivatedKeys(keys).toStdString();
  storage::VerifiedWrite io;
  // The lambdas hold their own shared pointer and a copy of the text, so both stay alive for the
  // whole verified write.
  io.write = [prefs = preferences_, text] { return prefs->setString(kActivatedKeysPreference, text); };
  io.readBack = [prefs = preferences_]() -> Result<std::optional<std::string>> {
    return prefs->getString(kActivatedKeysPreference);
  };
  co_return co_await storage::writeVerified("ActivatedKeysStore", kActivatedKeysPreference, std::move(text),
                                            std::move(io));
}

async::Task<Status> ActivatedKeysStore::upsert(LocalActivatedKey key) {
  co_return co_await chain_->run(upsertNow(std::move(key)));
}

async::Task<Status> ActivatedKeysStore::upsertNow(LocalActivatedKey key) {
  // Refused before anything is read, so an id-less key never reaches the stored list.
  if (key.accessKeyId.isEmpty()) co_return Error("ActivatedKeysStore: a key needs an id");
  QList<LocalActivatedKey> keys = readAll();
  auto stored = std::find_if(keys.begin(), keys.end(),
                             [&](const LocalActivatedKey& k) { return k.accessKeyId == key.accessKeyId; });
  if (stored == keys.end()) {
    keys.append(std::move(key));
  } else {
    // Fields the new key lacks keep their stored values, but status is always replaced. An upsert
    // that carries status "revoked" and no code keeps the stored code and revokes the record.
    LocalActivatedKey merged = *stored;
    merged.activatedAt = std::min(stored->activatedAt, key.activatedAt);
    merged.lastSeenAt = std::max(stored->lastSeenAt, key.lastSeenAt);
    if (!key.deviceFingerprint.isEmpty()) merged.deviceFingerprint = key.deviceFingerprint;
    if (key.code) merged.code = key.code;
    if (key.label) merged.label = key.label;
    if (key.plan) merged.plan = key.plan;
    if (key.validUntil) merged.validUntil = key.validUntil;
    merged.status = key.status;
    *stored = std::move(merged);
  }
  co_return co_await persist(keys);
}

async::Task<Result<int>> ActivatedKeysStore::pruneRevokedOlderThan(std::chrono::hours age) {
  co_return co_await chain_->run(pruneNow(age));
}

async::Task<Result<int>> ActivatedKeysStore::pruneNow(std::chrono::hours age) {
  QList<LocalActivatedKey> keys = readAll();
  // With 720 hours the cutoff is 2,592,000 seconds before now. A revoked key last seen exactly at
  // the cutoff is kept, because the test is strictly earlier.
  const QDateTime cutoff =
      QDateTime::currentDateTimeUtc().addSecs(-std::chrono::duration_cast<std::chrono::seconds>(age).count());
  const qsizetype removed = keys.removeIf([&](const LocalActivatedKey& k) {
    return k.status == QLatin1String("revoked") && k.lastSeenAt < cutoff;
  });
  // When nothing is removed there is no write, so such a prune cannot fail on an unwritable store.
  if (removed == 0) co_return 0;
  // A failed write returns its error with a note naming the prune.
  if (Status st = co_await persist(keys); !st) co_return std::move(st).error().context("prune revoked keys");
  co_return static_cast<int>(removed);
}

}  // namespace qor::access
