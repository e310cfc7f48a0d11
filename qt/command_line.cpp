#include "qt/command_line.h"

#include "ferrox_version.h"
#include "throttle/throttle_options.h"

#include <QCommandLineParser>
#include <QRegularExpression>

#include <optional>
#include <set>

namespace ferrox {
namespace {

constexpr char kProgram[] = "ferrox";

std::string Text(const QString& text) { return text.toStdString(); }

CommandLine Error(const std::string& what) {
  return {CommandLine::Action::Error,
          std::string(kProgram) + ": " + what + "\nTry '" + kProgram + " --help' for more.\n",
          {}};
}

CommandLine ReadThrottleOptions(const QCommandLineParser& parser,
                                const QCommandLineOption& withrottle,
                                const QCommandLineOption& listen,
                                const QCommandLineOption& noAnnounce,
                                const QCommandLineOption& headless, CommandLine result) {
  if (parser.values(withrottle).size() > 1) return Error("--withrottle is given twice.");
  if (parser.values(listen).size() > 1) return Error("--listen is given twice.");
  if (parser.isSet(withrottle)) {
    const QString value = parser.value(withrottle);
    const std::optional<uint16_t> port = ParseThrottlePort(Text(value.left(40)));
    if (!port)
      return Error("--withrottle=" + Text(value.left(40)) +
                   ": the port must be a number from 1 to 65535, e.g. --withrottle=12090.");
    result.throttlePort = *port;
  }
  if (parser.isSet(listen)) {
    const QString value = parser.value(listen);
    if (!result.throttlePort) return Error("--listen needs --withrottle.");
    if (!IsIpAddress(Text(value.left(80))))
      return Error("--listen " + Text(value.left(80)) +
                   ": expected this computer's IP address, e.g. --listen 127.0.0.1.");
    result.listen = Text(value);
  }
  result.announce = !parser.isSet(noAnnounce);
  result.headless = parser.isSet(headless);
  if (result.headless && !result.throttlePort)
    return Error("--headless needs --withrottle: without a window the phones are the only throttles.");
  return result;
}

}  // namespace

CommandLine ParseCommandLine(const QStringList& original) {
  // A bare --withrottle takes the default port; the parser knows only
  // options that always or never take a value.
  QStringList arguments = original;
  for (QString& argument : arguments)
    if (argument == "--withrottle") argument += "=" + QString::number(kDefaultThrottlePort);
  QCommandLineParser parser;
  parser.setApplicationDescription(
      "Drives one locomotive through an Intellibox command station on a serial port.\n"
      "COMn is the device given with --port, else the one in the environment\n"
      "variable FERROX_COMn, else /dev/ttyS0 to /dev/ttyS3.");
  const QCommandLineOption port(
      "port", "COMn (COM1 to COM4) is the serial device DEVICE, e.g. COM1=/dev/ttyUSB0.",
      "COMn=DEVICE");
  const QCommandLineOption help({"h", "help"}, "Show this help and end.");
  const QCommandLineOption version({"v", "version"}, "Show the version and end.");
  parser.addOptions({port, help, version});
  const QCommandLineOption withrottle(
      "withrottle",
      "Serve phone throttles (WiThrottle) on TCP port 12090, or on PORT as --withrottle=PORT.",
      "PORT");
  const QCommandLineOption listen("listen", "Serve phones on this address only (default: all).",
                                  "ADDRESS");
  const QCommandLineOption noAnnounce("no-announce",
                                      "Do not announce the phone server on the network.");
  const QCommandLineOption headless(
      "headless", "Run without a window: open COM1 and serve phones only (needs --withrottle).");
  parser.addOptions({withrottle, listen, noAnnounce, headless});

  if (!parser.parse(arguments)) return Error(Text(parser.errorText()));
  if (!parser.positionalArguments().isEmpty())
    return Error("unexpected argument '" + Text(parser.positionalArguments().first()) +
                 "'; the only arguments are --port COMn=DEVICE, --help and --version.");
  if (parser.isSet(help)) {
    QString text = parser.helpText();
    text.replace("<executable_name>", kProgram);
    return {CommandLine::Action::Help, Text(text), {}};
  }
  if (parser.isSet(version))
    return {CommandLine::Action::Version, std::string(kProgram) + " " + FERROX_VERSION + "\n", {}};

  CommandLine result;
  std::set<int> given;
  static const QRegularExpression pair("^COM([0-9]+)=(.+)$");
  for (const QString& value : parser.values(port)) {
    const QRegularExpressionMatch match = pair.match(value);
    if (!match.hasMatch())
      return Error("--port " + Text(value) + ": expected COMn=DEVICE, e.g. --port COM1=/dev/ttyUSB0.");
    const int n = match.captured(1).toInt();
    if (n < 1 || n > 4)
      return Error("--port " + Text(value) + ": the port must be COM1, COM2, COM3 or COM4.");
    if (!given.insert(n).second)
      return Error("--port " + Text(value) + ": COM" + std::to_string(n) + " is given twice.");
    result.ports.Assign(n, Text(match.captured(2)));
  }
  return ReadThrottleOptions(parser, withrottle, listen, noAnnounce, headless, std::move(result));
}

}  // namespace ferrox
