// The desktop's notification service as a test runs it: it records every Notify call
// and numbers notifications the way a real one does (a call that replaces an earlier
// notification keeps that one's number).
#pragma once

#include <QtCore/QObject>
#include <QtCore/QStringList>
#include <QtCore/QVariantMap>

#include <vector>

class NotificationServiceStandIn : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
 public:
  struct Call {
    QString appName;
    uint replacesId;
    QString appIcon;
    QString summary;
    QString body;
    QVariantMap hints;
    uint assignedId;
  };

  std::vector<Call> calls;

 public Q_SLOTS:
  uint Notify(const QString& appName, uint replacesId, const QString& appIcon, const QString& summary,
              const QString& body, const QStringList&, const QVariantMap& hints, int) {
    const uint id = replacesId != 0 ? replacesId : ++lastId_;
    calls.push_back({appName, replacesId, appIcon, summary, body, hints, id});
    return id;
  }
  QStringList GetCapabilities() { return {QStringLiteral("body")}; }

 private:
  uint lastId_ = 100;
};
