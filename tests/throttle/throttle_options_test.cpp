#include "throttle/throttle_options.h"

#include <gtest/gtest.h>

namespace ferrox {
namespace {

TEST(ThrottlePort, TakesOnlyDecimalPortsFromOneTo65535) {
  const struct {
    const char* text;
    int port;  // 0: refused
  } cases[] = {
      {"12090", 12090}, {"1", 1},      {"65535", 65535}, {"0", 0},     {"65536", 0},
      {"99999", 0},     {"012090", 0}, {"", 0},          {"-1", 0},    {"+80", 0},
      {" 80", 0},       {"80 ", 0},    {"0x50", 0},      {"8o", 0},    {"4294967376", 0},
  };
  for (const auto& c : cases) {
    const std::optional<uint16_t> port = ParseThrottlePort(c.text);
    EXPECT_EQ(port.value_or(0), c.port) << '"' << c.text << '"';
  }
}

TEST(IpAddress, TakesIpv4AndIpv6AndNothingElse) {
  const struct {
    const char* text;
    bool good;
  } cases[] = {
      {"127.0.0.1", true},        {"0.0.0.0", true},           {"192.168.178.20", true},
      {"255.255.255.255", true},  {"256.1.1.1", false},        {"1.2.3", false},
      {"1.2.3.4.5", false},       {"01.2.3.4", false},         {"1..3.4", false},
      {"1.2.3.4 ", false},        {"localhost", false},        {"", false},
      {"::", true},               {"::1", true},               {"fe80::1", true},
      {"2001:db8:0:0:0:0:0:1", true},                          {"2001:db8::1:2:3:4:5", true},
      {"::ffff:192.168.1.2", true},                            {"1:2:3:4:5:6:7:8:9", false},
      {"1:2:3:4:5:6:7", false},   {"1::2::3", false},          {"12345::1", false},
      {"fe80::1%eth0", false},    {"g::1", false},             {":1", false},
      {"1:2:3:4:5:6:7::8", false},                             {"::1.2.3", false},
      {"1.2.3.4::", false},
  };
  for (const auto& c : cases) EXPECT_EQ(IsIpAddress(c.text), c.good) << '"' << c.text << '"';
}

TEST(ThrottleArguments, ReadsEachOption) {
  const struct {
    std::vector<std::string> arguments;
    uint16_t port;
    const char* listen;
    bool announce;
  } cases[] = {
      {{}, 0, "", true},
      {{"--withrottle"}, kDefaultThrottlePort, "", true},
      {{"--withrottle=4000"}, 4000, "", true},
      {{"--withrottle", "--listen", "127.0.0.1", "--no-announce"}, 12090, "127.0.0.1", false},
      {{"--listen=::1", "--withrottle=1"}, 1, "::1", true},
      {{"--no-announce"}, 0, "", false},
  };
  for (const auto& c : cases) {
    const ThrottleArguments parsed = ParseThrottleArguments(c.arguments);
    EXPECT_EQ(parsed.error, "");
    EXPECT_EQ(parsed.options.port, c.port);
    EXPECT_EQ(parsed.options.listen, c.listen);
    EXPECT_EQ(parsed.options.announce, c.announce);
  }
}

TEST(ThrottleArguments, RefusesWithAMessageThatNamesTheArgument) {
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--withrottle=0"},
       "--withrottle=0: the port must be a number from 1 to 65535, e.g. --withrottle=12090."},
      {{"--withrottle="}, "--withrottle=: the port must be a number from 1 to 65535, "
                          "e.g. --withrottle=12090."},
      {{"--withrottle", "--withrottle=5"}, "--withrottle is given twice."},
      {{"--withrottle", "--listen"}, "--listen needs an address, e.g. --listen 127.0.0.1."},
      {{"--withrottle", "--listen", "my-pc"},
       "--listen my-pc: expected this computer's IP address, e.g. --listen 127.0.0.1."},
      {{"--withrottle", "--listen=1.2.3.4", "--listen=1.2.3.4"}, "--listen is given twice."},
      {{"--listen", "127.0.0.1"}, "--listen needs --withrottle."},
      {{"--no-announce", "--no-announce"}, "--no-announce is given twice."},
      {{"--withrottle", "12090"},
       "12090: unknown argument; expected --withrottle[=PORT], --listen ADDRESS, "
       "--no-announce, --protocol p50|p50x, --baud RATE or --layout FILE."},
      {{"--port", "COM1=/dev/ttyUSB0"},
       "--port: unknown argument; expected --withrottle[=PORT], --listen ADDRESS, "
       "--no-announce, --protocol p50|p50x, --baud RATE or --layout FILE."},
      // An untrusted argument is quoted short and printable.
      {{"%s%n\x1b[2J" + std::string(60, 'x')},
       "%s%n?[2J" + std::string(32, 'x') +
           "...: unknown argument; expected --withrottle[=PORT], --listen ADDRESS, "
           "--no-announce, --protocol p50|p50x, --baud RATE or --layout FILE."},
  };
  for (const auto& c : cases) {
    const ThrottleArguments parsed = ParseThrottleArguments(c.arguments);
    EXPECT_EQ(parsed.error, c.error) << c.arguments.front();
  }
}

