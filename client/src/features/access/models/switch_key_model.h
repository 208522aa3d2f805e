// The switch-key sheet's view model: its own state (the key being switched and its
// stage, the last error and its key, the close attempt, the add-key block) with the
// redeem phase and the key catalog it watches, flattened into the progress strip, the
// banners, the key cards and the add-key block. Taps start a switch by entry; a redeem
// in the add-key block that ends enrolled switches to the redeemed key by id.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "core/access/key_catalog.h"
#include "core/redeem/access_redeem_controller.h"
#include "core/redeem/key_switch.h"
#include "features/access/logic/switch_sheet.h"
#include "row_list_model.h"

namespace qor::sheets {

struct SwitchKeyActions {
  std::function<void()> resetRedeem;
  std::function<void()> refreshCatalog;
  using Done = std::function<void(redeem::SwitchOutcome)>;
  std::function<void(const access::KeyCatalogEntry& entry, Done done)> switchTo;
  std::function<void(const QString& accessKeyId, Done done)> switchById;
  // The add-key block's code: the format check, then the redeem with the stored fingerprint.
  std::function<void(const QString& entered)> redeem;
  std::function<void()> buy;
};

struct SwitchKeyInputs {
  redeem::RedeemPhase redeemPhase = redeem::RedeemIdle{};
  access::KeyCatalogState catalog = access::KeyCatalogLoading{};
  bool linkedKeysLoading = false;
  QString sessionKeyId;
};

class SwitchKeyModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app over the key switch")
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(QString closeTooltip READ closeTooltip NOTIFY changed)
  Q_PROPERTY(QString progressLabel READ progressLabel NOTIFY changed)
  Q_PROPERTY(QString progressNote READ progressNote NOTIFY changed)
  Q_PROPERTY(QString redeemBannerText READ redeemBannerText NOTIFY changed)
  Q_PROPERTY(bool redeemBannerOffersPurchase READ redeemBannerOffersPurchase NOTIFY changed)
  Q_PROPERTY(QString switchErrorBanner READ switchErrorBanner NOTIFY changed)
  Q_PROPERTY(QObject* keys READ keys CONSTANT)
  Q_PROPERTY(bool keysLoading READ keysLoading NOTIFY changed)
  Q_PROPERTY(bool staleList READ staleList NOTIFY changed)
  // With no listed keys: "placeholder", "failed" or "none"; empty while keys are listed.
  Q_PROPERTY(QString emptyState READ emptyState NOTIFY changed)
  Q_PROPERTY(bool addOpen READ addOpen NOTIFY changed)

 public:
  explicit SwitchKeyModel(SwitchKeyActions actions, QObject* parent = nullptr);

  void setInputs(SwitchKeyInputs inputs, const QDateTime& now = QDateTime::currentDateTimeUtc());
  const SwitchKeyInputs& inputs() const { return inputs_; }
  // The switcher's progress for the key being switched.
  void setProgress(const QString& accessKeyId, redeem::SwitchStage stage);

  bool busy() const;
  QString closeTooltip() const;
  QString progressLabel() const;
  QString progressNote() const;
  QString redeemBannerText() const;
  bool redeemBannerOffersPurchase() const;
  QString switchErrorBanner() const;
  RowListModel* keys() { return &keys_; }
  bool keysLoading() const;
  bool staleList() const;
  QString emptyState() const;
  bool addOpen() const { return addOpen_; }

  Q_INVOKABLE void open();
  // The close button or the system back: closes when idle, else only marks the attempt.
  Q_INVOKABLE void requestClose();
  Q_INVOKABLE void tapKey(int row);
  Q_INVOKABLE void refresh();
  Q_INVOKABLE void openAdd();
  Q_INVOKABLE void cancelAdd();
  Q_INVOKABLE QVariantMap edited(const QString& text);
  Q_INVOKABLE void submitAdd(const QString& text);
  Q_INVOKABLE void buy();

 Q_SIGNALS:
  void changed();
  void finished(bool result);

 private:
  SwitchActivity activity() const;
  QList<access::KeyCatalogEntry> listed() const;
  void rebuild();
  void runSwitch(const QString& keyId, const std::function<void(SwitchKeyActions::Done)>& start);
  void onOutcome(const redeem::SwitchOutcome& outcome);

  SwitchKeyActions actions_;
  SwitchKeyInputs inputs_;
  QDateTime now_ = QDateTime::currentDateTimeUtc();
  std::optional<QString> switchingKeyId_;
  std::optional<redeem::SwitchStage> stage_;
  std::optional<redeem::SwitchFailed> lastError_;
  bool closeAttempted_ = false;
  bool addOpen_ = false;
  bool isOpen_ = false;
  RowListModel keys_;
};

}  // namespace qor::sheets
