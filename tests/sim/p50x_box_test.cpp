// The P50X box in-process: every command with its answer bytes, the two
// line modes and the text commands, the change lists that the box's own
// knob and keys fill, each fault, and the rules that protect turnout coils.

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "sim/box_report.h"
#include "sim/p50x_box.h"

namespace ferrox::sim {
namespace {

using Bytes = std::vector<uint8_t>;

Bytes Of(const std::string& text) { return Bytes(text.begin(), text.end()); }

const PortSettings kLine{2400, 8, 'N', 2};

// A station on a 2400 8N2 line, fed at a given time, that keeps every event.
class Box {
 public:
  explicit Box(StationMode mode = StationMode::Mixed) : station(kLine, mode) {}

  // Feeds the bytes at `time` and returns what the box sent back.
  Bytes Send(const Bytes& bytes, double time = 1.0) {
    const std::size_t from = events.size();
    for (const uint8_t b : bytes) station.Receive(b, time, events);
    Bytes answer;
    for (std::size_t i = from; i < events.size(); ++i) {
      answer.insert(answer.end(), events[i].answer.begin(), events[i].answer.end());
    }
    return answer;
  }
  Bytes SendText(const std::string& text, double time = 1.0) { return Send(Bytes(text.begin(), text.end()), time); }

  void Operate(const std::string& line, double time = 0.5) {
    const auto error = station.Operate(line, time, events);
    ASSERT_FALSE(error) << line << ": " << *error;
  }

  std::string LastWords() const { return events.empty() ? "" : DescribeEvent(events.back()); }
  std::vector<std::string> Words(std::size_t from = 0) const {
    std::vector<std::string> words;
    for (std::size_t i = from; i < events.size(); ++i) words.push_back(DescribeEvent(events[i]));
    return words;
  }