// ferrox.exe's line options, beside the phone server's, as --name VALUE or
// --name=VALUE.
TEST(ThrottleArguments, ReadsTheLinesOptions) {
  const ThrottleArguments none = ParseThrottleArguments({"--withrottle"});
  EXPECT_EQ(none.line.protocol, std::nullopt);
  EXPECT_EQ(none.line.baud, std::nullopt);
  EXPECT_EQ(none.line.layout, std::nullopt);
  const ThrottleArguments all = ParseThrottleArguments(
      {"--protocol", "p50x", "--withrottle", "--baud=19200", "--layout", "C:\\Users\\me\\my layout.json"});
  EXPECT_EQ(all.error, "");
  EXPECT_EQ(all.options.port, kDefaultThrottlePort);
  EXPECT_EQ(all.line.protocol, LineMode::P50X);
  EXPECT_EQ(all.line.baud, 19200u);
  EXPECT_EQ(all.line.layout, "C:\\Users\\me\\my layout.json");
  EXPECT_EQ(ParseThrottleArguments({"--protocol=p50"}).line.protocol, LineMode::P50);
  // The value after the option is taken whatever it looks like.
  EXPECT_EQ(ParseThrottleArguments({"--layout", "--withrottle"}).line.layout, "--withrottle");
}

TEST(ThrottleArguments, RefusesBadLineOptionsByName) {
  const struct {
    std::vector<std::string> arguments;
    std::string error;
  } cases[] = {
      {{"--protocol"}, "--protocol needs a value, e.g. --protocol p50x."},
      {{"--baud"}, "--baud needs a value, e.g. --baud 19200."},
      {{"--layout"}, "--layout needs a value, e.g. --layout layout.json."},
      {{"--protocol", "P50X"}, "--protocol P50X: expected p50 or p50x."},
      {{"--protocol=p50", "--protocol=p50x"}, "--protocol is given twice."},
      {{"--baud", "115200"}, "--baud 115200: the command station runs at 2400, 4800, 9600, 19200 or 38400 baud."},
      {{"--baud=02400"}, "--baud 02400: the command station runs at 2400, 4800, 9600, 19200 or 38400 baud."},
      {{"--baud", "2400", "--baud", "2400"}, "--baud is given twice."},
      {{"--layout="}, "--layout: expected the layout file's path, e.g. --layout layout.json."},
      {{"--layout", "a.json", "--layout=b.json"}, "--layout is given twice."},
      // Quoted short and printable.
      {{"--protocol", "\x1b[2J%s" + std::string(40, 'x')}, "--protocol ?[2J%s" + std::string(14, 'x') +
                                                             ": expected p50 or p50x."},
  };
  for (const auto& c : cases) {
    const ThrottleArguments parsed = ParseThrottleArguments(c.arguments);
    EXPECT_EQ(parsed.error, c.error) << c.arguments.front();
  }
}

}  // namespace
}  // namespace ferrox
