// The enter-key sheet's view model: the redeem phase flattened into what the tab shows
// (banner, field error, activation hint, enrol-failed notice), the code formatted on
// every edit, and the sheet's taps handed to the redeem flow. The sheet closes with true
// once a submitted code ends enrolled.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "core/redeem/access_redeem_controller.h"

namespace qor::sheets {

// An edit of a code field run through the code formatter: {"text", "caret"}.
QVariantMap formatCodeEdit(const QString& text);

struct EnterKeyActions {
  std::function<void()> reset;  // the redeem controller back to idle
  // Redeems the entered text (format and fingerprint checks first); `done` runs after.
  std::function<void(const QString& entered, std::function<void()> done)> submit;
  std::function<void(std::function<void()> done)> retryEnroll;
  std::function<void()> buy;  // the bot's buy link through the Telegram launcher
};

class EnterKeyModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app over the redeem controller")
  Q_PROPERTY(bool busy READ busy NOTIFY changed)
  Q_PROPERTY(bool showBanner READ showBanner NOTIFY changed)
  Q_PROPERTY(QString bannerText READ bannerText NOTIFY changed)
  Q_PROPERTY(bool bannerOffersPurchase READ bannerOffersPurchase NOTIFY changed)
  Q_PROPERTY(QString fieldError READ fieldError NOTIFY changed)
  Q_PROPERTY(QString activationHint READ activationHint NOTIFY changed)
  Q_PROPERTY(bool enrollFailed READ enrollFailed NOTIFY changed)
  Q_PROPERTY(QString phaseName READ phaseName NOTIFY changed)

 public:
  explicit EnterKeyModel(EnterKeyActions actions, QObject* parent = nullptr);

  void setPhase(redeem::RedeemPhase phase);
  const redeem::RedeemPhase& phase() const { return phase_; }

  bool busy() const;
  bool showBanner() const;
  QString bannerText() const;
  bool bannerOffersPurchase() const;
  QString fieldError() const;
  QString activationHint() const;
  bool enrollFailed() const;
  QString phaseName() const { return redeem::redeemPhaseName(phase_); }

  // The sheet opened: a clean controller.
  Q_INVOKABLE void open();
  // An edit of the field: the formatted text and caret ({"text", "caret"}); an edit after
  // a failure clears it.
  Q_INVOKABLE QVariantMap edited(const QString& text);
  Q_INVOKABLE void submit(const QString& text);
  Q_INVOKABLE void retryEnroll();
  Q_INVOKABLE void buy();

 Q_SIGNALS:
  void changed();
  // Close the sheet with this result.
  void finished(bool result);

 private:
  // After a submit or a retry: an enrolled phase closes the sheet.
  std::function<void()> closeWhenEnrolled();

  EnterKeyActions actions_;
  redeem::RedeemPhase phase_ = redeem::RedeemIdle{};
};

}  // namespace qor::sheets
