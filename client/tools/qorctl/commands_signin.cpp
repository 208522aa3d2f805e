// qorctl signin telegram|google|apple: the app's Telegram and OAuth sign-in on the
// user's own stored session and the app's API setting (QOR_API_BASE_URL), for support,
// the demo and tests. Each phase change is one JSON line on standard output; the login
// code, the bot link and a QR code go to standard error for the person at the terminal.
// Ctrl+C or a termination request cancels the running flow; nothing is stored after that.
#include <QtCore/QCoreApplication>
#include <QtCore/QJsonObject>

#include <qrencode.h>

#include "command_table.h"
#include "signin_exit.h"
#include "signin_methods.h"
#include "stop_request.h"
#include "stored_session.h"
#include "core/async/signal.h"
#include "core/signin/oauth_login.h"
#include "core/signin/telegram_login_controller.h"

namespace qor::client::qorctl {
namespace {

using async::Task;

// Two rows of modules per line with half blocks, inside a quiet zone of two modules, so
// a phone camera reads it from an ordinary terminal.
QString terminalQr(const QString& payload) {
  QRcode* code = QRcode_encodeString(payload.toUtf8().constData(), 0, QR_ECLEVEL_L, QR_MODE_8, 1);
  if (code == nullptr) return {};
  const int quiet = 2;
  const int size = code->width + 2 * quiet;
  auto dark = [&](int x, int y) {
    x -= quiet;
    y -= quiet;
    if (x < 0 || y < 0 || x >= code->width || y >= code->width) return false;
    return (code->data[y * code->width + x] & 1) != 0;
  };
  QString out;
  for (int y = 0; y < size; y += 2) {
    for (int x = 0; x < size; ++x) {
      const bool top = dark(x, y);
      const bool bottom = y + 1 < size && dark(x, y + 1);
      // Light modules are drawn, dark ones left blank: terminals are mostly dark on light text.
      if (!top && !bottom) out += QChar(0x2588);
      else if (!top) out += QChar(0x2580);
      else if (!bottom) out += QChar(0x2584);
      else out += QLatin1Char(' ');
    }
    out += QLatin1Char('\n');
  }
  QRcode_free(code);
  return out;
}

// How a failed Telegram login ends, by its reason: the sign-in's own table, so that a
// stored session that could not be written or a device not yet enrolled reads the same
// as after a redeem.
int telegramExit(const QString& reason) {
  if (reason == QLatin1String("cancelled")) return kSigninCancelled;
  if (reason == QLatin1String("persist_failed")) return kSigninSessionUnusable;
  if (reason == QLatin1String("enroll_failed")) return kSigninNotEnrolled;
  return kSigninFailed;
}

bool terminalPhase(const signin::TgLoginPhase& phase) {
  return std::holds_alternative<signin::TgLoginEnrolled>(phase) || std::holds_alternative<signin::TgLoginFailure>(phase);
}

Task<int> signinTelegram(CommandContext& ctx) {
  app::AppRoot root = commandRoot();
  const bool read = co_await restoreStoredSession(ctx, root);
  if (!read) co_return kSigninSessionUnusable;
  signin::TelegramLoginController& controller = root.telegramLogin();

  QObject::connect(&controller, &signin::TelegramLoginController::phaseChanged, &controller, [&] {
    const signin::TgLoginPhase& phase = controller.phase();
    // Polling alternates with awaiting every tick; only the first of each is worth a line.
    if (std::holds_alternative<signin::TgLoginPolling>(phase)) return;
    const auto* awaiting = std::get_if<signin::TgLoginAwaiting>(&phase);
    if (awaiting != nullptr && awaiting->secondsSinceStart > 0) return;
    ctx.out.print(signin::tgLoginPhaseJson(phase));
    if (awaiting != nullptr) {
      ctx.err << "Code: " << awaiting->formattedShortCode << "\nOpen the bot: " << awaiting->botLink << '\n';
      if (!awaiting->qrPayload.isEmpty()) ctx.err << terminalQr(awaiting->qrPayload);
      ctx.err << "Waiting for the confirmation in Telegram (Ctrl+C cancels)...\n";
      ctx.err.flush();
    }
  });
  // A confirmed login is stored in several writes while the phase is "enrolling"; a stop
  // then waits for the next phase, so the new tokens never stay beside the previous key.
  // The cancel is queued: the phase change arrives from inside the flow it would end.
  bool stopPending = false;
  auto cancelSoon = [&controller] {
    QMetaObject::invokeMethod(
        &controller, [&controller] { if (!terminalPhase(controller.phase())) controller.cancel(); },
        Qt::QueuedConnection);
  };
  StopRequest stop;
  QObject::connect(&stop, &StopRequest::requested, &controller, [&] {
    if (!std::holds_alternative<signin::TgLoginEnrolling>(controller.phase())) return cancelSoon();
    if (!stopPending) {
      ctx.err << "stopping once the confirmed login is stored\n";
      ctx.err.flush();
    }
    stopPending = true;
  });
  QObject::connect(&controller, &signin::TelegramLoginController::phaseChanged, &controller, [&] {
    if (!stopPending || std::holds_alternative<signin::TgLoginEnrolling>(controller.phase())) return;
    stopPending = false;
    cancelSoon();
  });

  controller.start();
  while (!terminalPhase(controller.phase())) {
    co_await async::nextSignal(&controller, &signin::TelegramLoginController::phaseChanged);
  }
  if (std::holds_alternative<signin::TgLoginEnrolled>(controller.phase())) co_return kSigninDone;
  const QString reason = std::get<signin::TgLoginFailure>(controller.phase()).reason;
  const signin::TgLoginFailureWords words = signin::tgLoginFailureWords(reason);
  ctx.err << "the Telegram sign-in failed: " << reason << " (TgLoginFailure): " << words.title << ". " << words.text
          << '\n';
  co_return telegramExit(reason);
}

// Prints the start address for the person, and opens it where a desktop can.
class PrintingOpener final : public signin::UrlOpener {
 public:
  explicit PrintingOpener(QTextStream& err) : err_(err) {}
  bool canOpen(const QUrl&) override { return true; }
  bool open(const QUrl& url) override {
    err_ << "Open this address to sign in: " << url.toString() << '\n';
    err_.flush();
    const bool desktop = !qEnvironmentVariableIsEmpty("DISPLAY") || !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY");
    if (desktop && !desktop_.open(url)) err_ << "(the browser could not be started; open it by hand)\n";
    // The address is on the screen either way, so the wait goes on.
    return true;
  }

