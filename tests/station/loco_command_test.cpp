#include "station/p50/loco_command.h"

#include <gtest/gtest.h>

#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "station/serial/serial_link.h"
#include "tests/station/fake_serial_port.h"

namespace ferrox {
namespace {

struct CommandCase {
  const char* name;
  uint16_t speedStep;
  bool function;
  std::initializer_list<int> ticked;  // the F boxes ticked, 1 to 4
  int address;
  LocoCommandKind kind;
  std::vector<uint8_t> bytes;
};

LocoState StateOf(const CommandCase& c) {
  LocoState state;
  state.SetSpeedStep(c.speedStep);
  state.SetFunction(c.function);
  for (int k : c.ticked) state.SetF(k, true);
  for (int a = 1; a < c.address; ++a) state.AddressUp();
  return state;
}

using Kind = LocoCommandKind;

const CommandCase kCommands[] = {
    {"speed 14 with the Function box at 3", 14, true, {}, 3, Kind::Speed, {30, 3}},
    {"speed 0 without it at 1", 0, false, {}, 1, Kind::Speed, {0, 1}},
    {"speed 5 with the Function box at 3", 5, true, {}, 3, Kind::Speed, {21, 3}},
    {"speed leaves the F boxes out", 7, false, {1, 2, 3, 4}, 99, Kind::Speed, {7, 99}},
    {"speed value 272 goes out as 16", 256, true, {}, 1, Kind::Speed, {16, 1}},
    // The light bit rides on a reverse too, so that it does not switch off.
    {"direction with the Function box at 7", 9, true, {}, 7, Kind::Direction, {31, 7}},
    {"direction without it at 7", 9, false, {1, 4}, 7, Kind::Direction, {15, 7}},
    {"functions F1 and F3 at 12", 3, true, {1, 3}, 12, Kind::Functions, {69, 12}},
    {"functions none at 12", 0, false, {}, 12, Kind::Functions, {64, 12}},
    {"functions all four at 12", 0, false, {1, 2, 3, 4}, 12, Kind::Functions, {79, 12}},
    {"functions F2 alone at 1", 14, true, {2}, 1, Kind::Functions, {66, 1}},
    {"functions F4 alone at 99", 0, false, {4}, 99, Kind::Functions, {72, 99}},
    {"stop carries no address", 14, true, {1, 2}, 50, Kind::Stop, {97}},
    {"go carries no address", 14, true, {3}, 50, Kind::Go, {96}},
};

TEST(MakeLocoCommand, EncodesEveryKind) {
  for (const CommandCase& c : kCommands) {
    const LocoCommand command = MakeLocoCommand(c.kind, StateOf(c));
    const std::span<const uint8_t> bytes = command.Bytes();
    EXPECT_EQ(std::vector<uint8_t>(bytes.begin(), bytes.end()), c.bytes) << c.name;
  }
}

// A run of panel actions, each followed by the command it sends. Every
// command reaches the port as one write built from the state of that moment:
// Functions always carries the whole F set, Speed always the Function box.
TEST(SendLocoCommand, WritesEachCommandWholeFromTheStateOfTheMoment) {
  struct Step {
    const char* action;
    std::function<void(LocoState&)> change;
    LocoCommandKind kind;
    const char* written;
  };
  const Step steps[] = {
      {"tick F1", [](LocoState& s) { s.SetF(1, true); }, Kind::Functions, "write 65 1"},
      {"tick F2", [](LocoState& s) { s.SetF(2, true); }, Kind::Functions, "write 67 1"},
      {"untick F1", [](LocoState& s) { s.SetF(1, false); }, Kind::Functions, "write 66 1"},
      {"tick Function", [](LocoState& s) { s.SetFunction(true); }, Kind::Speed, "write 16 1"},
      {"slide to 9", [](LocoState& s) { s.SetSpeedStep(9); }, Kind::Speed, "write 25 1"},
      {"address up", [](LocoState& s) { s.AddressUp(); }, Kind::Speed, "write 25 2"},
      {"tick F4", [](LocoState& s) { s.SetF(4, true); }, Kind::Functions, "write 74 2"},
      {"untick Function", [](LocoState& s) { s.SetFunction(false); }, Kind::Speed, "write 9 2"},
      {"reverse", [](LocoState&) {}, Kind::Direction, "write 15 2"},
      {"tick Function", [](LocoState& s) { s.SetFunction(true); }, Kind::Speed, "write 25 2"},
      {"reverse", [](LocoState&) {}, Kind::Direction, "write 31 2"},
      {"stop", [](LocoState&) {}, Kind::Stop, "write 97"},
  };

  fake::FakeSerialPlatform platform;
  SerialLink link(platform);
  ASSERT_TRUE(link.Initialize("COM1"));
  LocoState state;
  for (const Step& step : steps) {
    const std::size_t mark = platform.journal.size();
    step.change(state);
    SendLocoCommand(step.kind, state, link);
    EXPECT_EQ(platform.Since(mark), std::vector<std::string>{step.written}) << step.action;
  }
}

}  // namespace
}  // namespace ferrox
