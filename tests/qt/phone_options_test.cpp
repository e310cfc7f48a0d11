// The phone server's and the browser throttle's options on the native
// command line.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "qt/command_line.h"

namespace ferrox {
namespace {

CommandLine ParseArguments(std::vector<const char*> arguments) {
  std::vector<std::string> list{"ferrox"};
  list.insert(list.end(), arguments.begin(), arguments.end());
  return ParseCommandLine(list);
}

TEST(PhoneOptionsTest, WhatEachCombinationSets) {
  struct Case {
    std::vector<const char*> arguments;
    uint16_t port;
    std::string listen;
    bool announce;
    bool headless;
    uint16_t webPort = 0;
  };
  const Case cases[] = {
      {{}, 0, "", true, false},
      {{"--withrottle"}, 12090, "", true, false},
      {{"--withrottle=2560"}, 2560, "", true, false},
      {{"--withrottle=65535", "--listen", "127.0.0.1", "--no-announce"}, 65535, "127.0.0.1", false, false},
      {{"--listen=::1", "--withrottle"}, 12090, "::1", true, false},
      {{"--headless", "--withrottle=12091", "--port", "COM1=/dev/ttyUSB0"}, 12091, "", true, true},
      // The browser throttle beside the phones, or on its own.
      {{"--web"}, 0, "", true, false, 12080},
      {{"--web=8080", "--withrottle"}, 12090, "", true, false, 8080},
      {{"--headless", "--web", "--listen", "192.168.1.20"}, 0, "192.168.1.20", true, true, 12080},
  };
  for (const Case& c : cases) {
    CommandLine line = ParseArguments(c.arguments);
    SCOPED_TRACE(line.text);
    ASSERT_EQ(line.action, CommandLine::Action::Run);
    EXPECT_EQ(line.throttlePort, c.port);
    EXPECT_EQ(line.webPort, c.webPort);
    EXPECT_EQ(line.listen, c.listen);
    EXPECT_EQ(line.announce, c.announce);
    EXPECT_EQ(line.headless, c.headless);
  }
}

TEST(PhoneOptionsTest, BadValuesAreErrorsThatSayWhy) {
  struct Case {
    std::vector<const char*> arguments;
    const char* says;
  };
  const Case cases[] = {
      {{"--withrottle=0"}, "--withrottle=0: the port must be a number from 1 to 65535"},
      {{"--withrottle=65536"}, "from 1 to 65535"},
      {{"--withrottle=12x"}, "from 1 to 65535"},
      {{"--withrottle=-1"}, "from 1 to 65535"},
      {{"--withrottle="}, "from 1 to 65535"},
      {{"--withrottle", "12090"}, "unexpected argument '12090'"},  // the port goes with '='
      {{"--withrottle", "--withrottle=1"}, "--withrottle is given twice"},
      {{"--withrottle", "--listen", "phone.local"}, "--listen phone.local: expected this computer's IP address"},
      {{"--withrottle", "--listen", "127.0.0.1; rm"}, "expected this computer's IP address"},
      {{"--listen", "127.0.0.1"}, "--listen needs --withrottle or --web."},
      {{"--headless"}, "--headless needs --withrottle or --web"},
      {{"--web=0"}, "--web=0: the port must be a number from 1 to 65535, e.g. --web=12080."},
      {{"--web=80%n"}, "--web=80%n: the port must be"},
      {{"--web", "--web=8080"}, "--web is given twice"},
      {{"--web", "8080"}, "unexpected argument '8080'"},
      {{"--web", "--withrottle=12080"}, "--withrottle and --web are given the same port, 12080."},
  };
  for (const Case& c : cases) {
    CommandLine line = ParseArguments(c.arguments);
    EXPECT_EQ(line.action, CommandLine::Action::Error) << c.says;
    EXPECT_NE(line.text.find(c.says), std::string::npos) << line.text;
  }
}

}  // namespace
}  // namespace ferrox
