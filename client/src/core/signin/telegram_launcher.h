// Opens a link to Telegram. A public link to a bot or a channel ("https://t.me/name?…")
// is first tried in the app's own form ("tg://resolve?domain=name&…"), so the installed
// app opens it without a browser page in between; anything else opens as given.
#pragma once

#include <QtCore/QString>
#include <QtCore/QUrl>

#include <optional>

namespace qor::signin {

// The desktop's way of opening links in other applications.
class UrlOpener {
 public:
  virtual ~UrlOpener() = default;
  // Whether an application is registered for the link's scheme.
  virtual bool canOpen(const QUrl& url) = 0;
  // False when the link could not be handed over.
  virtual bool open(const QUrl& url) = 0;
};

// The system's opener (xdg-open on Linux, the shell on Windows).
class DesktopUrlOpener final : public UrlOpener {
 public:
  bool canOpen(const QUrl& url) override;
  bool open(const QUrl& url) override;
};

// The app form of a public Telegram link, or nothing when the link is already in the
// "tg" scheme, is on another host, or does not name exactly one thing.
std::optional<QUrl> telegramAppLink(const QUrl& link);

// Never fails: false when neither form could be opened.
bool launchTelegram(UrlOpener& opener, const QString& link);

}  // namespace qor::signin
