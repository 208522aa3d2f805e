// qorctl COMMAND [ARGS]: one command per run, the result as JSON on standard output.
#include <QtCore/QCoreApplication>
#include <QtCore/QTextStream>

#include "command_table.h"
#include "core/api/api_config.h"
#include "core/client_version.h"
#include "core/diagnostics/network_log.h"
#include "core/platform/terminal.h"
#include "output.h"

namespace {

using namespace qor::client;

void printHelp(QTextStream& out) {
  out << "usage: qorctl COMMAND [ARGS]\n"
         "       qorctl COMMAND --help    (or qorctl help COMMAND)\n"
         "       qorctl --version\n\n"
         "Talks to the QOR agent the way the app does. Results are JSON on standard\n"
         "output: indented when it is a terminal, one compact line when it is a pipe or a\n"
         "file. A failure prints one sentence on standard error and exits with its code.\n\n"
         "commands:\n";
  for (const auto* command : qorctl::CommandTable::instance().all()) {
    const QString head = (command->name + QLatin1Char(' ') + command->arguments).trimmed();
    // Long argument lists get the summary on a line of its own.
    if (head.size() > 18) out << "  " << head << "\n  " << QString(19, QLatin1Char(' '));
    else out << "  " << head.leftJustified(18) << ' ';
    out << command->summary << '\n';
  }
  out << "\nexit codes:\n"
         "  0  done (the agent answered ok)\n"
         "  1  usage error: unknown command or bad arguments\n"
         "  2  the agent refused the request or the exchange failed; or the service could not\n"
         "     be asked, or its answer could not be used\n"
         "  3  the agent is not running (no session token, or its pipe stayed absent)\n"
         "  4  no agent answers and its service is not installed to start one\n"
         "  5  a local input could not be used (e.g. an unreadable profile file)\n"
         "  6  the agent serves only the user at the console, and this is not that user\n"
         "Some commands add their own (up 10-13, signin and switch-key 20-22, update 30);\n"
         "qorctl COMMAND --help lists them.\n\n"
         "The commands that talk to the service take --api-base-url URL anywhere after the\n"
         "command (else QOR_API_BASE_URL, else the production address).\n"
         "Every agent call is also written to the client's network log (client.log).\n";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);
  QStringList args = app.arguments().mid(1);

  if (args.isEmpty()) {
    printHelp(err);
    return qorctl::kExitUsage;
  }
  if (args.front() == QStringLiteral("--version") || args.front() == QStringLiteral("-V")) {
    out << "qorctl " << QLatin1String(kClientVersion.data(), static_cast<qsizetype>(kClientVersion.size())) << '\n';
    return qorctl::kExitOk;
  }
  // `qorctl help [COMMAND]` reads as `qorctl [COMMAND] --help`.
  const bool help = args.front() == QStringLiteral("--help") || args.front() == QStringLiteral("-h") ||
                    args.front() == QStringLiteral("help");
  if (help) {
    args.removeFirst();
    if (args.isEmpty()) {
      printHelp(out);
      return qorctl::kExitOk;
    }
    args.append(QStringLiteral("--help"));
  }
  const auto* command = qorctl::CommandTable::instance().find(args.front());
  if (!command) {
    err << "qorctl: unknown command \"" << args.front() << "\" (see qorctl --help)\n";
    return qorctl::kExitUsage;
  }
  args.removeFirst();
  // Help is answered before anything else happens: asking how a command works never
  // performs it.
  if (qorctl::asksForHelp(args)) {
    out << qorctl::commandHelp(*command, args);
    return qorctl::kExitOk;
  }
  if (command->talksToService) {
    if (std::optional<QString> problem = qorctl::takeServiceOption(args)) {
      return qorctl::usageError(err, *command, *problem);
    }
  } else if (qorctl::hasServiceOption(args)) {
    return qorctl::usageError(err, *command,
                              QStringLiteral("unknown option %1 (only the commands that talk to the service take it)")
                                  .arg(QLatin1String(qor::api::kApiBaseUrlOption)));
  }

  // Opened with the first entry: a run that logs nothing (a usage error, a command that
  // talks to nobody) leaves no log behind.
  NetworkLog::instance().initFileLoggingOnFirstEntry();
  AgentClient agent;
  qorctl::Output output(out, platform::standardOutputIsTerminal());
  qorctl::CommandContext context{agent, *command, output, err};
  const int code = qor::async::waitFor(command->run(context, args));
  out.flush();
  err.flush();
  NetworkLog::instance().flush();
  return code;
}
