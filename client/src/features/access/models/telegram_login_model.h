// The Telegram sign-in sheet's view model: the sign-in phase flattened into what the
// tab shows for it (spinner lines, the QR payload and short code with the wait, the
// activation line, the failure body) and the tab's taps handed to the controller. The
// sheet closes with true 350 ms after the phase turns enrolled.
#pragma once

#include <QtCore/QObject>
#include <QtCore/QTimer>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "core/signin/telegram_login_phase.h"

namespace qor::sheets {

struct TelegramLoginActions {
  std::function<void()> start;  // reset, then start
  std::function<void()> restart;
  std::function<void()> cancel;
  std::function<void()> openTelegram;
  std::function<void(const QString& text, const QString& notice)> copy;
};

class TelegramLoginModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app over the Telegram sign-in")
  // "spinner", "awaiting", "enrolled", "failure".
  Q_PROPERTY(QString view READ view NOTIFY changed)
  Q_PROPERTY(QString spinnerText READ spinnerText NOTIFY changed)
  Q_PROPERTY(QString waitingLine READ waitingLine NOTIFY changed)
  Q_PROPERTY(QString lateNote READ lateNote NOTIFY changed)
  Q_PROPERTY(QString qrPayload READ qrPayload NOTIFY changed)
  Q_PROPERTY(QString shortCode READ shortCode NOTIFY changed)
  Q_PROPERTY(QString failureTitle READ failureTitle NOTIFY changed)
  Q_PROPERTY(QString failureText READ failureText NOTIFY changed)
  Q_PROPERTY(bool retryable READ retryable NOTIFY changed)

 public:
  static constexpr int kCloseAfterEnrolledMs = 350;

  explicit TelegramLoginModel(TelegramLoginActions actions, QObject* parent = nullptr);

  void setPhase(signin::TgLoginPhase phase);
  const signin::TgLoginPhase& phase() const { return phase_; }

  QString view() const;
  QString spinnerText() const;
  QString waitingLine() const;
  QString lateNote() const;
  QString qrPayload() const;
  QString shortCode() const;
  QString failureTitle() const;
  QString failureText() const;
  bool retryable() const;

  Q_INVOKABLE void open();
  Q_INVOKABLE void openTelegram();
  Q_INVOKABLE void cancel();
  Q_INVOKABLE void restart();
  Q_INVOKABLE void copyCode();
  // The sheet went away (closed by the user, or after enrolment): nothing more to close.
  Q_INVOKABLE void closed();

 Q_SIGNALS:
  void changed();
  void finished(bool result);

 private:
  qint64 secondsWaiting() const;

  TelegramLoginActions actions_;
  signin::TgLoginPhase phase_ = signin::TgLoginIdle{};
  QTimer closeTimer_;
};

}  // namespace qor::sheets
