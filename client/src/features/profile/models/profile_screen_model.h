// The profile screen's ("Доступ") view model: the profile, session, access binding, key
// catalog, linked-keys and sessions states flattened into the cards the screen shows,
// each with the texts of the profile rules, and the screen's taps handed to the app.
// A card with nothing to show reports itself hidden, so it takes no space.
#pragma once

#include <QtCore/QDateTime>
#include <QtCore/QObject>
#include <QtQml/qqmlregistration.h>

#include <functional>
#include <optional>

#include "core/access/access_binding.h"
#include "core/access/key_catalog.h"
#include "core/account/linked_keys_controller.h"
#include "core/account/profile_controller.h"
#include "core/account/sessions_controller.h"
#include "core/storage/persisted_session.h"
#include "row_list_model.h"

namespace qor::profile {

// Callbacks the app supplies for the screen's taps. Any of them may be left empty, and the model
// then skips that tap.
struct ProfileActions {
  std::function<void()> signOutAccount;  // the account-only sign-out, then home
  std::function<void()> quitApp;
  std::function<void()> refreshProfile;
  std::function<void()> refreshSessions;
  std::function<void()> refreshCatalog;
  std::function<void()> refreshLinkedKeys;
  // Gets the text to put on the clipboard and the notice to show afterwards, for example "Код
  // скопирован".
  std::function<void(const QString& text, const QString& notice)> copy;
  std::function<void(const QString& sheet)> openSheet;  // "telegram", "enterKey"
  std::function<void()> buy;          // the bot's buy link
  std::function<void()> openBotKeys;  // the bot link with the payload "keys"
  std::function<void()> deleteAccount;
  std::function<void()> shown;  // the tab is on screen: its states start loading
};

// One snapshot of everything the screen reads, replaced whole by each setInputs call. The defaults
// are loading states, so before the first call the screen reads "loading" and the key list reads
// "loading".
struct ProfileInputs {
  account::ProfileFetchState profile = account::ProfileLoading{};
  // With no stored session, the identity card, the Telegram card, the non-Telegram warning and the
  // danger zone all stay hidden.
  std::optional<storage::PersistedSession> session;
  // Feeds the "Ваш доступ" summary and copyCurrentKey.
  access::AccessBinding binding;
  access::KeyCatalogState catalog = access::KeyCatalogLoading{};
  account::LinkedKeysState linkedKeys = account::LinkedKeysLoading{};
  account::SessionsFetchState sessions = account::SessionsLoading{};
};

// Every value property notifies through the single changed signal, so QML re-reads all of them
// after each setInputs. The three list objects are CONSTANT because the same members are kept and
// only their rows are replaced.
class ProfileScreenModel : public QObject {
  Q_OBJECT
  QML_ELEMENT
  QML_UNCREATABLE("made by the app over the account state")
  // "loading", "error", "tgOnly", "loaded".
  Q_PROPERTY(QString body READ body NOTIFY changed)
  Q_PROPERTY(QString errorTitle READ errorTitle NOTIFY changed)
  Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
  Q_PROPERTY(bool showIdentity READ showIdentity NOTIFY changed)
  Q_PROPERTY(QString avatarUrl READ avatarUrl NOTIFY changed)
  Q_PROPERTY(QString avatarLetter READ avatarLetter NOTIFY changed)
  Q_PROPERTY(QString identityName READ identityName NOTIFY changed)
  Q_PROPERTY(QString identitySubtitle READ identitySubtitle NOTIFY changed)
  Q_PROPERTY(bool showNonTgWarning READ showNonTgWarning NOTIFY changed)
  Q_PROPERTY(bool showTelegramCard READ showTelegramCard NOTIFY changed)
  Q_PROPERTY(QString telegramTitle READ telegramTitle NOTIFY changed)
  Q_PROPERTY(QString telegramSubtitle READ telegramSubtitle NOTIFY changed)
  Q_PROPERTY(bool showNoKeyCard READ showNoKeyCard NOTIFY changed)
  Q_PROPERTY(bool showSummary READ showSummary NOTIFY changed)
  Q_PROPERTY(QString summaryChip READ summaryChip NOTIFY changed)
  Q_PROPERTY(QString summaryTone READ summaryTone NOTIFY changed)
  Q_PROPERTY(QString summaryCode READ summaryCode NOTIFY changed)
  Q_PROPERTY(QString summaryPlan READ summaryPlan NOTIFY changed)
  Q_PROPERTY(QString termLabel READ termLabel NOTIFY changed)
  Q_PROPERTY(QString termDate READ termDate NOTIFY changed)
  Q_PROPERTY(bool showSessions READ showSessions NOTIFY changed)
  // "loading", "error", "empty", "list".
  Q_PROPERTY(QString sessionsState READ sessionsState NOTIFY changed)
  Q_PROPERTY(QString sessionsError READ sessionsError NOTIFY changed)
  Q_PROPERTY(QObject* sessions READ sessions CONSTANT)
  // "loading", "error", "empty", "list".
  Q_PROPERTY(QString keysState READ keysState NOTIFY changed)
  Q_PROPERTY(QString keysError READ keysError NOTIFY changed)
  Q_PROPERTY(bool keysStale READ keysStale NOTIFY changed)
  Q_PROPERTY(QObject* serverKeys READ serverKeys CONSTANT)
  Q_PROPERTY(QObject* localKeys READ localKeys CONSTANT)
  Q_PROPERTY(bool showDangerZone READ showDangerZone NOTIFY changed)

