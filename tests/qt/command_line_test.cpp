// The native panel's command line: what each argument sets, and that a bad
// one ends the real program with exit code 2 and a message that names it,
// before any window (the tests run without a display, where a window would
// abort the program instead).

#include "qt/command_line.h"
#include "qt/line_turnouts.h"

#include "ferrox_version.h"

#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace ferrox {
namespace {

CommandLine Parse(std::vector<std::string> arguments) {
  arguments.insert(arguments.begin(), "ferrox");
  return ParseCommandLine(arguments);
}

TEST(CommandLineTest, ProtocolAndBaudAreReadOnlyWhenGiven) {
  const CommandLine none = Parse({});
  EXPECT_EQ(none.protocol, std::nullopt);
  EXPECT_EQ(none.baud, std::nullopt);
  const CommandLine both = Parse({"--protocol", "p50x", "--baud=19200"});
  ASSERT_EQ(both.action, CommandLine::Action::Run) << both.text;
  EXPECT_EQ(both.protocol, LineMode::P50X);
  EXPECT_EQ(both.baud, 19200u);
  const CommandLine p50 = Parse({"--protocol=p50", "--withrottle", "--headless"});
  ASSERT_EQ(p50.action, CommandLine::Action::Run) << p50.text;
  EXPECT_EQ(p50.protocol, LineMode::P50);
  EXPECT_TRUE(p50.headless);
}

// The contacts' log is a headless run's, in P50X.
TEST(CommandLineTest, LogContactsIsTakenForAHeadlessP50xRun) {
  EXPECT_FALSE(Parse({"--withrottle", "--headless", "--protocol", "p50x"}).logContacts);
  const CommandLine logged = Parse({"--log-contacts", "--withrottle", "--headless", "--protocol=p50x", "--baud", "9600"});
  ASSERT_EQ(logged.action, CommandLine::Action::Run) << logged.text;
  EXPECT_TRUE(logged.logContacts);
  EXPECT_EQ(HeadlessLineChoice(logged), (LineChoice{LineMode::P50X, 9600}));
}

// Anywhere else it is refused: the panel does not log, and a headless P50
// line reads no contacts (P50 is headless's command set unless told).
TEST(CommandLineTest, LogContactsElsewhereIsRefusedWithTheReason) {
  const std::string panel = "ferrox: --log-contacts needs --headless: it prints what a service's line reads.";
  const std::string p50 = "ferrox: --log-contacts needs --protocol p50x: P50 does not read the feedback contacts.";
  const struct {
    std::vector<std::string> arguments;
    std::string message;
  } cases[] = {
      {{"--log-contacts", "--protocol", "p50x", "--withrottle"}, panel},
      {{"--withrottle", "--headless", "--log-contacts"}, p50},
      {{"--withrottle", "--headless", "--protocol", "p50", "--log-contacts"}, p50},
      {{"--headless", "--log-contacts", "--protocol", "p50x"},
       "ferrox: --headless needs --withrottle or --web: without a window, phones and pages are the only "
       "throttles."},
  };
  for (const auto& c : cases) {
    const CommandLine parsed = Parse(c.arguments);
    EXPECT_EQ(parsed.action, CommandLine::Action::Error) << c.message;
    EXPECT_EQ(parsed.text, c.message + "\nTry 'ferrox --help' for more.\n");
    EXPECT_FALSE(parsed.logContacts);
  }
}

TEST(CommandLineTest, LayoutNamesItsFileByteForByteWithTheOtherOptions) {
  EXPECT_EQ(Parse({}).layout, std::nullopt);
  const CommandLine headless =
      Parse({"--withrottle", "--headless", "--layout", "/etc/ferrox/my layout\xE9.json", "--protocol", "p50x"});
  ASSERT_EQ(headless.action, CommandLine::Action::Run) << headless.text;
  EXPECT_EQ(headless.layout, "/etc/ferrox/my layout\xE9.json");
  EXPECT_EQ(headless.protocol, LineMode::P50X);
  const CommandLine panel = Parse({"--layout=layout.json"});
  ASSERT_EQ(panel.action, CommandLine::Action::Run) << panel.text;
  EXPECT_EQ(panel.layout, "layout.json");
}

// The default layout file: FERROX_LAYOUT (a service's), else beside the
// stored settings.
TEST(CommandLineTest, TheDefaultLayoutFileIsTheEnvironmentsElseBesideTheSettings) {
  const char* before = std::getenv("FERROX_LAYOUT");
  const std::string kept = before ? before : "";
  const char* configBefore = std::getenv("XDG_CONFIG_HOME");
  const std::string configKept = configBefore ? configBefore : "";
  ::setenv("XDG_CONFIG_HOME", "/tmp/ferrox-config-test", 1);
  ::setenv("FERROX_LAYOUT", "/etc/ferrox/layout.json", 1);
  EXPECT_EQ(DefaultLayoutPath(), std::filesystem::path("/etc/ferrox/layout.json"));
  ::setenv("FERROX_LAYOUT", "", 1);
  EXPECT_EQ(DefaultLayoutPath(), std::filesystem::path("/tmp/ferrox-config-test/Ferrox/layout.json"));
  ::unsetenv("FERROX_LAYOUT");
  EXPECT_EQ(DefaultLayoutPath(), std::filesystem::path("/tmp/ferrox-config-test/Ferrox/layout.json"));
  if (before) ::setenv("FERROX_LAYOUT", kept.c_str(), 1);
  if (configBefore) ::setenv("XDG_CONFIG_HOME", configKept.c_str(), 1);
  else ::unsetenv("XDG_CONFIG_HOME");
}

TEST(CommandLineTest, PortsAssignDevicesToTheirComNumbers) {
  CommandLine c = Parse({"--port", "COM1=/dev/ttyUSB0", "--port=COM4=/dev/serial/by-id/usb-x"});
  ASSERT_EQ(c.action, CommandLine::Action::Run) << c.text;
  EXPECT_EQ(c.ports.DeviceOf("COM1"), "/dev/ttyUSB0");
  EXPECT_EQ(c.ports.DeviceOf("COM4"), "/dev/serial/by-id/usb-x");
  EXPECT_EQ(c.ports.DeviceOf("COM2"), "/dev/ttyS1");
}

// A device path is bytes: whatever it holds reaches the port map unchanged.
TEST(CommandLineTest, DevicePathsKeepEveryByte) {
  const std::string paths[] = {
      "/dev/tty\xE9",               // Latin-1
      "/tmp/\xFF\xFE\xC3",          // not UTF-8 at all
      "/tmp/\xC3\xA9t\xC3\xA9",      // UTF-8
      "/tmp/line\none",             // a newline
      "/tmp/my serial port",        // spaces
      "=/dev/ttyUSB0",              // a leading '='
      "/tmp/a=b",                   // an '=' inside
      " ",                          // one space is a path too
      "\x1B[31m",                   // an escape sequence is a (strange) name
  };
  for (const std::string& path : paths) {
    SCOPED_TRACE(::testing::PrintToString(path));
    for (const std::string& form : {"--port=COM2=" + path, std::string()}) {
      const CommandLine c = form.empty() ? Parse({"--port", "COM2=" + path}) : Parse({form});
      ASSERT_EQ(c.action, CommandLine::Action::Run) << c.text;
      EXPECT_EQ(c.ports.DeviceOf("COM2"), path);
    }
  }
}

// A message that quotes an argument prints no byte that would act on the
// terminal: control bytes and bytes that are not UTF-8 are escaped.
TEST(CommandLineTest, MessagesEscapeTheBytesTheyQuote) {
  struct Case {
    std::vector<std::string> arguments;
    std::string message;  // the first line
  };
  const Case cases[] = {
      {{"--port", "COM5=/tmp/a\nb"},
       "ferrox: --port COM5=/tmp/a\\nb: the port must be COM1, COM2, COM3 or COM4."},
      {{"--port", "COM2=/dev/a", "--port", "COM2=\x1B[2J\xE9"},
       "ferrox: --port COM2=\\x1b[2J\\xe9: COM2 is given twice."},
      {{"--port", "\x1B]0;owned\x07"},
       "ferrox: --port \\x1b]0;owned\\x07: expected COMn=DEVICE, e.g. --port COM1=/dev/ttyUSB0."},
      {{"/dev/tty\xC3\xA9\r"},
       "ferrox: unexpected argument '/dev/tty\xC3\xA9\\r'; the only arguments are --port "
       "COMn=DEVICE, --withrottle[=PORT], --web[=PORT], --listen ADDRESS, --no-announce, --headless, --protocol "
       "p50|p50x, --baud RATE, --layout FILE, --log-contacts, --help and --version."},
      {{"--b\x9Bgus"}, "ferrox: Unknown option 'b\\x9bgus'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    const CommandLine parsed = Parse(c.arguments);
    ASSERT_EQ(parsed.action, CommandLine::Action::Error);
    EXPECT_EQ(parsed.text, c.message + "\nTry 'ferrox --help' for more.\n");
  }
}

// An empty device is refused; the device that follows "COMn=" may hold
// anything else.
TEST(CommandLineTest, AnEmptyDeviceIsRefused) {
  for (const char* argument : {"--port=COM3=", "--port=COM3"}) {
    const CommandLine c = Parse({argument});
    EXPECT_EQ(c.action, CommandLine::Action::Error) << argument;
    EXPECT_NE(c.text.find("expected COMn=DEVICE"), std::string::npos) << c.text;
  }
}

struct Outcome {
  int exitCode = -1;
  std::string out, err;
};

std::string ReadAll(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// The variables that choose the program's language, all unset: a test
// sets what it means, whatever the calling shell holds.
constexpr char kNoLanguage[] = "-u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG";

// Runs the real program without a display, in English unless `language`
// sets variables of its own ("LANG=de_DE.UTF-8").
Outcome RunProgram(const std::string& arguments, const std::string& language = "LANG=C.UTF-8") {
  const auto dir = std::filesystem::temp_directory_path();
  // Named per test process: CTest may run two tests of this program at once.
  const std::string stem = "ferrox-cli-" + std::to_string(getpid());
  const std::string out = (dir / (stem + ".out")).string(), err = (dir / (stem + ".err")).string();
  const std::string command = "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM " + std::string(kNoLanguage) +
                              " " + language + " '" + std::string(FERROX_PROGRAM) + "' " + arguments + " >" + out +
                              " 2>" + err + " </dev/null";
  const int status = std::system(command.c_str());
  Outcome o;
  o.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  o.out = ReadAll(out);
  o.err = ReadAll(err);
  std::filesystem::remove(out);
  std::filesystem::remove(err);
  return o;
}

TEST(CommandLineTest, BadArgumentsEndWithTwoAndSayWhatIsWrong) {
  struct Case {
    const char* arguments;
    const char* message;  // the first line on stderr
  };
  const Case cases[] = {
      {"--bogus", "ferrox: Unknown option 'bogus'."},
      {"-x", "ferrox: Unknown option 'x'."},
      {"--port", "ferrox: Missing value after '--port'."},
      {"--port COM5=/dev/ttyUSB0", "ferrox: --port COM5=/dev/ttyUSB0: the port must be COM1, COM2, COM3 or COM4."},
      {"--port COM0=/dev/ttyUSB0", "ferrox: --port COM0=/dev/ttyUSB0: the port must be COM1, COM2, COM3 or COM4."},
      {"--port COM1", "ferrox: --port COM1: expected COMn=DEVICE, e.g. --port COM1=/dev/ttyUSB0."},
      {"--port COM1=", "ferrox: --port COM1=: expected COMn=DEVICE, e.g. --port COM1=/dev/ttyUSB0."},
      {"--port /dev/ttyUSB0", "ferrox: --port /dev/ttyUSB0: expected COMn=DEVICE, e.g. --port COM1=/dev/ttyUSB0."},
      {"--port com1=/dev/ttyUSB0", "ferrox: --port com1=/dev/ttyUSB0: expected COMn=DEVICE, e.g. --port COM1=/dev/ttyUSB0."},
      {"--port COM2=/dev/a --port COM2=/dev/b", "ferrox: --port COM2=/dev/b: COM2 is given twice."},
      {"COM1", "ferrox: unexpected argument 'COM1'; the only arguments are --port COMn=DEVICE, "
               "--withrottle[=PORT], --web[=PORT], --listen ADDRESS, --no-announce, --headless, --protocol p50|p50x, "
               "--baud RATE, --layout FILE, --log-contacts, --help and --version."},
      {"--layout", "ferrox: Missing value after '--layout'."},
      {"--layout=", "ferrox: --layout: expected the layout file's path, e.g. --layout layout.json."},
      {"--layout a.json --layout b.json", "ferrox: --layout is given twice."},
      {"--protocol", "ferrox: Missing value after '--protocol'."},
      {"--protocol P50X", "ferrox: --protocol P50X: expected p50 or p50x."},
      {"--protocol p50 --protocol p50x", "ferrox: --protocol is given twice."},
      {"--baud 115200", "ferrox: --baud 115200: the command station runs at 2400, 4800, 9600, 19200 or 38400 baud."},
      {"--baud 02400", "ferrox: --baud 02400: the command station runs at 2400, 4800, 9600, 19200 or 38400 baud."},
      {"--baud 9600 --baud 2400", "ferrox: --baud is given twice."},
      // The headless refusals are checked in-process (below): a program
      // that took one would start serving.
      {"--log-contacts", "ferrox: --log-contacts needs --headless: it prints what a service's line reads."},
      {"--log-contacts=2.5", "ferrox: Unexpected value after '--log-contacts'."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.arguments);
    const Outcome o = RunProgram(c.arguments);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.err, std::string(c.message) + "\nTry 'ferrox --help' for more.\n");
    EXPECT_EQ(o.out, "");
  }
}

TEST(CommandLineTest, HelpAndVersionPrintAndEndWithZero) {
  const Outcome version = RunProgram("--version");
  EXPECT_EQ(version.exitCode, 0);
  EXPECT_EQ(version.out, std::string("ferrox ") + FERROX_VERSION + "\n");

  const Outcome help = RunProgram("--help");
  EXPECT_EQ(help.exitCode, 0);
  EXPECT_EQ(help.out.rfind("Usage: ferrox [options]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("--port <COMn=DEVICE>"), std::string::npos) << help.out;
  EXPECT_NE(help.out.find("--log-contacts"), std::string::npos) << help.out;
  EXPECT_EQ(help.err, "");
}

// The program speaks the language the environment asks for, as Qt reads
// it: LANGUAGE first, then the first of LC_ALL, LC_MESSAGES and LANG; the
// C locale and English mean English. (German needs no generated locale.)
TEST(CommandLineTest, TheLanguageFollowsTheEnvironment) {
  const std::string german = "ferrox: --baud 115200: die Zentrale läuft mit 2400, 4800, 9600, 19200 oder 38400 "
                             "Baud.\nMehr mit 'ferrox --help'.\n";
  const std::string english = "ferrox: --baud 115200: the command station runs at 2400, 4800, 9600, 19200 or "
                              "38400 baud.\nTry 'ferrox --help' for more.\n";
  struct Case {
    const char* environment;
    const std::string& err;
  };
  const Case cases[] = {
      {"LANG=de_DE.UTF-8", german},
      {"LANG=de_AT.UTF-8", german},
      // A locale no machine has generated: Qt reads the name alone.
      {"LANG=de_ZZ.UTF-8", german},
      {"LANG=C", english},
      {"", english},
      {"LANG=en_GB.UTF-8", english},
      {"LANG=en_US.UTF-8 LANGUAGE=de", german},
      {"LANG=de_DE.UTF-8 LANGUAGE=en", english},
      {"LANG=de_DE.UTF-8 LC_ALL=C", english},
      {"LANG=C LC_ALL=de_DE.UTF-8", german},
      {"LANG=C LC_MESSAGES=de_CH.UTF-8", german},
      {"LANG=de_DE.UTF-8 LC_MESSAGES=POSIX", english},
      {"LANG=fr_FR.UTF-8", english},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.environment);
    const Outcome o = RunProgram("--baud 115200", c.environment);
    EXPECT_EQ(o.exitCode, 2);
    EXPECT_EQ(o.err, c.err);
  }
  // --help in German, Qt's headings too.
  const Outcome help = RunProgram("--help", "LANG=de_DE.UTF-8");
  EXPECT_EQ(help.out.rfind("Aufruf: ferrox [Optionen]\n", 0), 0u) << help.out;
  EXPECT_NE(help.out.find("Diese Hilfe zeigen und enden."), std::string::npos) << help.out;
}

}  // namespace
}  // namespace ferrox
