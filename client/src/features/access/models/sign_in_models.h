// The account sign-in sheet (one button per offered provider) and the dialog that waits
// for an OAuth sign-in in the browser, as view models: what they show and what their
// buttons do. The app runs the flows behind them.
#pragma once

#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>

#include "core/signin/auth_providers_api.h"
#include "core/signin/oauth_login.h"

namespace qor::sheets {

class AccountLoginModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app")
  Q_PROPERTY(bool telegram READ telegram NOTIFY changed)
  Q_PROPERTY(bool google READ google NOTIFY changed)
  Q_PROPERTY(bool apple READ apple NOTIFY changed)
 public:
  using QObject::QObject;

  void setProviders(signin::AuthProviders providers);
  bool telegram() const { return providers_.telegram; }
  bool google() const { return providers_.google; }
  bool apple() const { return providers_.apple; }

  // "telegram", "google" or "apple": closes the sheet with that provider.
  Q_INVOKABLE void choose(const QString& provider);
  Q_INVOKABLE void dismiss() { Q_EMIT chosen(QString()); }

 Q_SIGNALS:
  void changed();
  // The provider's id, or empty when the sheet was closed without one.
  void chosen(const QString& provider);

 private:
  signin::AuthProviders providers_;
};

struct OAuthWaitActions {
  std::function<void()> cancel;  // ends the running wait as cancelled
};

class OAuthWaitModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app over the OAuth wait")
  Q_PROPERTY(QString title READ title NOTIFY changed)
  Q_PROPERTY(QString text READ text CONSTANT)
 public:
  explicit OAuthWaitModel(OAuthWaitActions actions, QObject* parent = nullptr);

  // A wait for this provider ("Google", "Apple") began.
  void begin(const QString& providerLabel);
  // The wait ended; the dialog closes with its result.
  void end(const signin::OAuthLoginResult& result);

  QString title() const { return QStringLiteral("Вход через %1").arg(label_); }
  QString text() const {
    return QStringLiteral("Подтвердите вход в открывшемся окне браузера, затем вернитесь в приложение.");
  }

  Q_INVOKABLE void cancel();

 Q_SIGNALS:
  void changed();
  // "OAuthLoginOk", "OAuthLoginFailed" or "OAuthLoginCancelled".
  void finished(const QString& result);

 private:
  OAuthWaitActions actions_;
  QString label_;
  bool waiting_ = false;
};

}  // namespace qor::sheets
