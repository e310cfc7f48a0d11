#include "qt/command_line.h"

#include "ferrox_version.h"

#include <QCommandLineParser>
#include <QRegularExpression>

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

}  // namespace

CommandLine ParseCommandLine(const QStringList& arguments) {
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
  return result;
}

}  // namespace ferrox
