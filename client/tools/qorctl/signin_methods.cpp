#include "signin_methods.h"

#include <map>

#include "signin_exit.h"

namespace qor::client::qorctl {
namespace {

std::map<QString, SigninMethod>& methods() {
  static std::map<QString, SigninMethod> all;
  return all;
}

async::Task<int> signin(CommandContext& ctx, QStringList args) {
  if (args.isEmpty()) co_return ctx.usageError(QStringLiteral("name a way to sign in"));
  const QString name = args.takeFirst();
  auto it = methods().find(name);
  if (it == methods().end()) co_return ctx.usageError(QStringLiteral("unknown way to sign in \"%1\"").arg(name));
  co_return co_await it->second.run(ctx, std::move(args));
}

// The command is added once the first method registers, so its help lists them all.
void ensureCommand() {
  static const bool added = [] {
    CommandTable::instance().add(
        {"signin", "METHOD [ARGS]", "Signs this device in, as the app's entry screens do.",
         "Each way prints its phase changes as JSON lines; Ctrl+C or SIGTERM cancels it (a key\n"
             "redeem first stores the answer the service already gave).\n" +
             QString::fromLatin1(kSigninExitHelp),
         signin});
    return true;
  }();
  (void)added;
}

}  // namespace

SigninMethodRegistration::SigninMethodRegistration(SigninMethod method) {
  ensureCommand();
  methods()[method.name] = std::move(method);
}

}  // namespace qor::client::qorctl