  P50XBox station;
  std::vector<BoxEvent> events;
};

// ---------------------------------------------------------------------------
// Every command and its answer, from a fresh box in the mixed mode.

struct CommandCase {
  const char* name;
  std::vector<std::string> operatorLines;  // before the command, on the box's keys
  Bytes before;                            // earlier commands, answers not checked
  Bytes command;
  Bytes answer;
  std::string words;  // of the command's own event
};

class EveryP50XCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(EveryP50XCommand, IsAnsweredAsTheBoxDoes) {
  const CommandCase& c = GetParam();
  Box box;
  for (const std::string& line : c.operatorLines) box.Operate(line);
  box.Send(c.before, 0.8);
  const std::size_t from = box.events.size();
  EXPECT_EQ(box.Send(c.command), c.answer);
  ASSERT_GT(box.events.size(), from) << "no event for the command";
  EXPECT_EQ(DescribeEvent(box.events[from]), c.words);
  EXPECT_EQ(box.events[from].bytes, c.command);
  // Only a coil left on keeps a timer.
  EXPECT_EQ(box.station.Deadline().has_value(), !box.station.CoilsOn().empty()) << "nothing may wait after a whole command";
}

constexpr uint8_t X = 0x58;

INSTANTIATE_TEST_SUITE_P(
    P50X, EveryP50XCommand,
    testing::Values(
        CommandCase{"Nop", {}, {}, {X, 0xC4}, {0x00}, "no-op, answered 00"},
        CommandCase{"NopAfterLowerCaseLeadIn", {}, {}, {0x78, 0xC4}, {0x00}, "no-op, answered 00"},
        CommandCase{"BareC4IsP50FeedbackModule4", {}, {}, {0xC4}, {0x00, 0x00},
                    "feedback: module 4 read, answered 2 zero bytes"},
        CommandCase{"PowerOn", {}, {}, {X, 0xA7}, {0x00}, "power on"},
        CommandCase{"PowerOff", {"power on"}, {}, {X, 0xA6}, {0x00}, "power off"},
        CommandCase{"PowerOnRefused", {"fault power-refused on"}, {}, {X, 0xA7}, {0x06},
                    "power on refused (answered 0x06: power is off)"},
        CommandCase{"Halt", {}, {}, {X, 0xA5}, {0x00}, "halt: every locomotive stops, power stays on"},
        CommandCase{"StatusPowerOff", {}, {}, {X, 0xA2}, {0x00}, "status asked, answered 00: power off"},
        CommandCase{"StatusPowerOn", {"power on"}, {}, {X, 0xA2}, {0x08}, "status asked, answered 08: power on"},
        CommandCase{"StatusHalted", {"halt"}, {}, {X, 0xA2}, {0x18}, "status asked, answered 18: power on, halted"},
        CommandCase{"StatusOverheated", {"fault power-refused on"}, {}, {X, 0xA2}, {0x04},
                    "status asked, answered 04: power off, overheated"},
        CommandCase{"Version", {}, {}, {X, 0xA0}, {2, 0x02, 0x16, 2, 0x00, 0x10, 1, 0x10, 0},
                    "version asked, answered 02 02 16 02 00 10 01 10 00"},
        CommandCase{"VersionOfOldFirmware", {"fault old-firmware on"}, {}, {X, 0xA0}, {2, 0x00, 0x12, 2, 0x00, 0x10, 1, 0x10, 0},
                    "version asked, answered 02 00 12 02 00 10 01 10 00"},
        // 0x80: lo hi speed flags (ChgF 0x80, force 0x40, forward 0x20, light 0x10, F4-F1).
        CommandCase{"LocoWithPowerOn", {"power on"}, {}, {X, 0x80, 0xD2, 0x04, 78, 0xF0}, {0x00},
                    "loco 1234: speed 78 of 127, forward, light on"},
        CommandCase{"LocoWithPowerOff", {}, {}, {X, 0x80, 0xD2, 0x04, 78, 0xF0}, {0x42},
                    "loco 1234: speed 78 of 127, forward, light on (answered 0x42: accepted, power is off)"},
        CommandCase{"LocoWhileHalted", {"halt"}, {}, {X, 0x80, 3, 0, 50, 0x40}, {0x41},
                    "loco 3: speed 50 of 127, backward, light off (answered 0x41: accepted, the box is halted)"},
        CommandCase{"LocoSpeed1IsAnEmergencyStop", {"power on", "loco 3 speed 90"}, {}, {X, 0x80, 3, 0, 1, 0x60}, {0x00},
                    "loco 3: emergency stop, forward, light off"},
        CommandCase{"LocoF1ToF4OnlyWithChangeBit", {"power on"}, {}, {X, 0x80, 3, 0, 2, 0xE5}, {0x00},
                    "loco 3: speed 2 of 127, forward, light off, F1 on, F3 on"},
        CommandCase{"LocoF1ToF4IgnoredWithoutChangeBit", {"power on"}, {}, {X, 0x80, 3, 0, 2, 0x65}, {0x00},
                    "loco 3: speed 2 of 127, forward, light off"},
        CommandCase{"LocoHighestAddress", {"power on"}, {}, {X, 0x80, 0x0F, 0x27, 127, 0x60}, {0x00},
                    "loco 9999: speed 127 of 127, forward, light off"},
        CommandCase{"LocoAddress0", {}, {}, {X, 0x80, 0, 0, 5, 0x60}, {0x02},
                    "loco 0: refused (answered 0x02: bad parameter)"},
        CommandCase{"LocoAddress10000", {}, {}, {X, 0x80, 0x10, 0x27, 5, 0x60}, {0x02},
                    "loco 10000: refused (answered 0x02: bad parameter)"},
        CommandCase{"LocoSpeed128", {}, {}, {X, 0x80, 3, 0, 128, 0x60}, {0x02},
                    "loco 3: refused (answered 0x02: bad parameter)"},
        CommandCase{"LocoHeldByAnotherDevice", {"power on", "fault busy 3 on"}, {}, {X, 0x80, 3, 0, 5, 0x60}, {0x0D},
                    "loco 3: refused (answered 0x0D: held by another device)"},
        CommandCase{"LocoMemoryFull", {"power on", "fault loco-memory-full on"}, {}, {X, 0x80, 3, 0, 5, 0x60}, {0x0B},
                    "loco 3: refused (answered 0x0B: the box's locomotive memory is full)"},
        CommandCase{"LocoMemoryFullKeepsTheKnownOnes", {"power on", "loco 3 stop", "fault loco-memory-full on"}, {},
                    {X, 0x80, 3, 0, 5, 0x60}, {0x00}, "loco 3: speed 5 of 127, forward, light off"},
        CommandCase{"FunctionsWithLocoMemoryFull", {"fault loco-memory-full on"}, {}, {X, 0x88, 3, 0, 0x81}, {0x0B},
                    "loco 3: F1-F8 refused (answered 0x0B: the box's locomotive memory is full)"},
        CommandCase{"F1ToF8", {}, {}, {X, 0x88, 3, 0, 0x81}, {0x00}, "loco 3: F1 on, F8 on"},
        CommandCase{"F9ToF16", {}, {}, {X, 0x89, 0xD2, 0x04, 0x01}, {0x00}, "loco 1234: F9 on"},
        CommandCase{"F17ToF28", {}, {}, {X, 0x8A, 3, 0, 0x80, 0x08}, {0x00}, "loco 3: F24 on, F28 on"},
        CommandCase{"FunctionsUnchanged", {"loco 3 f12 on"}, {}, {X, 0x89, 3, 0, 0x08}, {0x00}, "loco 3: F9-F16 unchanged"},
        CommandCase{"FunctionsOfABusyLocoStillWork", {"fault busy 3 on"}, {}, {X, 0x88, 3, 0, 0x02}, {0x00},
                    "loco 3: F2 on"},
        CommandCase{"F17ToF28OnOldFirmware", {"fault old-firmware on"}, {}, {X, 0x8A, 3, 0, 0x01, 0}, {0x01},
                    "loco 3: F17-F28 refused (answered 0x01: not implemented)"},
        CommandCase{"FunctionsAddress0", {}, {}, {X, 0x88, 0, 0, 1}, {0x02},
                    "loco 0: F1-F8 refused (answered 0x02: bad parameter)"},
        CommandCase{"StateOfANeverDrivenLoco", {}, {}, {X, 0x84, 3, 0}, {0x0A},
                    "loco 3: state asked, answered 0x0A: no data, never driven"},
        CommandCase{"StateAfterDriving", {}, {X, 0x80, 0xD2, 0x04, 78, 0xF3}, {X, 0x84, 0xD2, 0x04}, {0x00, 78, 0x33, 78},
                    "loco 1234: state asked, answered 00 4E 33 4E"},
        CommandCase{"StateAfterAnEmergencyStop", {"loco 3 speed 90"}, {X, 0x80, 3, 0, 1, 0x20}, {X, 0x84, 3, 0}, {0x00, 0, 0x20, 0},
                    "loco 3: state asked, answered 00 00 20 00"},
        CommandCase{"StateOfAddress0", {}, {}, {X, 0x84, 0, 0}, {0x02}, "loco 0: state asked (answered 0x02: bad parameter)"},
        CommandCase{"F1ToF8State", {"loco 3 f1 on", "loco 3 f8 on"}, {}, {X, 0x8C, 3, 0}, {0x00, 0x81},
                    "loco 3: F1-F8 asked, answered 00 81"},
        CommandCase{"F9ToF16State", {"loco 3 f12 on"}, {}, {X, 0x8D, 3, 0}, {0x00, 0x08}, "loco 3: F9-F16 asked, answered 00 08"},
        CommandCase{"F17ToF28State", {"loco 3 f17 on", "loco 3 f28 on"}, {}, {X, 0x8E, 3, 0}, {0x00, 0x01, 0x08},
                    "loco 3: F17-F28 asked, answered 00 01 08"},
        CommandCase{"F17ToF28StateOnOldFirmware", {"loco 3 f17 on", "fault old-firmware on"}, {}, {X, 0x8E, 3, 0}, {0x01},
                    "loco 3: F17-F28 asked (answered 0x01: not implemented)"},
        CommandCase{"FunctionStateOfANeverDrivenLoco", {}, {}, {X, 0x8C, 7, 0}, {0x0A},
                    "loco 7: F1-F8 asked, answered 0x0A: no data, never driven"},
        CommandCase{"Configuration", {}, {}, {X, 0x85, 3, 0}, {0x00, 2, 126, 0xFF, 0xFF},
                    "loco 3: configuration asked, answered 00 02 7E FF FF"},
        // 0x90: lo, then closed 0x80, coil on 0x40, top address bits 2-0.
        CommandCase{"TurnoutThrownCoilOn", {"power on"}, {}, {X, 0x90, 12, 0x40}, {0x00}, "turnout 12: thrown, coil on"},
        CommandCase{"TurnoutClosedCoilOn", {"power on"}, {}, {X, 0x90, 12, 0xC0}, {0x00}, "turnout 12: closed, coil on"},
        CommandCase{"TurnoutCoilOff", {"power on"}, {X, 0x90, 12, 0x40}, {X, 0x90, 12, 0x00}, {0x00}, "turnout 12: coil off"},
        CommandCase{"TurnoutHighestAddress", {"power on"}, {}, {X, 0x90, 0xFF, 0x47}, {0x00}, "turnout 2047: thrown, coil on"},
        CommandCase{"TurnoutAddress0", {"power on"}, {}, {X, 0x90, 0, 0x40}, {0x02},
                    "turnout 0: coil on refused (answered 0x02: bad parameter)"},
        CommandCase{"TurnoutWithPowerOff", {}, {}, {X, 0x90, 12, 0x40}, {0x06},
                    "turnout 12: coil on refused (answered 0x06: power is off)"},
        CommandCase{"TurnoutQueueAlmostFull", {"power on", "fault turnout-queue almost-full"}, {}, {X, 0x90, 12, 0x40}, {0x40},
                    "turnout 12: thrown, coil on (answered 0x40: accepted, turnout queue three quarters full)"},
        CommandCase{"TurnoutQueueFull", {"power on", "fault turnout-queue full"}, {}, {X, 0x90, 12, 0x40}, {0x09},
                    "turnout 12: coil on refused (answered 0x09: turnout queue full)"},
        CommandCase{"TurnoutReservationOnly", {"power on"}, {}, {X, 0x90, 12, 0x70}, {0x00},
                    "turnout 12: reservation only, nothing switched"},
        CommandCase{"TurnoutPositionNeverSwitched", {}, {}, {X, 0x94, 12, 0}, {0x00, 0x05},
                    "turnout 12: position asked, answered 00 05"},
        CommandCase{"TurnoutPositionThrown", {"turnout 12 thrown"}, {}, {X, 0x94, 12, 0}, {0x00, 0x01},
                    "turnout 12: position asked, answered 00 01"},
        CommandCase{"TurnoutGroup", {"turnout 10 thrown"}, {}, {X, 0x95, 2}, {0x00, 0xFD, 0x00},
                    "turnouts 9 to 16: positions asked, answered 00 FD 00"},
        CommandCase{"TurnoutsFreed", {}, {}, {X, 0x93}, {0x00}, "turnout reservations freed"},
        CommandCase{"Sensor", {}, {}, {X, 0x98, 1}, {0x00, 0, 0}, "feedback module 1 asked, answered 00 00 00"},
        CommandCase{"SensorModule0", {}, {}, {X, 0x98, 0}, {0x02}, "feedback module 0 asked, answered 02"},
        CommandCase{"ReportAllContactsWithNoneOn", {}, {}, {X, 0x99}, {0x00}, "feedback: every module with a contact on reported next, answered 00"},
        CommandCase{"NoContactChanges", {}, {}, {X, 0xCB}, {0x00}, "contact changes asked: none, answered 00"},
        CommandCase{"NoChanges", {}, {}, {X, 0xC8}, {0x00}, "changes asked: none, answered 00"},
        CommandCase{"NoLocoChanges", {}, {}, {X, 0xC9}, {0x80}, "locomotive changes asked: none, answered 80"},
        CommandCase{"NoTurnoutChanges", {}, {}, {X, 0xCA}, {0x00}, "turnout changes asked: none, answered 00"},
        CommandCase{"UnknownCommand", {}, {}, {X, 0xB5}, {0x01}, "unknown P50X command 0xB5, answered 01"}),
    [](const testing::TestParamInfo<CommandCase>& info) { return std::string(info.param.name); });

// A P50 command carried by P50X (for a box in P50X-only mode) has no
// answer of its own.
TEST(P50XBox, P50CommandsInsideP50X) {
  Box box(StationMode::P50XOnly);
  EXPECT_EQ(box.Send({0xC6, 96}), Bytes{});
  EXPECT_TRUE(box.station.Power());
  EXPECT_EQ(box.Send({0xC7, 21, 3}), Bytes{});
  EXPECT_EQ(box.station.Locos().at(3).speed, 38);
  EXPECT_EQ(box.Words(), (std::vector<std::string>{"power on (Go)", "loco 3: speed 5, forward, light on"}));
}

TEST(P50XBox, P50StepsAndP50XSpeedsMapThroughTheBoxTable) {
  for (int step = 0; step <= 14; ++step) EXPECT_EQ(StepOfSpeed(SpeedOfStep(step)), step) << step;
  EXPECT_EQ(SpeedOfStep(5), 38);
  EXPECT_EQ(StepOfSpeed(1), 0);
  EXPECT_EQ(StepOfSpeed(78), 9);
}

// P50 and P50X drive one locomotive table and one track power.
TEST(P50XBox, P50AndP50XShareTheRailway) {
  Box box;
  box.Send({96, 21, 3});  // Go, loco 3 step 5 with the light
  EXPECT_EQ(box.Send({X, 0x84, 3, 0}), (Bytes{0x00, 38, 0x30, 38}));
  box.Send({X, 0x80, 3, 0, 76, 0x70});  // speed 76 forward, light on
  box.Send({31, 3});                      // P50 reverse, light on
  EXPECT_EQ(box.Send({X, 0x84, 3, 0}), (Bytes{0x00, 0, 0x10, 0}));
  EXPECT_EQ(box.events[box.events.size() - 2].loco, (LocoModel{0, false, true, {}}));
  box.Send({97});
  EXPECT_EQ(box.Send({X, 0xA2}), Bytes{0x00});
}

// In the mixed mode an address byte is never a lead-in, 0x58 included.
TEST(P50XBox, AnAddressByteIsNeverALeadIn) {
  Box box;
  box.Operate("power on");
  EXPECT_EQ(box.Send({21, X, X, 0xC4}), Bytes{0x00});
  EXPECT_EQ(box.station.Locos().at(0x58).speed, 38);
}

// ---------------------------------------------------------------------------
// The two modes and the text commands.

TEST(P50XBox, ZzA1SwitchesToP50XOnlyAndZzA0Back) {
  Box box;
  EXPECT_EQ(box.SendText("XZzA1\r"), Of("P50X only\r]"));
  EXPECT_EQ(box.LastWords(), "text command ZzA1: P50X only");
  EXPECT_EQ(box.station.Mode(), StationMode::P50XOnly);
  // No lead-in now; a bare 0xC4 is the P50X no-op.
  EXPECT_EQ(box.Send({0xC4}), Bytes{0x00});
  EXPECT_EQ(box.Send({0xA7}), Bytes{0x00});
  // Text commands stand bare.
  EXPECT_EQ(box.SendText("ZzA0\r"), Of("P50 and P50X\r]"));
  EXPECT_EQ(box.LastWords(), "text command ZzA0: P50 and P50X");
  EXPECT_EQ(box.station.Mode(), StationMode::Mixed);
  EXPECT_EQ(box.Send({0xC4}), (Bytes{0x00, 0x00}));
}

// A box left in P50X-only mode takes no P50 byte: P50's Go is the start of
// a text command that never ends, and is dropped.
TEST(P50XBox, P50XOnlyModeTakesNoP50Bytes) {
  Box box(StationMode::P50XOnly);
  EXPECT_EQ(box.Send({96}, 1.0), Bytes{});
  box.station.Expire(1.25, box.events);
  EXPECT_FALSE(box.station.Power());
  EXPECT_EQ(box.LastWords(), "text command without CR dropped: no byte within 200 ms");
}

// How a program finds out the mode: "X" 0xC4 first, then a bare 0xC4.
TEST(P50XBox, ProbingTellsTheModesApart) {
  Box mixed;
  EXPECT_EQ(mixed.Send({X, 0xC4}), Bytes{0x00});
  EXPECT_EQ(mixed.Send({0xC4}), (Bytes{0x00, 0x00}));

  Box only(StationMode::P50XOnly);
  EXPECT_EQ(only.Send({X, 0xC4}, 1.0), Bytes{}) << "'X' starts a text command in P50X-only mode";
  ASSERT_TRUE(only.station.Deadline());
  EXPECT_DOUBLE_EQ(*only.station.Deadline(), 1.2);
  EXPECT_EQ(only.Send({0xC4}, 1.26), Bytes{0x00});
}

struct TextCase {
  std::string sent;
  std::string answer;
  std::string words;
};

class TextCommands : public testing::TestWithParam<TextCase> {};

TEST_P(TextCommands, AreAnsweredWithTextEndingInAPrompt) {
  Box box;
  const Bytes answer = box.SendText(GetParam().sent);
  EXPECT_EQ(std::string(answer.begin(), answer.end()), GetParam().answer);
  EXPECT_EQ(box.LastWords(), GetParam().words);
  EXPECT_EQ(box.station.Mode(), StationMode::Mixed);
}

INSTANTIATE_TEST_SUITE_P(
    P50X, TextCommands,
    testing::Values(TextCase{"XB2400\r", "2400 baud\r]", "text command B2400: 2400 baud"},
                    TextCase{"xb19200\r", "19200 baud\r]", "text command b19200: 19200 baud"},
                    TextCase{"XB1234\r", "Bad baud rate\r]", "text command B1234: Bad baud rate"},
                    TextCase{"XHello\r", "Unknown command\r]", "text command Hello: Unknown command"},
                    TextCase{"X\r", "]", "text command (empty): prompt"},
                    TextCase{"X" + std::string(70, 'Z') + "\r", "Unknown command\r]",
                             "text command " + std::string(64, 'Z') + ": Unknown command"}));

// B<baud> sets the rate the box listens on: commands on another rate are flagged.
TEST(P50XBox, BaudCommandMovesTheLineTheBoxListensOn) {
  Box box;
  box.SendText("XB9600\r");
  EXPECT_EQ(box.station.Baud(), 9600u);
  box.Send({X, 0xC4});
  EXPECT_EQ(EventJson(box.events.back()),
            R"({"t":1.000000,"kind":"x_nop","bytes":[88,196],"answer":[0],"line":"2400 8N2","flag":"line_not_9600_8N2"})");
  EXPECT_EQ(box.LastWords(), "no-op, answered 00 [line 2400 8N2, not 9600 8N2]");
}

// ---------------------------------------------------------------------------
// Commands cut short.

TEST(P50XBox, ACommandCutShortIsDroppedAndTheNextStartsAfresh) {
  Box box;
  box.Send({X, 0x80, 3}, 1.0);
  ASSERT_TRUE(box.station.Deadline());
  EXPECT_DOUBLE_EQ(*box.station.Deadline(), 1.2);
  box.station.Expire(1.19, box.events);
  EXPECT_TRUE(box.events.empty());
  // A late byte first ends the waiting command, then starts its own.
  EXPECT_EQ(box.Send({X, 0xC4}, 1.25), Bytes{0x00});
  ASSERT_EQ(box.events.size(), 2u);
  EXPECT_EQ(EventJson(box.events[0]),
            R"({"t":1.250000,"kind":"x_half","bytes":[88,128,3],"cut":"command","reason":"timeout","line":"2400 8N2"})");
  EXPECT_EQ(DescribeEvent(box.events[0]), "P50X command 0x80 cut short after 3 bytes dropped: no byte within 200 ms");
}

TEST(P50XBox, ALeadInAloneIsDroppedOnClose) {
  Box box;
  box.Send({X}, 1.0);
  box.station.PortClosed(1.05, box.events);
  ASSERT_EQ(box.events.size(), 2u);
  EXPECT_EQ(DescribeEvent(box.events[0]), "lead-in without a command dropped: port closed");
  EXPECT_EQ(DescribeEvent(box.events[1]), "port closed");
  // The reopened port starts clean.
  EXPECT_EQ(box.Send({X, 0xC4}, 2.0), Bytes{0x00});
}

// ---------------------------------------------------------------------------
// The box's own knob and keys, and the change lists a program reads.

TEST(P50XBox, KnobChangesAreReadOnceThroughTheChangeList) {
  Box box;
  box.Operate("loco 1234 speed 50");
  box.Operate("loco 1234 light on");
  box.Operate("loco 3 reverse");
  box.Operate("loco 1234 f12 on");
  EXPECT_EQ(box.Send({X, 0xC8}), Bytes{0x01});
  // Speed, F1-F8, address low, direction 0x80 | light 0x40 | address high, real speed; then 0x80.
  EXPECT_EQ(box.Send({X, 0xC9}), (Bytes{50, 0, 0xD2, 0xC4, 50, 0, 0, 3, 0x00, 0, 0x80}));
  EXPECT_EQ(box.LastWords(), "locomotive changes asked: locos 1234 and 3, answered 32 00 D2 C4 32 00 00 03 00 00 80");
  EXPECT_EQ(box.Send({X, 0xC8}), Bytes{0x00});
  EXPECT_EQ(box.Send({X, 0xC9}), Bytes{0x80});
  // F12 reached the table.
  EXPECT_EQ(box.Send({X, 0x8D, 0xD2, 0x04}), (Bytes{0x00, 0x08}));
}

TEST(P50XBox, ThePrgramsOwnCommandsAreNoChanges) {
  Box box;
  box.Send({X, 0xA7, X, 0x80, 3, 0, 50, 0x60, X, 0x88, 3, 0, 1, X, 0x90, 12, 0x40, X, 0xA6});
  EXPECT_EQ(box.Send({X, 0xC8}), Bytes{0x00});
}

TEST(P50XBox, PowerSwitchedOnTheBoxIsToldOnceThenReadWithStatus) {
  Box box;
  box.Operate("power on");
  EXPECT_EQ(box.Send({X, 0xC8}), (Bytes{0x80, 0x40}));
  EXPECT_EQ(box.LastWords(), "changes asked: status, answered 80 40");
  EXPECT_EQ(box.Send({X, 0xA2}), Bytes{0x08});
  box.Operate("power off");
  EXPECT_EQ(box.Send({X, 0xC8}), (Bytes{0x88, 0x40}));
  EXPECT_EQ(box.Send({X, 0xC8}), Bytes{0x00});
  EXPECT_EQ(box.Send({X, 0xA2}), Bytes{0x00});
}

TEST(P50XBox, TurnoutsSwitchedOnTheBoxAreListedUpTo64) {
  Box box;
  box.Operate("turnout 13 thrown");
  box.Operate("turnout 1500 closed");
  EXPECT_EQ(box.Send({X, 0xC8}), Bytes{0x20});
  EXPECT_EQ(box.Send({X, 0xCA}), (Bytes{2, 13, 0x40, 0xDC, 0xC5}));
  EXPECT_EQ(box.Send({X, 0xCA}), Bytes{0});
  EXPECT_EQ(box.Send({X, 0x94, 13, 0}), (Bytes{0x00, 0x01}));
  for (int t = 1; t <= 65; ++t) box.Operate("turnout " + std::to_string(t) + " closed");
  const Bytes listed = box.Send({X, 0xCA});
  ASSERT_EQ(listed.size(), 1u + 64 * 2);
  EXPECT_EQ(listed[0], 64);
  EXPECT_EQ(listed[1], 2) << "the oldest change makes room";
}

TEST(P50XBox, KnobDirectionAndEmergencyStop) {
  Box box;
  box.Operate("loco 5 speed 60");
  box.Operate("loco 5 forward");
  EXPECT_EQ(box.station.Locos().at(5).speed, 60) << "no change of direction, no stop";
  box.Operate("loco 5 backward");
  EXPECT_EQ(box.station.Locos().at(5), (BoxLoco{0, false, false, {}}));
  box.Operate("loco 5 speed 1");
  EXPECT_EQ(box.LastWords(), "box: loco 5: emergency stop, backward, light off");
  EXPECT_EQ(box.station.Locos().at(5).speed, 0);
  box.Operate("  LOCO   5 F3 ON  ");
  EXPECT_EQ(box.LastWords(), "box: loco 5: speed 0 of 127, backward, light off, F3 on");
}

struct BadLine {
  std::string line;
  std::string reason;  // a part of the message
};

class BadOperatorLines : public testing::TestWithParam<BadLine> {};

TEST_P(BadOperatorLines, AreRefusedWithAReasonAndChangeNothing) {
  Box box;
  const auto error = box.station.Operate(GetParam().line, 1.0, box.events);
  ASSERT_TRUE(error);
  EXPECT_NE(error->find(GetParam().reason), std::string::npos) << *error;
  EXPECT_TRUE(box.events.empty());
  EXPECT_TRUE(box.station.Locos().empty());
  EXPECT_TRUE(box.station.Turnouts().empty());
  EXPECT_FALSE(box.station.Power());
  EXPECT_EQ(box.station.Mode(), StationMode::Mixed);
  EXPECT_EQ(box.Send({X, 0xC8}), Bytes{0x00});
  EXPECT_EQ(box.Send({X, 0xA7}), Bytes{0x00}) << "no fault switched on";
  EXPECT_TRUE(box.station.Contacts().empty());
  EXPECT_EQ(box.station.Faults().track, BoxFaults::Track::Decoder);
  EXPECT_FALSE(box.station.Faults().ptBusy);
}

INSTANTIATE_TEST_SUITE_P(
    P50X, BadOperatorLines,
    testing::Values(BadLine{"loco 0 speed 5", "N 1-9999"}, BadLine{"loco 10000 speed 5", "N 1-9999"},
                    BadLine{"loco 3 speed 128", "S 0-127"}, BadLine{"loco 3 speed", "S 0-127"},
                    BadLine{"loco 3 speed -1", "S 0-127"}, BadLine{"loco 3 flarp", "unknown word 'flarp'"},
                    BadLine{"loco 3 f29 on", "unknown word 'f29'"}, BadLine{"loco 3 f12 maybe", "'loco N f12 on'"},
                    BadLine{"loco 3 stop now", "unknown word 'stop'"}, BadLine{"power maybe", "'power on'"},
                    BadLine{"halt now", "nothing after it"}, BadLine{"turnout 2048 thrown", "N 1-2047"},
                    BadLine{"turnout 12 left", "unknown position 'left'"}, BadLine{"mode p50", "'mode mixed'"},
                    BadLine{"fault flarp on", "unknown fault 'flarp'"}, BadLine{"fault busy x on", "'fault busy N on'"},
                    BadLine{"fault power-refused", "'fault power-refused on'"},
                    BadLine{"fault turnout-queue half", "'fault turnout-queue almost-full'"}, BadLine{"warp 9", "unknown word 'warp'"},
                    BadLine{"", "empty"}, BadLine{std::string(201, 'x'), "longer than 200"},
                    BadLine{"power on\x01", "control character"}, BadLine{"power on\xC3\xA9", "not plain ASCII"},
                    BadLine{"contact 2.5", "'contact M.C on'"}, BadLine{"contact 2 on", "M 1-128, C 1-16"},
                    BadLine{"contact 0.1 on", "M 1-128"}, BadLine{"contact 129.1 on", "M 1-128"},
                    BadLine{"contact 2.0 on", "C 1-16"}, BadLine{"contact 2.17 on", "C 1-16"},
                    BadLine{"contact 2. on", "C 1-16"}, BadLine{"contact .5 on", "M 1-128"},
                    BadLine{"contact 2.5.1 on", "C 1-16"}, BadLine{"contact 2.5 maybe", "'contact M.C off'"},
                    BadLine{"pt", "'pt decoder'"}, BadLine{"pt flarp", "'pt no-decoder'"},
                    BadLine{"pt short now", "'pt short'"}));

// ---------------------------------------------------------------------------
// Faults.

TEST(P50XBox, NoAnswerKeepsEveryAnswerBackButTheBoxStillActs) {
  Box box;
  box.Operate("fault no-answer on");
  EXPECT_EQ(box.Send({X, 0xC4}), Bytes{});
  EXPECT_EQ(box.Send({0xC4}), Bytes{}) << "P50 answers are kept back too";
  EXPECT_EQ(box.Send({X, 0xA7}), Bytes{});
  EXPECT_TRUE(box.station.Power());
  EXPECT_EQ(EventJson(box.events.back()),
            R"({"t":1.000000,"kind":"x_power","bytes":[88,167],"power":true,"answer":[],"line":"2400 8N2","fault":"no_answer","intended":[0]})");
  EXPECT_EQ(box.LastWords(), "power on [fault: no answer sent]");
  box.Operate("fault no-answer off");
  EXPECT_EQ(box.Send({X, 0xC4}), Bytes{0x00});
}

TEST(P50XBox, ACutAnswerStopsHalfwayOnceAndTheNextCommandGoesThrough) {
  Box box;
  box.Send({X, 0x80, 3, 0, 50, 0x60});
  box.Operate("fault cut-answer");
  EXPECT_EQ(box.Send({X, 0x84, 3, 0}), (Bytes{0x00, 50}));
  EXPECT_EQ(box.LastWords(), "loco 3: state asked, answered 00 32 20 32 [fault: answer cut after 2 of 4 bytes]");
  EXPECT_EQ(box.Send({X, 0x84, 3, 0}), (Bytes{0x00, 50, 0x20, 50}));
}

TEST(P50XBox, ABusyLocoKeepsItsStateUntilReleased) {
  Box box;
  box.Operate("power on");
  box.Send({X, 0x80, 3, 0, 50, 0x60});
  box.Operate("fault busy 3 on");
  EXPECT_EQ(box.Send({X, 0x80, 3, 0, 90, 0x40}), Bytes{0x0D});
  EXPECT_EQ(box.Send({X, 0x80, 4, 0, 90, 0x40}), Bytes{0x00}) << "only loco 3 is held";
  EXPECT_EQ(box.station.Locos().at(3).speed, 50);
  EXPECT_TRUE(box.station.Locos().at(3).forward);
  box.Operate("fault busy 3 off");
  EXPECT_EQ(box.Send({X, 0x80, 3, 0, 90, 0x40}), Bytes{0x00});
  EXPECT_EQ(box.station.Locos().at(3).speed, 90);
}

TEST(P50XBox, OldFirmwareKeepsF17ToF28ButNothingElse) {
  Box box;
  box.Operate("fault old-firmware on");
  EXPECT_EQ(box.Send({X, 0x8A, 3, 0, 0xFF, 0x0F}), Bytes{0x01});
  EXPECT_EQ(box.Send({X, 0x88, 3, 0, 0x01}), Bytes{0x00});
  EXPECT_EQ(box.Send({X, 0x8E, 3, 0}), Bytes{0x01});
  box.Operate("fault none");
  EXPECT_EQ(box.Send({X, 0x8E, 3, 0}), (Bytes{0x00, 0, 0})) << "F17-F28 were never set";
}

TEST(P50XBox, RefusedPowerStaysOffUntilTheFaultEnds) {
  Box box;
  box.Operate("fault power-refused on");
  EXPECT_EQ(box.Send({X, 0xA7}), Bytes{0x06});
  EXPECT_FALSE(box.station.Power());
  box.Operate("fault power-refused off");
  EXPECT_EQ(box.Send({X, 0xA7}), Bytes{0x00});
  EXPECT_TRUE(box.station.Power());
}

TEST(P50XBox, StartedInP50XOnlyModeAndSwitchedByTheOperator) {
  Box box(StationMode::P50XOnly);
  EXPECT_EQ(box.Send({0xC4}), Bytes{0x00});
  box.Operate("mode mixed");
  EXPECT_EQ(box.Send({0xC4}), (Bytes{0x00, 0x00}));
  box.Operate("mode p50x-only");
  EXPECT_EQ(box.Send({0xC4}), Bytes{0x00});
}

// ---------------------------------------------------------------------------
// The rules that protect real coils, in both command sets.

TEST(P50XBox, P50TurnoutBytesInTurnoutWordsAndTwoCoilsAtOnce) {
  Box box;
  box.Send({34, 12, 33, 13, 32});
  EXPECT_EQ(box.Words(), (std::vector<std::string>{"turnout 12: thrown, coil on", "turnout 13: closed, coil on",
                                                   "warning: two coils on at once: turnouts 12 and 13",
                                                   "turnouts 12 and 13: coil off"}));
  EXPECT_EQ(EventJson(box.events[2]),
            R"({"t":1.000000,"kind":"coil_warning","bytes":[],"rule":"two_coils","addresses":[12,13],"seconds":0.0,"line":"2400 8N2"})");
  EXPECT_TRUE(box.station.CoilsOn().empty());
  EXPECT_FALSE(box.station.Deadline());
}

TEST(P50XBox, OneCoilAtATimeIsNoWarning) {
  Box box;
  box.Operate("power on");
  box.Send({34, 12, 32, X, 0x90, 13, 0xC0, X, 0x90, 13, 0x80, 33, 12, 33, 12, 32});
  for (const BoxEvent& e : box.events) EXPECT_NE(e.kind, EventKind::CoilWarning) << DescribeEvent(e);
}

TEST(P50XBox, BothCoilsOfOneTurnout) {
  Box box;
  box.Operate("power on");
  box.Send({X, 0x90, 12, 0xC0, X, 0x90, 12, 0x40});
  EXPECT_EQ(box.LastWords(), "warning: both coils of turnout 12 on at once");
}

TEST(P50XBox, ACoilOnFor5SecondsIsReportedOnceByTheTimer) {
  Box box;
  box.Operate("power on");
  box.Send({X, 0x90, 12, 0x40}, 1.0);
  ASSERT_TRUE(box.station.Deadline());
  EXPECT_DOUBLE_EQ(*box.station.Deadline(), 6.0);
  const std::size_t from = box.events.size();
  box.station.Expire(5.99, box.events);
  EXPECT_EQ(box.events.size(), from);
  box.station.Expire(6.02, box.events);
  ASSERT_EQ(box.events.size(), from + 1);
  EXPECT_EQ(box.LastWords(), "warning: coil of turnout 12 on for 5.0 s");
  EXPECT_FALSE(box.station.Deadline());
  box.station.Expire(9.0, box.events);
  EXPECT_EQ(box.events.size(), from + 1) << "told once";
  box.Send({X, 0x90, 12, 0x00}, 9.5);
  EXPECT_TRUE(box.station.CoilsOn().empty());
}

TEST(P50XBox, ACoilSwitchedOffInTimeIsNoWarning) {
  Box box;
  box.Send({33, 7}, 1.0);
  box.Send({32}, 1.25);
  box.station.Expire(10.0, box.events);
  EXPECT_EQ(box.LastWords(), "turnout 7: coil off");
}

TEST(P50XBox, ACoilStillOnAtTheEndIsReported) {
  Box box;
  box.Send({34, 9}, 1.0);
  box.station.Finish(1.5, box.events);
  EXPECT_EQ(box.LastWords(), "warning: coil of turnout 9 still on when the simulator stopped, on for 0.5 s");
}

TEST(P50XBox, ARefusedTurnoutCommandSwitchesNoCoil) {
  Box box;
  EXPECT_EQ(box.Send({X, 0x90, 12, 0x40}), Bytes{0x06});
  box.Operate("power on");
  box.Operate("fault turnout-queue full");
  EXPECT_EQ(box.Send({X, 0x90, 12, 0x40}), Bytes{0x09});
  EXPECT_TRUE(box.station.CoilsOn().empty());
  EXPECT_TRUE(box.station.Turnouts().empty());
  box.Operate("fault turnout-queue almost-full");
  EXPECT_EQ(box.Send({X, 0x90, 12, 0x40}), Bytes{0x40});
  EXPECT_EQ(box.station.CoilsOn().size(), 1u) << "three quarters full still switches";
}

// A box set to P50 alone (ferrox-sim --coil-rules): no lead-in, no text
// commands, but the turnout words and the coil rules.
TEST(P50XBox, P50OnlyKeepsTheCoilRules) {
  Box box(StationMode::P50Only);
  EXPECT_EQ(box.Send({X, 0xC4}), (Bytes{0x00, 0x00}));
  EXPECT_EQ(box.Words(), (std::vector<std::string>{"unknown byte 88, ignored", "feedback: module 4 read, answered 2 zero bytes"}));
  const std::size_t from = box.events.size();
  box.Send({34, 12, 33, X});
  EXPECT_EQ(box.Words(from), (std::vector<std::string>{"turnout 12: thrown, coil on", "turnout 88: closed, coil on",
                                                       "warning: two coils on at once: turnouts 12 and 88"}));
  EXPECT_TRUE(box.station.Operate("mode mixed", 2.0, box.events));
  EXPECT_EQ(box.station.Mode(), StationMode::P50Only);
}

TEST(P50XBox, RailwayInWords) {
  Box box;
  box.Operate("power on");
  box.Send({X, 0x80, 0xD2, 0x04, 78, 0xF1, X, 0x89, 0xD2, 0x04, 0x01, X, 0x90, 12, 0x40});
  EXPECT_EQ(DescribeRailway(box.station),
            "railway: power on, P50 and P50X, 2400 baud, coil of turnout 12 (thrown) on, turnout 12 thrown\n"
            "railway: loco 1234: speed 78 of 127, forward, light on, on: F1 F9\n");
}

// ---------------------------------------------------------------------------
// The programming track, programming on the main, and feedback contacts.

// Every programming command's own answer and words, from a fresh box.
class ProgrammingCommands : public testing::TestWithParam<CommandCase> {};

TEST_P(ProgrammingCommands, AreAnsweredAsTheBoxDoes) {
  const CommandCase& c = GetParam();
  Box box;
  for (const std::string& line : c.operatorLines) box.Operate(line);
  box.Send(c.before, 0.8);
  const std::size_t from = box.events.size();
  EXPECT_EQ(box.Send(c.command), c.answer);
  ASSERT_EQ(box.events.size(), from + 1);
  EXPECT_EQ(DescribeEvent(box.events[from]), c.words);
  EXPECT_EQ(box.events[from].bytes, c.command);
}

INSTANTIATE_TEST_SUITE_P(
    P50X, ProgrammingCommands,
    testing::Values(
        CommandCase{"TrackOn", {}, {}, {X, 0xE1}, {0x00}, "programming track on, track power off"},
        CommandCase{"TrackOff", {}, {X, 0xE1}, {X, 0xE2}, {0x00}, "programming track off, track power stays off"},
        CommandCase{"TrackOffWhileATaskRuns", {}, {X, 0xF0, 29, 0}, {X, 0xE2}, {0x80},
                    "programming track off refused (answered 0x80: busy, a programming task runs)"},
        CommandCase{"Read", {}, {}, {X, 0xF0, 29, 0}, {0x00}, "programming track: read CV 29 begun"},
        CommandCase{"ReadCv1024", {}, {}, {X, 0xF0, 0x00, 0x04}, {0x00}, "programming track: read CV 1024 begun"},
        CommandCase{"ReadCv0", {}, {}, {X, 0xF0, 0, 0}, {0x02},
                    "programming track: read CV 0 refused (answered 0x02: bad parameter)"},
        CommandCase{"ReadCv1025", {}, {}, {X, 0xF0, 0x01, 0x04}, {0x02},
                    "programming track: read CV 1025 refused (answered 0x02: bad parameter)"},
        CommandCase{"ReadWhileATaskRuns", {}, {X, 0xF1, 3, 0, 10}, {X, 0xF0, 29, 0}, {0x80},
                    "programming track: read CV 29 refused (answered 0x80: busy, a programming task runs)"},
        CommandCase{"ReadWithTheBusyFault", {"pt busy"}, {}, {X, 0xF0, 29, 0}, {0x80},
                    "programming track: read CV 29 refused (answered 0x80: busy, a programming task runs)"},
        CommandCase{"Write", {}, {}, {X, 0xF1, 3, 0, 10}, {0x00}, "programming track: write CV 3 = 10 begun"},
        CommandCase{"WriteCvAbove255", {}, {}, {X, 0xF1, 0x2C, 0x01, 255}, {0x00}, "programming track: write CV 300 = 255 begun"},
        CommandCase{"WriteCv0", {}, {}, {X, 0xF1, 0, 0, 10}, {0x02},
                    "programming track: write CV 0 = 10 refused (answered 0x02: bad parameter)"},
        CommandCase{"ReadLongAddress", {}, {}, {X, 0xF5}, {0x00}, "programming track: read the long address begun"},
        CommandCase{"WriteLongAddress", {}, {}, {X, 0xF6, 0xD2, 0x04}, {0x00},
                    "programming track: write long address 1234 begun"},
        CommandCase{"WriteLongAddress10239", {}, {}, {X, 0xF6, 0xFF, 0x27}, {0x00},
                    "programming track: write long address 10239 begun"},
        CommandCase{"WriteLongAddress0", {}, {}, {X, 0xF6, 0, 0}, {0x02},
                    "programming track: write long address 0 refused (answered 0x02: bad parameter)"},
        CommandCase{"WriteLongAddress10240", {}, {}, {X, 0xF6, 0x00, 0x28}, {0x02},
                    "programming track: write long address 10240 refused (answered 0x02: bad parameter)"},
        CommandCase{"PagedRead", {}, {}, {X, 0xEE, 5, 0}, {0x00}, "programming track: paged read CV 5 begun"},
        CommandCase{"PagedWrite", {}, {}, {X, 0xEF, 5, 0, 7}, {0x00}, "programming track: paged write CV 5 = 7 begun"},
        CommandCase{"PagedWriteCv0", {}, {}, {X, 0xEF, 0, 0, 7}, {0x02},
                    "programming track: paged write CV 0 = 7 refused (answered 0x02: bad parameter)"},
        CommandCase{"EndWithoutATask", {}, {}, {X, 0xFE}, {0xF3},
                    "no programming task to end (answered 0xF3: no programming task runs)"},
        CommandCase{"EndATask", {}, {X, 0xF1, 3, 0, 10}, {X, 0xFE}, {0x00}, "programming task ended: write CV 3 = 10"},
        CommandCase{"ResultBeforeAnyTask", {}, {}, {X, 0xCE}, {0xF5}, "programming result asked: none yet, answered F5"},
        CommandCase{"ResultWhileATaskRuns", {}, {X, 0xF0, 29, 0}, {X, 0xCE}, {0xF5},
                    "programming result asked: none yet, answered F5"},
        CommandCase{"ResultOfAnEndedTask", {}, {X, 0xF0, 29, 0, X, 0xFE}, {X, 0xCE}, {0x01, 0xF4},
                    "programming result asked, answered 01 F4"},
        CommandCase{"OnTheMain", {}, {}, {X, 0xDE, 3, 0, 3, 0, 10}, {0x00}, "on the main: loco 3 CV 3 = 10"},
        CommandCase{"OnTheMainHighAddressAndCv", {}, {}, {X, 0xDE, 0x0F, 0x27, 0x00, 0x04, 255}, {0x00},
                    "on the main: loco 9999 CV 1024 = 255"},
        CommandCase{"OnTheMainLoco0", {}, {}, {X, 0xDE, 0, 0, 3, 0, 10}, {0x02},
                    "on the main: loco 0 CV 3 refused (answered 0x02: bad parameter)"},
        CommandCase{"OnTheMainCv0", {}, {}, {X, 0xDE, 3, 0, 0, 0, 10}, {0x02},
                    "on the main: loco 3 CV 0 refused (answered 0x02: bad parameter)"},
        CommandCase{"OnTheMainBusy", {"pt busy"}, {}, {X, 0xDE, 3, 0, 3, 0, 10}, {0x80},
                    "on the main: loco 3 CV 3 refused (answered 0x80: busy, a programming task runs)"}),
    [](const testing::TestParamInfo<CommandCase>& info) { return info.param.name; });

// A task's result: none before its time, then waiting for 0xCE (told by
// 0xC8's third byte), read once.
struct TaskCase {
  const char* name;
  std::vector<std::string> operatorLines;
  Bytes command;
  double seconds;  // the task's time
  Bytes result;    // the whole answer to 0xCE once the time is up
  std::string words;
};

class ProgrammingTasks : public testing::TestWithParam<TaskCase> {};

TEST_P(ProgrammingTasks, GiveTheirResultOnceTheirTimeIsUp) {
  const TaskCase& c = GetParam();
  Box box;
  for (const std::string& line : c.operatorLines) box.Operate(line);
  ASSERT_EQ(box.Send(c.command, 10.0), Bytes{0x00});
  ASSERT_TRUE(box.station.Deadline());
  EXPECT_DOUBLE_EQ(*box.station.Deadline(), 10.0 + c.seconds);
  EXPECT_EQ(box.Send({X, 0xCE}, 10.0 + c.seconds - 0.05), Bytes{0xF5});
  EXPECT_EQ(box.Send({X, 0xC8}, 10.0 + c.seconds - 0.05), Bytes{0x00});

  // The tick at the deadline finishes the task without any byte.
  const std::size_t from = box.events.size();
  box.station.Expire(10.0 + c.seconds, box.events);
  ASSERT_EQ(box.events.size(), from + 1);
  EXPECT_EQ(box.LastWords(), c.words);
  EXPECT_FALSE(box.station.TaskRunning());
  EXPECT_FALSE(box.station.Deadline());

  EXPECT_EQ(box.Send({X, 0xC8}, 20.0), (Bytes{0x80, 0x80, 0x01}));
  EXPECT_EQ(box.LastWords(), "changes asked: programming result, answered 80 80 01");
  EXPECT_EQ(box.Send({X, 0xCE}, 20.0), c.result);
  EXPECT_EQ(box.Send({X, 0xCE}, 20.0), Bytes{0xF5}) << "read once";
  EXPECT_EQ(box.Send({X, 0xC8}, 20.0), Bytes{0x00});
}

INSTANTIATE_TEST_SUITE_P(
    P50X, ProgrammingTasks,
    testing::Values(
        TaskCase{"ReadCv29", {}, {X, 0xF0, 29, 0}, 2.5, {2, 0x00, 6}, "programming track: read CV 29 = 6"},
        TaskCase{"ReadCv1", {}, {X, 0xF0, 1, 0}, 2.5, {2, 0x00, 3}, "programming track: read CV 1 = 3"},
        TaskCase{"ReadCv8", {}, {X, 0xF0, 8, 0}, 2.5, {2, 0x00, 13}, "programming track: read CV 8 = 13"},
        TaskCase{"ReadCv3", {}, {X, 0xF0, 3, 0}, 2.5, {2, 0x00, 0}, "programming track: read CV 3 = 0"},
        TaskCase{"PagedRead", {}, {X, 0xEE, 1, 0}, 2.5, {2, 0x00, 3}, "programming track: paged read CV 1 = 3"},
        TaskCase{"Write", {}, {X, 0xF1, 3, 0, 10}, 1.0, {2, 0x00, 10}, "programming track: write CV 3 = 10"},
        TaskCase{"PagedWrite", {}, {X, 0xEF, 4, 0, 9}, 1.0, {2, 0x00, 9}, "programming track: paged write CV 4 = 9"},
        TaskCase{"ReadLongAddressOfANewDecoder", {}, {X, 0xF5}, 2.5, {3, 0x00, 0, 0}, "programming track: long address 0"},
        TaskCase{"WriteLongAddress", {}, {X, 0xF6, 0xD2, 0x04}, 1.0, {3, 0x00, 0xD2, 0x04},
                 "programming track: write long address 1234"},
        TaskCase{"NoDecoder", {"pt no-decoder"}, {X, 0xF0, 29, 0}, 2.5, {1, 0xFC},
                 "programming track: read CV 29 failed: no decoder (0xFC)"},
        TaskCase{"ShortCircuit", {"pt short"}, {X, 0xF1, 3, 0, 10}, 1.0, {1, 0xFD},
                 "programming track: write CV 3 = 10 failed: short circuit (0xFD)"},
        TaskCase{"NoAcknowledge", {"pt no-ack"}, {X, 0xF5}, 2.5, {1, 0xFE},
                 "programming track: read the long address failed: no acknowledge (0xFE)"},
        TaskCase{"DecoderPutBack", {"pt no-decoder", "pt decoder"}, {X, 0xF0, 29, 0}, 2.5, {2, 0x00, 6},
                 "programming track: read CV 29 = 6"},
        TaskCase{"FaultNoneTakesTheDecoderBack", {"pt short", "fault none"}, {X, 0xF0, 29, 0}, 2.5, {2, 0x00, 6},
                 "programming track: read CV 29 = 6"}),
    [](const testing::TestParamInfo<TaskCase>& info) { return info.param.name; });

TEST(P50XBox, ATaskTakesTheTimeItIsGiven) {
  P50XBox station(kLine, StationMode::Mixed, TaskTimes{0.2, 0.1});
  std::vector<BoxEvent> events;
  for (const uint8_t b : Bytes{X, 0xF1, 3, 0, 10}) station.Receive(b, 1.0, events);
  ASSERT_TRUE(station.Deadline());
  EXPECT_DOUBLE_EQ(*station.Deadline(), 1.1);
  for (const uint8_t b : Bytes{X, 0xF0, 3, 0}) station.Receive(b, 1.1, events);
  EXPECT_EQ(events.back().answer, Bytes{0x00}) << "the write ended as the read came";
  EXPECT_EQ(station.DecoderCv(3), 10);
  EXPECT_DOUBLE_EQ(*station.Deadline(), 1.3);
}

TEST(P50XBox, AByteAfterTheTaskTimeFinishesTheTaskFirst) {
  Box box;
  box.Send({X, 0xF0, 29, 0}, 1.0);
  EXPECT_EQ(box.Send({X, 0xCE}, 3.6), (Bytes{2, 0x00, 6}));
  const auto words = box.Words(box.events.size() - 2);
  EXPECT_EQ(words, (std::vector<std::string>{"programming track: read CV 29 = 6", "programming result asked, answered 02 00 06"}));
}

TEST(P50XBox, CvsWrittenAreKeptAndReadBack) {
  Box box;
  box.Send({X, 0xF1, 3, 0, 10}, 1.0);
  box.Send({X, 0xF0, 3, 0}, 2.0);
  EXPECT_EQ(box.Send({X, 0xCE}, 5.0), (Bytes{2, 0x00, 10}));
  box.Send({X, 0xEF, 0x2C, 0x01, 77}, 6.0);
  box.Send({X, 0xF0, 0x2C, 0x01}, 7.0);
  EXPECT_EQ(box.Send({X, 0xCE}, 10.0), (Bytes{2, 0x00, 77}));
  EXPECT_EQ(box.station.DecoderCv(3), 10);
  EXPECT_EQ(box.station.DecoderCv(300), 77);
  EXPECT_EQ(box.station.DecoderCv(4), 0) << "only the CVs written";
}

TEST(P50XBox, TheLongAddressGoesIntoCv17And18AndSetsCv29Bit5) {
  Box box;
  box.Send({X, 0xF6, 0xD2, 0x04}, 1.0);  // 1234 = 0x04D2
  box.Send({X, 0xCE}, 2.0);
  EXPECT_EQ(box.station.DecoderCv(17), 0xC4);
  EXPECT_EQ(box.station.DecoderCv(18), 0xD2);
  EXPECT_EQ(box.station.DecoderCv(29), 0x26) << "CV29 keeps its other bits";
  box.Send({X, 0xF5}, 3.0);
  EXPECT_EQ(box.Send({X, 0xCE}, 6.0), (Bytes{3, 0x00, 0xD2, 0x04}));
  EXPECT_EQ(box.events[box.events.size() - 2].value, 1234);
  box.Send({X, 0xF0, 17, 0}, 7.0);
  EXPECT_EQ(box.Send({X, 0xCE}, 10.0), (Bytes{2, 0x00, 0xC4}));
  box.Send({X, 0xF0, 29, 0}, 11.0);
  EXPECT_EQ(box.Send({X, 0xCE}, 14.0), (Bytes{2, 0x00, 0x26}));

  // The highest address: CV17's top bits stay 11, the address's in its low six.
  box.Send({X, 0xF6, 0xFF, 0x27}, 15.0);  // 10239 = 0x27FF
  box.Send({X, 0xF5}, 16.0);
  EXPECT_EQ(box.Send({X, 0xCE}, 19.0), (Bytes{3, 0x00, 0xFF, 0x27}));
  EXPECT_EQ(box.station.DecoderCv(17), 0xE7);
}

TEST(P50XBox, EndingATaskLeavesF4AndTheDecoderAsItWas) {
  Box box;
  box.Send({X, 0xF1, 3, 0, 10}, 1.0);
  EXPECT_EQ(box.Send({X, 0xFE}, 1.5), Bytes{0x00});
  EXPECT_FALSE(box.station.TaskRunning());
  EXPECT_FALSE(box.station.Deadline());
  EXPECT_EQ(box.Send({X, 0xC8}, 1.6), (Bytes{0x80, 0x80, 0x01}));
  EXPECT_EQ(box.Send({X, 0xCE}, 1.7), (Bytes{1, 0xF4}));
  const std::size_t from = box.events.size();
  box.station.Expire(5.0, box.events);
  EXPECT_EQ(box.events.size(), from) << "an ended task gives no result later";
  EXPECT_EQ(box.station.DecoderCv(3), 0);
  EXPECT_EQ(box.Send({X, 0xFE}, 6.0), Bytes{0xF3});
  EXPECT_EQ(box.Send({X, 0xF0, 3, 0}, 6.0), Bytes{0x00}) << "a new task may start";
}

TEST(P50XBox, TheBusyFaultRefusesOneTaskOnly) {
  Box box;
  box.Operate("pt busy");
  EXPECT_EQ(box.Send({X, 0xF0, 29, 0}, 1.0), Bytes{0x80});
  EXPECT_FALSE(box.station.TaskRunning());
  EXPECT_EQ(box.Send({X, 0xF0, 29, 0}, 1.1), Bytes{0x00});
  EXPECT_TRUE(box.station.TaskRunning());
}

TEST(P50XBox, AFailedWriteLeavesTheCv) {
  Box box;
  box.Operate("pt no-ack");
  box.Send({X, 0xF1, 3, 0, 10}, 1.0);
  EXPECT_EQ(box.Send({X, 0xCE}, 3.0), (Bytes{1, 0xFE}));
  EXPECT_EQ(box.station.DecoderCv(3), 0);
}

TEST(P50XBox, TheProgrammingTrackSwitchesTrackPowerOffAndItStaysOff) {
  Box box;
  box.Operate("power on");
  box.Send({X, 0xC8});  // the operator's power change, told
  EXPECT_EQ(box.Send({X, 0xA2}, 1.0), Bytes{0x08});
  EXPECT_EQ(box.Send({X, 0xE1}, 1.1), Bytes{0x00});
  EXPECT_TRUE(box.station.ProgrammingTrack());
  EXPECT_EQ(box.Send({X, 0xA2}, 1.2), Bytes{0x00});
  EXPECT_EQ(box.Send({X, 0xE2}, 1.3), Bytes{0x00});
  EXPECT_FALSE(box.station.ProgrammingTrack());
  EXPECT_EQ(box.Send({X, 0xA2}, 1.4), Bytes{0x00}) << "off after programming";
  EXPECT_EQ(box.Send({X, 0xA7}, 1.5), Bytes{0x00});
  EXPECT_EQ(box.Send({X, 0xA2}, 1.6), Bytes{0x08});

  // A task switches the programming track on by itself.
  box.Send({X, 0xF0, 29, 0}, 2.0);
  EXPECT_TRUE(box.station.ProgrammingTrack());
  EXPECT_EQ(box.Send({X, 0xA2}, 2.1), Bytes{0x00});
  EXPECT_EQ(DescribeRailway(box.station), "railway: power off, P50 and P50X, 2400 baud, programming track on, a task runs\n");
}

TEST(P50XBox, OnTheMainIsKeptPerLocomotive) {
  Box box;
  box.Send({X, 0xDE, 3, 0, 3, 0, 10, X, 0xDE, 3, 0, 4, 0, 20, X, 0xDE, 0xD2, 0x04, 3, 0, 5, X, 0xDE, 3, 0, 3, 0, 11});
  EXPECT_EQ(box.station.MainCvs(), (std::map<int, std::map<int, int>>{{3, {{3, 11}, {4, 20}}}, {1234, {{3, 5}}}}));
  EXPECT_EQ(box.station.DecoderCv(3), 0) << "the programming track's decoder is another";
  EXPECT_FALSE(box.station.Deadline()) << "no task on the main";
}

// 0xCB: the modules changed since the last read, in the order they changed.
struct ContactCase {
  const char* name;
  std::vector<std::string> operatorLines;
  Bytes answer;
  std::string words;
};

class ContactChanges : public testing::TestWithParam<ContactCase> {};

TEST_P(ContactChanges, AreReadOnceWith0xCB) {
  const ContactCase& c = GetParam();
  Box box;
  for (const std::string& line : c.operatorLines) box.Operate(line);
  const bool waiting = c.answer.size() > 1;
  EXPECT_EQ(box.Send({X, 0xC8}), Bytes{uint8_t(waiting ? 0x04 : 0x00)});
  EXPECT_EQ(box.Send({X, 0xCB}), c.answer);
  EXPECT_EQ(box.LastWords(), c.words);
  EXPECT_EQ(box.Send({X, 0xC8}), Bytes{0x00});
  EXPECT_EQ(box.Send({X, 0xCB}), Bytes{0x00}) << "read once";
}

INSTANTIATE_TEST_SUITE_P(
    P50X, ContactChanges,
    testing::Values(
        ContactCase{"None", {}, {0x00}, "contact changes asked: none, answered 00"},
        ContactCase{"OneContact", {"contact 2.5 on"}, {2, 0x08, 0x00, 0x00},
                    "contact changes asked: module 2, answered 02 08 00 00"},
        ContactCase{"FirstAndLastContacts", {"contact 1.1 on", "contact 1.16 on", "contact 1.9 on"},
                    {1, 0x80, 0x81, 0x00}, "contact changes asked: module 1, answered 01 80 81 00"},
        ContactCase{"TwoModulesInTheOrderTheyChanged", {"contact 3.8 on", "contact 1.1 on", "contact 3.1 on"},
                    {3, 0x81, 0x00, 1, 0x80, 0x00, 0x00}, "contact changes asked: modules 3 and 1, answered 03 81 00 01 80 00 00"},
        ContactCase{"Module32", {"contact 32.16 on"}, {32, 0x00, 0x01, 0x00},
                    "contact changes asked: module 32, answered 20 00 01 00"},
        ContactCase{"OnThenOffIsAChange", {"contact 2.5 on", "contact 2.5 off"}, {2, 0x00, 0x00, 0x00},
                    "contact changes asked: module 2, answered 02 00 00 00"},
        ContactCase{"OffWhenOffIsNoChange", {"contact 2.5 off"}, {0x00}, "contact changes asked: none, answered 00"}),
    [](const testing::TestParamInfo<ContactCase>& info) { return info.param.name; });

TEST(P50XBox, ReportAllListsEveryModuleWithAContactOn) {
  Box box;
  box.Operate("contact 2.5 on");
  box.Operate("contact 40.1 on");
  box.Operate("contact 7.3 on");
  box.Operate("contact 7.3 off");
  box.Send({X, 0xCB});
  EXPECT_EQ(box.Send({X, 0x99}), Bytes{0x00});
  EXPECT_EQ(box.Send({X, 0xC8}), Bytes{0x04});
  EXPECT_EQ(box.Send({X, 0xCB}), (Bytes{2, 0x08, 0x00, 40, 0x80, 0x00, 0x00}));
  EXPECT_EQ(box.Send({X, 0x98, 40}), (Bytes{0x00, 0x80, 0x00}));
  EXPECT_EQ(box.Send({X, 0x98, 7}), (Bytes{0x00, 0x00, 0x00}));
  EXPECT_EQ(box.Send({X, 0x98, 129}), Bytes{0x02});
}

TEST(P50XBox, ChangeFlagsOfAllThreeBytesTogether) {
  Box box;
  box.Operate("power on");  // status: second byte
  box.Operate("loco 3 speed 10");
  box.Operate("contact 2.5 on");
  box.Send({X, 0xF1, 3, 0, 10}, 1.0);
  EXPECT_EQ(box.Send({X, 0xC8}, 2.5), (Bytes{0x85, 0xC0, 0x01}));
  EXPECT_EQ(box.LastWords(), "changes asked: locomotives, contacts, status, programming result, answered 85 C0 01");
  EXPECT_EQ(box.Send({X, 0xC8}, 2.6), (Bytes{0x85, 0x80, 0x01})) << "status is told once, the rest stays";
  box.Send({X, 0xCE, X, 0xC9, X, 0xCB}, 2.7);
  EXPECT_EQ(box.Send({X, 0xC8}, 2.8), Bytes{0x00});
}

TEST(P50XBox, NewKindsAsJson) {
  Box box;
  box.Operate("contact 2.5 on", 0.5);
  EXPECT_EQ(EventJson(box.events.back()),
            R"({"t":0.500000,"kind":"operator","bytes":[],"input":"contact 2.5 on","module":2,"contact":5,"on":true,"line":"2400 8N2"})");
  EXPECT_EQ(box.LastWords(), "box: contact 2.5 on");
  box.Send({X, 0xCB}, 1.0);
  EXPECT_EQ(EventJson(box.events.back()),
            R"({"t":1.000000,"kind":"x_sensors","bytes":[88,203],"modules":[2],"answer":[2,8,0,0],"line":"2400 8N2"})");
  box.Send({X, 0xDE, 3, 0, 3, 0, 10}, 1.0);
  EXPECT_EQ(EventJson(box.events.back()),
            R"({"t":1.000000,"kind":"x_main_programming","bytes":[88,222,3,0,3,0,10],"address":3,"cv":3,"value":10,"answer":[0],"line":"2400 8N2"})");
  box.Send({X, 0xF0, 29, 0}, 1.0);
  EXPECT_EQ(EventJson(box.events.back()),
            R"({"t":1.000000,"kind":"x_programming","bytes":[88,240,29,0],"task":"read","cv":29,"answer":[0],"line":"2400 8N2"})");
  box.station.Expire(3.5, box.events);
  EXPECT_EQ(EventJson(box.events.back()),
            R"({"t":3.500000,"kind":"programming_done","bytes":[],"task":"read","cv":29,"value":6,"status":0,"line":"2400 8N2"})");
  box.Send({X, 0xF6, 0xD2, 0x04, X, 0xFE}, 4.0);
  EXPECT_EQ(EventJson(box.events.back()),
            R"({"t":4.000000,"kind":"x_programming","bytes":[88,254],"task":"end","ended":"write_long","long_address":1234,"answer":[0],"line":"2400 8N2"})");
}

}  // namespace
}  // namespace ferrox::sim
