// The port and address kept between runs: which stored texts a run starts
// with, which fall back to COM1 and address 1, and what is stored at the end.

#include "panel/panel_settings.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "panel/control_ids.h"
#include "panel/panel_events.h"

namespace ferrox {
namespace {

TEST(PanelSettings, StoredPortsAndAddressesStartTheRun) {
  struct Case {
    const char* port;
    const char* address;
    const char* wantPort;
    int wantOption;
    int wantAddress;
  };
  const Case cases[] = {
      {"COM1", "1", "COM1", IDC_COM1, 1},
      {"COM2", "42", "COM2", IDC_COM2, 42},
      {"COM3", "5", "COM3", IDC_COM3, 5},
      {"COM4", "99", "COM4", IDC_COM4, 99},
      {"COM4", "10", "COM4", IDC_COM4, 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.port) + " / " + c.address);
    const LocoState state = StartState({c.port, c.address});
    EXPECT_EQ(state.PortName(), c.wantPort);
    EXPECT_EQ(StartPortOption(state), c.wantOption);
    EXPECT_EQ(state.Address(), c.wantAddress);
    EXPECT_EQ(StartAddressText(state), std::to_string(c.wantAddress));
    // Nothing else is kept: the speed and the boxes start afresh.
    EXPECT_EQ(state.SpeedStep(), 0);
    EXPECT_EQ(state.FunctionBit(), 0);
    EXPECT_EQ(state.FBits(), 0);
  }
}

TEST(PanelSettings, EveryBadPortGivesCom1) {
  const char* const ports[] = {"",     "COM0",  "COM5",  "COM9",   "com3",   "Com3", "COM",
                               "3",    " COM3", "COM3 ", "COM03",  "COM3\n", "COM+3", "COM-1",
                               "COM1x", "LPT1", "/dev/ttyUSB0"};
  for (const char* port : ports) {
    SCOPED_TRACE(std::string("port \"") + port + "\"");
    const LocoState state = StartState({port, "7"});
    EXPECT_EQ(state.PortName(), "COM1");
    EXPECT_EQ(StartPortOption(state), IDC_COM1);
    // The good address is kept all the same.
    EXPECT_EQ(state.Address(), 7);
  }
  // A port with a NUL inside is no port either.
  EXPECT_EQ(StartState({std::string("COM3\0", 5), "7"}).PortName(), "COM1");
}

TEST(PanelSettings, EveryBadAddressGivesOne) {
  const char* const addresses[] = {"",   "0",   "00",  "100", "999", "-1", "+5",  " 5",  "5 ",
                                   "05", "abc", "5a",  "0x5", "1e1", "٥",  "65537", "4294967301"};
  for (const char* address : addresses) {
    SCOPED_TRACE(std::string("address \"") + address + "\"");
    const LocoState state = StartState({"COM3", address});
    EXPECT_EQ(state.Address(), 1);
    EXPECT_EQ(StartAddressText(state), "1");
    // The good port is kept all the same.
    EXPECT_EQ(state.PortName(), "COM3");
  }
}

TEST(PanelSettings, WhatIsStoredStartsTheSameStateAgain) {
  LocoState state = StartState({"COM1", "1"});
  state.SetPortName("COM4");
  for (int press = 0; press < 98; ++press) state.AddressUp();
  state.SetSpeedStep(9);
  state.SetFunction(true);

  const StoredSettings stored = SettingsToStore(state);
  EXPECT_EQ(stored.port, "COM4");
  EXPECT_EQ(stored.address, "99");

  const LocoState next = StartState(stored);
  EXPECT_EQ(next.PortName(), "COM4");
  EXPECT_EQ(next.Address(), 99);
  EXPECT_EQ(next.SpeedStep(), 0);
  EXPECT_EQ(next.FunctionBit(), 0);
}

TEST(PanelSettings, TheLineChoiceComesFromTheCommandLineElseTheStoreElseP50At2400) {
  struct Case {
    const char* protocol;
    const char* baud;
    std::optional<LineMode> givenMode;
    std::optional<uint32_t> givenBaud;
    LineChoice want;
  };
  const Case cases[] = {
      {"", "", {}, {}, {LineMode::P50, 2400}},
      {"p50x", "9600", {}, {}, {LineMode::P50X, 9600}},
      {"p50", "38400", {}, {}, {LineMode::P50, 38400}},
      // Each bad value falls back on its own.
      {"P50X", "9600", {}, {}, {LineMode::P50, 9600}},
      {"p50x", "9601", {}, {}, {LineMode::P50X, 2400}},
      {"p50x ", "1200", {}, {}, {LineMode::P50, 2400}},
      {"p50x", "09600", {}, {}, {LineMode::P50X, 2400}},
      // The command line wins, each value on its own.
      {"p50x", "9600", LineMode::P50, {}, {LineMode::P50, 9600}},
      {"p50", "9600", {}, 19200u, {LineMode::P50, 19200}},
      {"junk", "junk", LineMode::P50X, 4800u, {LineMode::P50X, 4800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.protocol) + " / " + c.baud);
    const LineChoice got = StartLineChoice({"COM1", "1", c.protocol, c.baud}, c.givenMode, c.givenBaud);
    EXPECT_EQ(got.mode, c.want.mode);
    EXPECT_EQ(got.baud, c.want.baud);
  }
  const StoredSettings stored = SettingsToStore(LocoState(), {LineMode::P50X, 19200});
  EXPECT_EQ(stored.protocol, "p50x");
  EXPECT_EQ(stored.baud, "19200");
  EXPECT_EQ(StartLineChoice(stored), (LineChoice{LineMode::P50X, 19200}));
  EXPECT_EQ(SettingsToStore(LocoState()).protocol, "p50");
}

TEST(PanelSettings, TheStartTextIsThePlainNumberAndAPressAddsTheSpace) {
  const LocoState state = StartState({"COM2", "7"});
  EXPECT_EQ(StartAddressText(state), "7");
  EXPECT_EQ(AddressText(state), " 7");
  EXPECT_EQ(StartAddressText(LocoState()), "1");
}

}  // namespace
}  // namespace ferrox