 public:
  explicit ProfileScreenModel(ProfileActions actions, QObject* parent = nullptr);

  // Relative texts such as "5 мин назад" are computed at this time. They do not age until the next
  // call. A fixed time can be passed to get repeatable texts.
  void setInputs(ProfileInputs inputs, const QDateTime& now = QDateTime::currentDateTimeUtc());
  const ProfileInputs& inputs() const { return inputs_; }

  QString body() const;
  QString errorTitle() const;
  QString errorText() const;
  bool showIdentity() const;
  QString avatarUrl() const;
  QString avatarLetter() const;
  QString identityName() const;
  QString identitySubtitle() const;
  bool showNonTgWarning() const;
  bool showTelegramCard() const;
  QString telegramTitle() const;
  QString telegramSubtitle() const;
  // The no-key card replaces the summary for a Telegram-only profile, and the summary and sessions
  // show only for a loaded one.
  bool showNoKeyCard() const { return body() == QLatin1String("tgOnly"); }
  bool showSummary() const { return body() == QLatin1String("loaded"); }
  QString summaryChip() const;
  QString summaryTone() const;
  QString summaryCode() const { return inputs_.binding.code.value_or(QString()); }
  QString summaryPlan() const;
  QString termLabel() const;
  QString termDate() const;
  bool showSessions() const { return body() == QLatin1String("loaded"); }
  QString sessionsState() const;
  QString sessionsError() const;
  // Returns a member of this model, so the list lives exactly as long as the model.
  sheets::RowListModel* sessions() { return &sessions_; }
  QString keysState() const;
  QString keysError() const;
  bool keysStale() const;
  sheets::RowListModel* serverKeys() { return &serverKeys_; }
  sheets::RowListModel* localKeys() { return &localKeys_; }
  bool showDangerZone() const;

  Q_INVOKABLE void viewShown();
  Q_INVOKABLE void signOutAccount();
  Q_INVOKABLE void quitApp();
  Q_INVOKABLE void retryProfile();
  Q_INVOKABLE void refreshSessions();
  Q_INVOKABLE void refreshCatalog();
  Q_INVOKABLE void refreshLinkedKeys();
  Q_INVOKABLE void copyCode(const QString& code);   // "Код скопирован"
  Q_INVOKABLE void copyCurrentKey();                // "Ключ скопирован"
  Q_INVOKABLE void openTelegramSheet();
  Q_INVOKABLE void openEnterKeySheet();
  Q_INVOKABLE void buy();
  Q_INVOKABLE void openBotKeys();
  Q_INVOKABLE void deleteAccount();

 Q_SIGNALS:
  // Emitted once per setInputs, after the lists are rebuilt.
  void changed();

 private:
  void rebuildLists();
  // Invokes the action only when it is set.
  static void call(const std::function<void()>& action) {
    if (action) action();
  }

  ProfileActions actions_;
  ProfileInputs inputs_;
  // The time passed to the last setInputs. It is used for every relative text in the rebuilt rows.
  QDateTime now_ = QDateTime::currentDateTimeUtc();
  // Rows have the roles "title", "subtitle" and "icon", and are filled only while sessions are
  // loaded.
  sheets::RowListModel sessions_;
  // Tiles for catalog entries that carry a server key, with the roles set in the constructor.
  sheets::RowListModel serverKeys_;
  sheets::RowListModel localKeys_;
};

}  // namespace qor::profile
