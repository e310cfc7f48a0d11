// The port and decoder address outlive the run: each program starts on the
// ones it had when it last ended, however it ended, and sends nothing at
// start; a damaged stored value gives COM1 or address 1. The speed and the
// boxes start afresh. Every session has its own store (its own Wine prefix,
// its own XDG_CONFIG_HOME), so no test sees another's values.

#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "panel/control_ids.h"
#include "tests/e2e/harness/panel_test.h"

namespace ferrox::e2e {
namespace {

constexpr char kExitCaption[] = "Are you sure?";
constexpr int IDOK = 1;

// A way of ending the program: driver commands, then an answer to the exit
// question if there is one.
struct EndCase {
  const char* name;
  const char* command;
  bool confirm;
  friend std::ostream& operator<<(std::ostream& out, const EndCase& c) { return out << c.name; }
};

const EndCase kEndCases[] = {
    {"ExitOk", "click 1027", true},
    {"CloseBox", "closebox", false},
    {"AltF4", "key alt+f4", false},
};

using PanelRemembers = PanelCaseTest<EndCase>;

TEST_P(PanelRemembers, PortAndAddressForTheNextRun) {
  Open({.simulatedPorts = {1, 3}});
  Click(IDC_COM3);
  for (int press = 0; press < 4; ++press) Click(IDC_ADDRESS_UP);
  // Neither the speed nor the boxes are kept.
  Click(IDC_F1);
  Click(IDC_FUNCTION);
  ASSERT_EQ(State().address, " 5");
  ASSERT_EQ(State().ports, "3");

  driver().Do(Param().command);
  if (Param().confirm) {
    driver().Do("msgbox 20000 " + std::string(kExitCaption));
    driver().Do("answer " + std::to_string(IDOK) + " " + kExitCaption);
  }
  std::optional<int> code = session().WaitForExit(20s);
  ASSERT_TRUE(code) << "still running";
  ASSERT_EQ(*code, 0);

  session().Restart();
  PanelState start;
  start.ports = "3";
  start.address = "5";
  EXPECT_EQ(State(), start);
  session().Screenshot();

  // Nothing went out, then or now: the first bytes that either port ever
  // sees are those of the first Start / Initialize, on COM3, and the next
  // command carries address 5.
  Click(IDC_START);
  Click(IDC_DIRECTION);
  EXPECT_EQ(AwaitBytes(3, 3), (Bytes{96, 15, 5}));
  EXPECT_EQ(com(1).AllBytes(), Bytes{});
}

INSTANTIATE_TEST_SUITE_P(Wine, PanelRemembers,
                         ::testing::Combine(::testing::Values(Program::Wine), ::testing::ValuesIn(kEndCases)),
                         CaseName<EndCase>);
INSTANTIATE_TEST_SUITE_P(Native, PanelRemembers,
                         ::testing::Combine(::testing::Values(Program::Native), ::testing::ValuesIn(kEndCases)),
                         CaseName<EndCase>);

// Values in the store before the program starts. A bad port gives COM1, a
// bad address gives 1, each on its own.
struct StoredCase {
  const char* name;
  std::vector<std::pair<std::string, std::string>> stored;
  int port;
  int address;
  friend std::ostream& operator<<(std::ostream& out, const StoredCase& c) { return out << c.name; }
};

const StoredCase kStoredCases[] = {
    {"NoSuchPortAndNoNumber", {{"Port", "COM9"}, {"Address", "abc"}}, 1, 1},
    {"AddressZero", {{"Port", "COM3"}, {"Address", "0"}}, 3, 1},
    {"AddressHundredAndPortInSmallLetters", {{"Port", "com3"}, {"Address", "100"}}, 1, 1},
    {"GoodValuesStoredByHand", {{"Port", "COM3"}, {"Address", "42"}}, 3, 42},
};

using PanelStartsFromTheStore = PanelCaseTest<StoredCase>;

TEST_P(PanelStartsFromTheStore, WithEveryBadValueReplaced) {
  Open({.simulatedPorts = {1, 3}, .storedSettings = Param().stored});
  PanelState start;
  start.ports = std::to_string(Param().port);
  start.address = std::to_string(Param().address);
  EXPECT_EQ(State(), start);

  Click(IDC_START);
  Click(IDC_DIRECTION);
  EXPECT_EQ(AwaitBytes(Param().port, 3), (Bytes{96, 15, Param().address}));
  EXPECT_EQ(com(Param().port == 1 ? 3 : 1).AllBytes(), Bytes{});
}

INSTANTIATE_TEST_SUITE_P(Wine, PanelStartsFromTheStore,
                         ::testing::Combine(::testing::Values(Program::Wine), ::testing::ValuesIn(kStoredCases)),
                         CaseName<StoredCase>);
INSTANTIATE_TEST_SUITE_P(Native, PanelStartsFromTheStore,
                         ::testing::Combine(::testing::Values(Program::Native), ::testing::ValuesIn(kStoredCases)),
                         CaseName<StoredCase>);

}  // namespace
}  // namespace ferrox::e2e
