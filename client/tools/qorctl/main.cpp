// qorctl COMMAND [ARGS]: one command per run, the result as JSON on standard output.
#include <QtCore/QCoreApplication>
#include <QtCore/QTextStream>

#include "command_table.h"
#include "core/netlog/network_log.h"
#include "core/platform/terminal.h"
#include "output.h"

namespace {

using namespace qor::client;

void printHelp(QTextStream& out) {
  out << "usage: qorctl COMMAND [ARGS]\n"
         "       qorctl COMMAND --help\n\n"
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
         "  2  the agent refused the request or the exchange failed\n"
         "  3  the agent is not running (no session token, or its pipe stayed absent)\n"
         "  4  the agent's service is not installed\n"
         "  5  a local input could not be used (e.g. an unreadable profile file)\n"
         "  6  the agent serves only the user at the console, and this is not that user\n\n"
         "Every agent call is also written to the client's network log (client.log).\n";
}

}  // namespace

int main(int argc, char** argv) {
  QCoreApplication app(argc, argv);
  QTextStream out(stdout);
  QTextStream err(stderr);
  QStringList args = app.arguments().mid(1);

  if (args.isEmpty() || args.front() == QStringLiteral("--help") || args.front() == QStringLiteral("-h")) {
    printHelp(args.isEmpty() ? err : out);
    return args.isEmpty() ? qorctl::kExitUsage : qorctl::kExitOk;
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
    out << qorctl::commandHelp(*command);
    return qorctl::kExitOk;
  }

  NetworkLog::instance().initFileLogging();
  AgentClient agent;
  qorctl::Output output(out, platform::standardOutputIsTerminal());
  qorctl::CommandContext context{agent, *command, output, err};
  const int code = qor::async::waitFor(command->run(context, args));
  out.flush();
  err.flush();
  NetworkLog::instance().flush();
  return code;
}
