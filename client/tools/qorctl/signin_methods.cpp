#include "signin_methods.h"

#include <map>

#include "core/api/api_config.h"
#include "signin_exit.h"

namespace qor::client::qorctl {
namespace {

std::map<QString, SigninMethod>& methods() {
  static std::map<QString, SigninMethod> all;
  return all;
}

// "key, telegram, google or apple", in the table's order.
QString methodList(const QString& lastJoin) {
  QStringList names;
  for (const auto& [name, method] : methods()) names.append(name);
  if (names.size() < 2) return names.join(QString());
  const QString last = names.takeLast();
  return names.join(QStringLiteral(", ")) + lastJoin + last;
}

QString methodUsage(const SigninMethod& method) {
  return (QStringLiteral("usage: qorctl signin ") + method.name + QLatin1Char(' ') + method.arguments).trimmed() +
         QStringLiteral(" [") + QLatin1String(api::kApiBaseUrlOption) + QStringLiteral(" URL]");
}

// `qorctl signin NAME --help`: that way's own usage and what it does.
std::optional<QString> methodHelp(const QStringList& args) {
  if (args.isEmpty()) return std::nullopt;
  const auto it = methods().find(args.front());
  if (it == methods().end()) return std::nullopt;
  const SigninMethod& method = it->second;
  QString text = methodUsage(method) + QStringLiteral("\n\n") + method.summary + QLatin1Char('\n');
  if (!method.details.isEmpty()) text += QLatin1Char('\n') + method.details + QLatin1Char('\n');
  return text + QLatin1Char('\n') + QString::fromLatin1(kSigninExitHelp) + QLatin1Char('\n');
}

async::Task<int> signin(CommandContext& ctx, QStringList args) {
  if (args.isEmpty()) co_return ctx.usageError(QStringLiteral("name a way to sign in: ") + methodList(" or "));
  const QString name = args.takeFirst();
  auto it = methods().find(name);
  if (it == methods().end()) {
    co_return ctx.usageError(
        QStringLiteral("unknown way to sign in \"%1\" (the ways are %2)").arg(name, methodList(" and ")));
  }
  co_return co_await it->second.run(ctx, std::move(args));
}

// The command is added once the first method registers; its usage and help name the
// ways registered by the time they are shown.
void ensureCommand() {
  static const bool added = [] {
    Command command{"signin", "METHOD [ARGS]", "Signs this device in, as the app's entry screens do.",
                    QString(), signin, true, methodHelp};
    CommandTable::instance().add(std::move(command));
    return true;
  }();
  (void)added;
}

// The command's usage and details, once every way is known.
void describeCommand() {
  QStringList names;
  QStringList ways;
  for (const auto& [name, method] : methods()) {
    names.append(name);
    const QString head = (name + QLatin1Char(' ') + method.arguments).trimmed();
    ways.append(QStringLiteral("  ") + head.leftJustified(14) + QLatin1Char(' ') + method.summary);
  }
  Command command = *CommandTable::instance().find(QStringLiteral("signin"));
  command.arguments = names.join(u'|') + QStringLiteral(" [ARGS]");
  command.details =
      QStringLiteral("The ways in (qorctl signin METHOD --help explains each):\n") + ways.join(u'\n') +
      QStringLiteral("\n\nEach way prints its phase changes as JSON lines; Ctrl+C or SIGTERM cancels it (a\n"
                     "key redeem first stores the answer the service already gave).\n") +
      QString::fromLatin1(kSigninExitHelp);
  CommandTable::instance().add(std::move(command));
}

}  // namespace

int signinUsageError(CommandContext& ctx, const QString& method, const QString& problem) {
  const auto it = methods().find(method);
  ctx.err << "qorctl signin " << method << ": " << problem << '\n';
  if (it != methods().end()) ctx.err << methodUsage(it->second) << '\n';
  return kExitUsage;
}

SigninMethodRegistration::SigninMethodRegistration(SigninMethod method) {
  ensureCommand();
  methods()[method.name] = std::move(method);
  describeCommand();
}

}  // namespace qor::client::qorctl