 private:
  QTextStream& err_;
  signin::DesktopUrlOpener desktop_;
};

Task<int> signinOAuth(CommandContext& ctx, QString providerId) {
  app::AppRoot root = commandRoot();
  const bool read = co_await restoreStoredSession(ctx, root);
  if (!read) co_return kSigninSessionUnusable;
  signin::OAuthWaitOptions options;
  options.opener = std::make_shared<PrintingOpener>(ctx.err);
  std::unique_ptr<signin::OAuthLoginWait> waiting = root.oauthLoginWait(providerId, std::move(options));
  signin::OAuthLoginWait& wait = *waiting;

  QObject::connect(&wait, &signin::OAuthLoginWait::waiting, &wait, [&] {
    ctx.out.print(QJsonObject{{"phase", "waiting"}, {"provider", providerId}, {"start_url", wait.startUrl().toString()}});
  });
  QString lastAnswer;
  QObject::connect(&wait, &signin::OAuthLoginWait::polled, &wait, [&](const QString& answer) {
    if (answer == lastAnswer) return;
    lastAnswer = answer;
    ctx.out.print(QJsonObject{{"phase", "polled"}, {"answer", answer}});
  });
  // Once the service has answered "ready" the session is being stored; a stop then lets
  // the wait finish, so what is stored is whole, and its own outcome stands.
  StopRequest stop;
  QObject::connect(&stop, &StopRequest::requested, &wait, [&] {
    if (lastAnswer != QLatin1String("ready")) return wait.cancel();
    ctx.err << "stopping once the signed-in session is stored\n";
    ctx.err.flush();
  });

  wait.begin();
  while (!wait.result()) co_await async::nextSignal(&wait, &signin::OAuthLoginWait::finished);
  const signin::OAuthLoginResult& result = *wait.result();
  QJsonObject out{{"phase", signin::oauthLoginResultName(result.kind)}};
  if (result.kind == signin::OAuthLoginResult::Kind::failed) out.insert("message", result.message);
  ctx.out.print(out);
  switch (result.kind) {
    case signin::OAuthLoginResult::Kind::ok: co_return kSigninDone;
    case signin::OAuthLoginResult::Kind::cancelled: co_return kSigninCancelled;
    case signin::OAuthLoginResult::Kind::failed: break;
  }
  co_return kSigninFailed;
}

// The arguments are taken by value: the task runs after the caller's frame is gone.
Task<int> noArguments(CommandContext& ctx, QString method, QStringList args, std::function<Task<int>()> run) {
  if (!args.isEmpty()) co_return signinUsageError(ctx, method, unexpectedArgument(args.front()));
  co_return co_await run();
}

constexpr char kBrowserWayDetails[] =
    "Prints the sign-in address (and opens it when a desktop is there), then waits up to\n"
    "180 s for the browser's sign-in. One JSON line per phase; Ctrl+C or SIGTERM cancels.";

const SigninMethodRegistration kTelegram{
    {"telegram", "", "the Telegram login: code, bot link and QR code, then the wait for the bot",
     [](CommandContext& ctx, QStringList args) {
       return noArguments(ctx, "telegram", args, [&ctx] { return signinTelegram(ctx); });
     },
     "Shows the login code, the bot link and a QR code on standard error, then waits for the\n"
     "confirmation in the bot. One JSON line per phase; Ctrl+C or SIGTERM cancels."}};
const SigninMethodRegistration kGoogle{
    {"google", "", "the Google sign-in in the browser, then the wait (180 s)",
     [](CommandContext& ctx, QStringList args) {
       return noArguments(ctx, "google", args, [&ctx] { return signinOAuth(ctx, "google"); });
     },
     kBrowserWayDetails}};
const SigninMethodRegistration kApple{
    {"apple", "", "the Apple sign-in in the browser, then the wait (180 s)",
     [](CommandContext& ctx, QStringList args) {
       return noArguments(ctx, "apple", args, [&ctx] { return signinOAuth(ctx, "apple"); });
     },
     kBrowserWayDetails}};

}  // namespace
}  // namespace qor::client::qorctl
