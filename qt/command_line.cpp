#include "qt/command_line.h"

#include "ferrox_version.h"

#include <QCommandLineParser>

#include <optional>
#include <set>
#include <utility>

#include "console/terminal_text.h"
#include "language/translate.h"
#include "panel/panel_settings.h"
#include "station/line/line_options.h"
#include "throttle/throttle_options.h"
#include "web/page_http.h"

namespace ferrox {
namespace {

constexpr char kProgram[] = "ferrox";

// The parser works on QStrings. Each argument goes in as Latin-1, one
// character per byte, and comes out with toLatin1: every byte survives the
// round trip unchanged, whatever the encoding of the command line.
QString FromBytes(const std::string& bytes) {
  return QString::fromLatin1(bytes.data(), qsizetype(bytes.size()));
}
std::string Bytes(const QString& text) { return text.toLatin1().toStdString(); }
QString Words(const char* utf8) { return QString::fromUtf8(utf8); }

// `what` may quote arguments: it is escaped for the terminal as a whole.
CommandLine Error(const std::string& what) {
  return {CommandLine::Action::Error,
          std::string(kProgram) + ": " + TerminalText(what) + "\n" +
              Fill(Tr("Try '%1 --help' for more."), {kProgram}) + "\n",
          {}};
}

// COMn=DEVICE: n, 1 to 4, and the device; else an error for `--port value`.
struct PortAssignment {
  int n = 0;
  std::string device;
  std::string error;
};

PortAssignment ReadPortAssignment(const std::string& value) {
  const std::string quoted = "--port " + value + ": ";
  const size_t equals = value.find('=');
  const std::string name = value.substr(0, equals);
  const bool numbered = name.size() > 3 && name.size() <= 5 && name.compare(0, 3, "COM") == 0 &&
                        name.find_first_not_of("0123456789", 3) == std::string::npos;
  if (equals == std::string::npos || !numbered || equals + 1 == value.size())
    return {0, {}, quoted + Tr("expected COMn=DEVICE, e.g. --port COM1=/dev/ttyUSB0.")};
  const int n = std::stoi(name.substr(3));
  if (n < 1 || n > 4) return {0, {}, quoted + Tr("the port must be COM1, COM2, COM3 or COM4.")};
  return {n, value.substr(equals + 1), {}};
}

// The error of an option given more than once, or empty.
std::string GivenTwice(const QCommandLineParser& parser, const QCommandLineOption& option, const char* name) {
  return parser.values(option).size() > 1 ? Fill(Tr("%1 is given twice."), {name}) : std::string();
}

// A server's --NAME=PORT into `port`; an error text, or empty. The quoted
// value is cut short.
std::string ReadServerPort(const QCommandLineParser& parser, const QCommandLineOption& option, const char* name,
                           uint16_t example, uint16_t& port) {
  if (std::string twice = GivenTwice(parser, option, name); !twice.empty()) return twice;
  if (!parser.isSet(option)) return {};
  const std::string value = Bytes(parser.value(option).left(40));
  const std::optional<uint16_t> read = ParseThrottlePort(value);
  if (!read)
    return std::string(name) + "=" + value + ": " +
           Fill(Tr("the port must be a number from 1 to 65535, e.g. %1=%2."), {name, std::to_string(example)});
  port = *read;
  return {};
}

// The servers' options.
CommandLine ReadServerOptions(const QCommandLineParser& parser, const QCommandLineOption& withrottle,
                              const QCommandLineOption& web, const QCommandLineOption& listen,
                              const QCommandLineOption& noAnnounce, const QCommandLineOption& headless,
                              CommandLine result) {
  if (std::string error = ReadServerPort(parser, withrottle, "--withrottle", kDefaultThrottlePort, result.throttlePort);
      !error.empty())
    return Error(error);
  if (std::string error = ReadServerPort(parser, web, "--web", web::kDefaultWebPort, result.webPort); !error.empty())
    return Error(error);
  if (std::string twice = GivenTwice(parser, listen, "--listen"); !twice.empty()) return Error(twice);
  const bool serving = result.throttlePort || result.webPort;
  if (result.throttlePort && result.throttlePort == result.webPort)
    return Error(Fill(Tr("--withrottle and --web are given the same port, %1."), {std::to_string(result.webPort)}));
  if (parser.isSet(listen)) {
    const std::string value = Bytes(parser.value(listen).left(80));
    if (!serving) return Error(Tr("--listen needs --withrottle or --web."));
    if (!IsIpAddress(value))
      return Error("--listen " + value + ": " + Tr("expected this computer's IP address, e.g. --listen 127.0.0.1."));
    result.listen = value;
  }
  result.announce = !parser.isSet(noAnnounce);
  result.headless = parser.isSet(headless);
  if (result.headless && !serving)
    return Error(Tr("--headless needs --withrottle or --web: without a window, phones and pages are the only "
                    "throttles."));
  return result;
}

}  // namespace

CommandLine ParseCommandLine(const std::vector<std::string>& arguments) {
  QCommandLineParser parser;
  parser.setApplicationDescription(
      Words(Tr("Drives one locomotive through an Intellibox command station on a serial port.\n"
      "COMn is the device given with --port, else the one in the environment\n"
      "variable FERROX_COMn, else /dev/ttyS0 to /dev/ttyS3.")));
  const QCommandLineOption port(
      "port", Words(Tr("COMn (COM1 to COM4) is the serial device DEVICE, e.g. COM1=/dev/ttyUSB0.")),
      "COMn=DEVICE");
  const QCommandLineOption help({"h", "help"}, Words(Tr("Show this help and end.")));
  const QCommandLineOption version({"v", "version"}, Words(Tr("Show the version and end.")));
  const QCommandLineOption withrottle(
      "withrottle",
      Words(Tr("Serve phone throttles (WiThrottle) on TCP port 12090, or on PORT as --withrottle=PORT.")),
      "PORT");
  const QCommandLineOption web(
      "web",
      Words(Tr("Serve the browser throttle (a page for any phone, tablet or PC) on TCP port 12080, or on PORT "
               "as --web=PORT.")),
      "PORT");
  const QCommandLineOption listen("listen", Words(Tr("Serve phones and pages on this address only (default: all).")),
                                  "ADDRESS");
  const QCommandLineOption noAnnounce("no-announce",
                                      Words(Tr("Do not announce the phone server on the network.")));
  const QCommandLineOption headless(
      "headless",
      Words(Tr("Run without a window: open COM1 and serve phones and pages only (needs --withrottle or --web).")));
  const QCommandLineOption protocol(
      "protocol",
      Words(Tr("Speak P50 (p50, 14 speed steps, the default) or P50X (p50x, 126 steps, reads what the "
      "command station does) with the command station.")),
      "p50|p50x");
  const QCommandLineOption baud("baud", Words(Tr("The command station's baud rate (default 2400).")),
                                "2400|4800|9600|19200|38400");
  const QCommandLineOption layout(
      "layout",
      Words(Tr("Read the locomotives, turnouts and routes that phones show, and the names of feedback "
      "contacts, from FILE (default: layout.json in ~/.config/Ferrox, if it exists).")),
      "FILE");
  const QCommandLineOption logContacts(
      "log-contacts",
      Words(Tr("With --headless and --protocol p50x: print a line on stdout for each feedback contact that "
      "goes on or off, with its name from the layout file.")));
  parser.addOptions(
      {port, help, version, withrottle, web, listen, noAnnounce, headless, protocol, baud, layout, logContacts});

  QStringList list;
  for (const std::string& argument : arguments) {
    // A bare --withrottle or --web takes the default port; the parser
    // knows only options that always or never take a value.
    if (argument == "--withrottle") list << QString("--withrottle=%1").arg(kDefaultThrottlePort);
    else if (argument == "--web") list << QString("--web=%1").arg(web::kDefaultWebPort);
    else list << FromBytes(argument);
  }
  if (!parser.parse(list)) return Error(Bytes(parser.errorText()));
  if (!parser.positionalArguments().isEmpty())
    return Error(Fill(Tr("unexpected argument '%1'; the only arguments are --port COMn=DEVICE, --withrottle[=PORT], "
                         "--web[=PORT], --listen ADDRESS, --no-announce, --headless, --protocol p50|p50x, --baud "
                         "RATE, --layout FILE, --log-contacts, --help and --version."),
                      {Bytes(parser.positionalArguments().first())}));
  if (parser.isSet(help)) {
    QString text = parser.helpText();
    text.replace("<executable_name>", kProgram);
    // The parser's headings are Qt's own, which it translates only once
    // an application object exists, and there is none yet.
    text.replace(QStringLiteral("Usage:"), Words(Tr("Usage:")));
    text.replace(QStringLiteral("Options:"), Words(Tr("Options:")));
    text.replace(QStringLiteral("[options]"), Words(Tr("[options]")));
    return {CommandLine::Action::Help, text.toStdString(), {}};
  }
  if (parser.isSet(version))
    return {CommandLine::Action::Version, std::string(kProgram) + " " + FERROX_VERSION + "\n", {}};

  CommandLine result;
  std::set<int> given;
  for (const QString& value : parser.values(port)) {
    PortAssignment assignment = ReadPortAssignment(Bytes(value));
    if (!assignment.error.empty()) return Error(assignment.error);
    if (!given.insert(assignment.n).second)
      return Error("--port " + Bytes(value) + ": " +
                   Fill(Tr("COM%1 is given twice."), {std::to_string(assignment.n)}));
    result.ports.Assign(assignment.n, std::move(assignment.device));
  }
  if (std::string twice = GivenTwice(parser, protocol, "--protocol"); !twice.empty()) return Error(twice);
  if (std::string twice = GivenTwice(parser, baud, "--baud"); !twice.empty()) return Error(twice);
  // The values as given; the core decides what they mean.
  LineOptions line;
  for (const auto& [option, name] :
       {std::pair{&protocol, "--protocol"}, std::pair{&baud, "--baud"}}) {
    if (!parser.isSet(*option)) continue;
    const std::string value = Bytes(parser.value(*option).left(20));
    if (std::string error = TakeLineOption(line, name, value); !error.empty()) return Error(error);
  }
  if (std::string twice = GivenTwice(parser, layout, "--layout"); !twice.empty()) return Error(twice);
  if (parser.isSet(layout)) {
    if (std::string error = TakeLineOption(line, "--layout", Bytes(parser.value(layout))); !error.empty())
      return Error(error);
  }
  result.protocol = line.protocol;
  result.baud = line.baud;
  result.layout = std::move(line.layout);
  result = ReadServerOptions(parser, withrottle, web, listen, noAnnounce, headless, std::move(result));
  if (result.action != CommandLine::Action::Run || !parser.isSet(logContacts)) return result;
  if (!result.headless) return Error(Tr("--log-contacts needs --headless: it prints what a service's line reads."));
  if (HeadlessLineChoice(result).mode != LineMode::P50X)
    return Error(Tr("--log-contacts needs --protocol p50x: P50 does not read the feedback contacts."));
  result.logContacts = true;
  return result;
}

LineChoice HeadlessLineChoice(const CommandLine& commandLine) {
  return StartLineChoice({}, commandLine.protocol, commandLine.baud);
}

}  // namespace ferrox
