// The P50 decoder and railway model, fed bytes with timestamps in-process.
// Expected records are written out as the JSON lines that ferrox-sim logs.

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "sim/box_report.h"
#include "sim/p50_box.h"

namespace ferrox::sim {
namespace {

const PortSettings kP50Line{2400, 8, 'N', 2};

struct Timed {
  uint8_t byte;
  double time;
};

// Feeds the bytes and returns the log line of every event, in order.
std::vector<std::string> Feed(P50Box& station, const std::vector<Timed>& input) {
  std::vector<BoxEvent> events;
  for (const Timed& t : input) station.Receive(t.byte, t.time, events);
  std::vector<std::string> lines;
  for (const BoxEvent& e : events) lines.push_back(EventJson(e));
  return lines;
}

std::vector<std::string> FeedAtOnce(P50Box& station, const std::vector<uint8_t>& bytes) {
  std::vector<Timed> input;
  for (uint8_t b : bytes) input.push_back({b, 1.0});
  return Feed(station, input);
}

// ---------------------------------------------------------------------------
// Every kind of command, from a fresh station on a 2400 8N2 line.

struct CommandCase {
  std::vector<uint8_t> bytes;
  std::string json;
  std::string words;
};

class EveryCommand : public testing::TestWithParam<CommandCase> {};

TEST_P(EveryCommand, DecodesToOneRecord) {
  const CommandCase& c = GetParam();
  P50Box station(kP50Line);
  std::vector<BoxEvent> events;
  for (uint8_t b : c.bytes) station.Receive(b, 1.0, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(EventJson(events[0]), c.json);
  EXPECT_EQ(DescribeEvent(events[0]), c.words);
  EXPECT_FALSE(station.Deadline().has_value()) << "nothing may wait after a whole command";
}

const char* const kFalse4 = "[false,false,false,false]";

INSTANTIATE_TEST_SUITE_P(
    P50, EveryCommand,
    testing::Values(
        CommandCase{{0, 1},
                    std::string(R"({"t":1.000000,"kind":"speed","bytes":[0,1],"address":1,"speed":0,"direction":"forward","light":false,"f":)") +
                        kFalse4 + R"(,"line":"2400 8N2"})",
                    "loco 1: speed 0, forward, light off"},
        CommandCase{{5, 3},
                    std::string(R"({"t":1.000000,"kind":"speed","bytes":[5,3],"address":3,"speed":5,"direction":"forward","light":false,"f":)") +
                        kFalse4 + R"(,"line":"2400 8N2"})",
                    "loco 3: speed 5, forward, light off"},
        CommandCase{{21, 3},
                    std::string(R"({"t":1.000000,"kind":"speed","bytes":[21,3],"address":3,"speed":5,"direction":"forward","light":true,"f":)") +
                        kFalse4 + R"(,"line":"2400 8N2"})",
                    "loco 3: speed 5, forward, light on"},
        CommandCase{{30, 255},
                    std::string(R"({"t":1.000000,"kind":"speed","bytes":[30,255],"address":255,"speed":14,"direction":"forward","light":true,"f":)") +
                        kFalse4 + R"(,"line":"2400 8N2"})",
                    "loco 255: speed 14, forward, light on"},
        CommandCase{{16, 80},
                    std::string(R"({"t":1.000000,"kind":"speed","bytes":[16,80],"address":80,"speed":0,"direction":"forward","light":true,"f":)") +
                        kFalse4 + R"(,"line":"2400 8N2"})",
                    "loco 80: speed 0, forward, light on"},
        CommandCase{{15, 7},
                    std::string(R"({"t":1.000000,"kind":"reverse","bytes":[15,7],"address":7,"speed":0,"direction":"backward","light":false,"f":)") +
                        kFalse4 + R"(,"line":"2400 8N2"})",
                    "loco 7: reverse, now backward, speed 0, light off"},
        CommandCase{{31, 7},
                    std::string(R"({"t":1.000000,"kind":"reverse","bytes":[31,7],"address":7,"speed":0,"direction":"backward","light":true,"f":)") +
                        kFalse4 + R"(,"line":"2400 8N2"})",
                    "loco 7: reverse, now backward, speed 0, light on"},
        CommandCase{{64, 12},
                    std::string(R"({"t":1.000000,"kind":"functions","bytes":[64,12],"address":12,"speed":0,"direction":"forward","light":false,"f":)") +
                        kFalse4 + R"(,"line":"2400 8N2"})",
                    "loco 12: F1 off, F2 off, F3 off, F4 off"},
        CommandCase{{69, 12},
                    R"({"t":1.000000,"kind":"functions","bytes":[69,12],"address":12,"speed":0,"direction":"forward","light":false,"f":[true,false,true,false],"line":"2400 8N2"})",
                    "loco 12: F1 on, F2 off, F3 on, F4 off"},
        CommandCase{{72, 12},
                    R"({"t":1.000000,"kind":"functions","bytes":[72,12],"address":12,"speed":0,"direction":"forward","light":false,"f":[false,false,false,true],"line":"2400 8N2"})",
                    "loco 12: F1 off, F2 off, F3 off, F4 on"},
        CommandCase{{79, 12},
                    R"({"t":1.000000,"kind":"functions","bytes":[79,12],"address":12,"speed":0,"direction":"forward","light":false,"f":[true,true,true,true],"line":"2400 8N2"})",
                    "loco 12: F1 on, F2 on, F3 on, F4 on"},
        CommandCase{{96}, R"({"t":1.000000,"kind":"go","bytes":[96],"power":true,"line":"2400 8N2"})", "power on (Go)"},
        CommandCase{{97}, R"({"t":1.000000,"kind":"stop","bytes":[97],"power":false,"line":"2400 8N2"})",
                    "power off (Stop)"},
        CommandCase{{33, 5},
                    R"({"t":1.000000,"kind":"solenoid","bytes":[33,5],"address":5,"position":"green","line":"2400 8N2"})",
                    "solenoid 5: green (straight)"},
        CommandCase{{34, 255},
                    R"({"t":1.000000,"kind":"solenoid","bytes":[34,255],"address":255,"position":"red","line":"2400 8N2"})",
                    "solenoid 255: red (branch)"},
        CommandCase{{32}, R"({"t":1.000000,"kind":"solenoid_off","bytes":[32],"line":"2400 8N2"})",
                    "solenoid current off (none was on)"},
        CommandCase{{129},
                    R"({"t":1.000000,"kind":"feedback","bytes":[129],"modules":[1,1],"answer":[0,0],"line":"2400 8N2"})",
                    "feedback: module 1 read, answered 2 zero bytes"},
        CommandCase{{131},
                    R"({"t":1.000000,"kind":"feedback","bytes":[131],"modules":[1,3],"answer":[0,0,0,0,0,0],"line":"2400 8N2"})",
                    "feedback: modules 1 to 3 read, answered 6 zero bytes"},
        CommandCase{{193},
                    R"({"t":1.000000,"kind":"feedback","bytes":[193],"modules":[1,1],"answer":[0,0],"line":"2400 8N2"})",
                    "feedback: module 1 read, answered 2 zero bytes"},
        CommandCase{{223},
                    R"({"t":1.000000,"kind":"feedback","bytes":[223],"modules":[31,31],"answer":[0,0],"line":"2400 8N2"})",
                    "feedback: module 31 read, answered 2 zero bytes"},
        CommandCase{{192}, R"({"t":1.000000,"kind":"feedback","bytes":[192],"reset":true,"answer":[],"line":"2400 8N2"})",
                    "feedback: reset after reading on"},
        CommandCase{{128}, R"({"t":1.000000,"kind":"feedback","bytes":[128],"reset":false,"answer":[],"line":"2400 8N2"})",
                    "feedback: reset after reading off"}));

// 128 + 31 reads every module the device can hold: 62 bytes come back.
// "mono" follows "t": the same instant on the system's monotonic clock.
TEST(StationReport, MonoIsTheInstantOnTheSystemClock) {
  P50Box station(kP50Line);
  std::vector<BoxEvent> events;
  station.Receive(96, 1.5, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(EventJson(events[0], 12345.25),
            R"({"t":1.500000,"mono":12346.750000,"kind":"go","bytes":[96],"power":true,"line":"2400 8N2"})");
}

TEST(P50Box, ReadOfAllModulesAnswersTwoZeroBytesEach) {
  P50Box station(kP50Line);
  std::vector<BoxEvent> events;
  station.Receive(159, 0.0, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::Feedback);
  EXPECT_EQ(events[0].firstModule, 1);
  EXPECT_EQ(events[0].lastModule, 31);
  EXPECT_EQ(events[0].answer, std::vector<uint8_t>(62, 0));
}

// Every byte value is either a command or reported as unknown, and an unknown
// byte never swallows the byte after it.
TEST(P50Box, EveryByteOutsideTheCommandSetIsUnknownAndDecodingGoesOn) {
  for (int b = 0; b < 256; ++b) {
    const bool command = b <= 34 || (b >= 64 && b <= 79) || b == 96 || b == 97 || (b >= 128 && b <= 159) ||
                         (b >= 192 && b <= 223);
    P50Box station(kP50Line);
    const auto lines = FeedAtOnce(station, {uint8_t(b), 96});
    if (command) {
      EXPECT_NE(KindOfFirstByte(uint8_t(b)), EventKind::Unknown) << b;
      continue;
    }
    ASSERT_EQ(lines.size(), 2u) << b;
    EXPECT_EQ(lines[0], R"({"t":1.000000,"kind":"unknown","bytes":[)" + std::to_string(b) + R"(],"line":"2400 8N2"})");
    EXPECT_NE(lines[1].find(R"("kind":"go")"), std::string::npos) << b;
  }
}

// ---------------------------------------------------------------------------
// Malformed input and the half-command timer.

struct SequenceCase {
  const char* name;
  std::vector<Timed> input;
  double expireAt;  // Expire() after the bytes; negative for none
  std::vector<std::string> json;
};

class Sequences : public testing::TestWithParam<SequenceCase> {};

TEST_P(Sequences, DecodeAsTheDeviceDoes) {
  const SequenceCase& c = GetParam();
  P50Box station(kP50Line);
  std::vector<BoxEvent> events;
  for (const Timed& t : c.input) station.Receive(t.byte, t.time, events);
  if (c.expireAt >= 0) station.Expire(c.expireAt, events);
  std::vector<std::string> lines;
  for (const BoxEvent& e : events) lines.push_back(EventJson(e));
  EXPECT_EQ(lines, c.json);
}

INSTANTIATE_TEST_SUITE_P(
    P50, Sequences,
    testing::Values(
        SequenceCase{"AddressZeroIsDroppedAndTheNextByteStartsAfresh",
                     {{5, 0.0}, {0, 0.01}, {96, 0.02}},
                     -1,
                     {R"({"t":0.010000,"kind":"bad_address","bytes":[5,0],"command":"speed","address":0,"line":"2400 8N2"})",
                      R"({"t":0.020000,"kind":"go","bytes":[96],"power":true,"line":"2400 8N2"})"}},
        SequenceCase{"AddressZeroOfASolenoid",
                     {{34, 0.0}, {0, 0.0}},
                     -1,
                     {R"({"t":0.000000,"kind":"bad_address","bytes":[34,0],"command":"solenoid","address":0,"line":"2400 8N2"})"}},
        SequenceCase{"AnAddressByteIsNeverReadAsACommand",
                     {{33, 0.0}, {96, 0.0}, {97, 0.0}},
                     -1,
                     {R"({"t":0.000000,"kind":"solenoid","bytes":[33,96],"address":96,"position":"green","line":"2400 8N2"})",
                      R"({"t":0.000000,"kind":"stop","bytes":[97],"power":false,"line":"2400 8N2"})"}},
        SequenceCase{"AddressExactly200MsLateStillCounts",
                     {{64, 0.0}, {9, 0.2}},
                     -1,
                     {R"({"t":0.200000,"kind":"functions","bytes":[64,9],"address":9,"speed":0,"direction":"forward","light":false,"f":[false,false,false,false],"line":"2400 8N2"})"}},
        SequenceCase{"AddressTooLateIsDroppedAndTheLateByteIsAFirstByte",
                     {{21, 1.0}, {3, 1.201}, {96, 1.25}},
                     -1,
                     {R"({"t":1.201000,"kind":"half","bytes":[21],"command":"speed","reason":"timeout","line":"2400 8N2"})",
                      R"({"t":1.250000,"kind":"speed","bytes":[3,96],"address":96,"speed":3,"direction":"forward","light":false,"f":[false,false,false,false],"line":"2400 8N2"})"}},
        SequenceCase{"TimerDropsAWaitingByteWithNoFurtherByte",
                     {{15, 2.0}},
                     2.3,
                     {R"({"t":2.300000,"kind":"half","bytes":[15],"command":"reverse","reason":"timeout","line":"2400 8N2"})"}},
        SequenceCase{"TimerBeforeTheDeadlineKeepsTheByte",
                     {{15, 2.0}},
                     2.19,
                     {}},
        SequenceCase{"UnknownByteBetweenCommands",
                     {{21, 0.0}, {3, 0.0}, {100, 0.0}, {97, 0.0}},
                     -1,
                     {R"({"t":0.000000,"kind":"speed","bytes":[21,3],"address":3,"speed":5,"direction":"forward","light":true,"f":[false,false,false,false],"line":"2400 8N2"})",
                      R"({"t":0.000000,"kind":"unknown","bytes":[100],"line":"2400 8N2"})",
                      R"({"t":0.000000,"kind":"stop","bytes":[97],"power":false,"line":"2400 8N2"})"}}),
    [](const testing::TestParamInfo<SequenceCase>& info) { return std::string(info.param.name); });

TEST(P50Box, DeadlineIs200MsAfterTheWaitingFirstByte) {
  P50Box station(kP50Line);
  std::vector<BoxEvent> events;
  EXPECT_FALSE(station.Deadline().has_value());
  station.Receive(33, 4.0, events);
  ASSERT_TRUE(station.Deadline().has_value());
  EXPECT_DOUBLE_EQ(*station.Deadline(), 4.2);
  station.Receive(1, 4.1, events);
  EXPECT_FALSE(station.Deadline().has_value());
}

TEST(P50Box, CloseCutsOffAWaitingCommandAndTheReopenedPortStartsClean) {
  P50Box station(kP50Line);
  std::vector<BoxEvent> events;
  station.Receive(21, 0.0, events);
  station.Receive(3, 0.0, events);
  station.Receive(66, 0.05, events);
  station.PortClosed(0.06, events);
  station.PortOpened(0.5, events);
  station.Receive(96, 0.5, events);
  station.Receive(67, 0.5, events);
  station.Receive(3, 0.5, events);
  std::vector<std::string> lines;
  for (const BoxEvent& e : events) lines.push_back(EventJson(e));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"({"t":0.000000,"kind":"speed","bytes":[21,3],"address":3,"speed":5,"direction":"forward","light":true,"f":[false,false,false,false],"line":"2400 8N2"})",
                       R"({"t":0.060000,"kind":"half","bytes":[66],"command":"functions","reason":"closed","line":"2400 8N2"})",
                       R"({"t":0.060000,"kind":"port","bytes":[],"open":false,"line":"2400 8N2"})",
                       R"({"t":0.500000,"kind":"port","bytes":[],"open":true,"line":"2400 8N2"})",
                       R"({"t":0.500000,"kind":"go","bytes":[96],"power":true,"line":"2400 8N2"})",
                       R"({"t":0.500000,"kind":"functions","bytes":[67,3],"address":3,"speed":5,"direction":"forward","light":true,"f":[true,true,false,false],"line":"2400 8N2"})",
                   }));
}

TEST(P50Box, CloseWithNothingWaitingOnlyReportsTheClose) {
  P50Box station(kP50Line);
  std::vector<BoxEvent> events;
  station.PortClosed(1.0, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].kind, EventKind::Port);
  EXPECT_FALSE(events[0].portOpen);
}

TEST(P50Box, FinishReportsAWaitingFirstByte) {
  P50Box station(kP50Line);
  std::vector<BoxEvent> events;
  station.Receive(34, 1.0, events);
  station.Finish(1.1, events);
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(EventJson(events[0]),
            R"({"t":1.100000,"kind":"half","bytes":[34],"command":"solenoid","reason":"end","line":"2400 8N2"})");
  EXPECT_EQ(DescribeEvent(events[0]), "half command 34 (solenoid) dropped: simulator stopped");
}

// ---------------------------------------------------------------------------
// What the railway does.

TEST(P50Box, ReverseTogglesDirectionAndStopsTheLocoUntilTheNextSpeedCommand) {
  P50Box station(kP50Line);
  FeedAtOnce(station, {26, 4});  // speed 10, light on
  FeedAtOnce(station, {31, 4});  // reverse, light stays on
  EXPECT_EQ(station.Locos().at(4), (LocoModel{0, false, true, {}}));
  FeedAtOnce(station, {64 + 2, 4});  // F2: speed stays 0
  EXPECT_EQ(station.Locos().at(4), (LocoModel{0, false, true, {false, true, false, false}}));
  FeedAtOnce(station, {23, 4});  // speed 7 goes on backwards
  EXPECT_EQ(station.Locos().at(4), (LocoModel{7, false, true, {false, true, false, false}}));
  FeedAtOnce(station, {15, 4});  // reverse without the light bit: light off
  EXPECT_EQ(station.Locos().at(4), (LocoModel{0, true, false, {false, true, false, false}}));
}

TEST(P50Box, LightFollowsBit4OfEveryLocoByte) {
  P50Box station(kP50Line);
  FeedAtOnce(station, {16 + 3, 9});
  EXPECT_TRUE(station.Locos().at(9).light);
  FeedAtOnce(station, {3, 9});
  EXPECT_FALSE(station.Locos().at(9).light);
  EXPECT_EQ(station.Locos().at(9).speed, 3);
  FeedAtOnce(station, {31, 9});
  EXPECT_TRUE(station.Locos().at(9).light);
  // A functions byte has no light bit: the light stays as it was.
  FeedAtOnce(station, {64, 9});
  EXPECT_TRUE(station.Locos().at(9).light);
}

TEST(P50Box, FunctionsCommandSetsAllFourAtOnce) {
  P50Box station(kP50Line);
  FeedAtOnce(station, {79, 2});
  FeedAtOnce(station, {64 + 2, 2});
  EXPECT_EQ(station.Locos().at(2).f, (std::array<bool, 4>{false, true, false, false}));
}

TEST(P50Box, LocosAreKeptApartByAddress) {
  P50Box station(kP50Line);
  FeedAtOnce(station, {21, 3, 31, 4, 65, 5});
  EXPECT_EQ(station.Locos().at(3), (LocoModel{5, true, true, {}}));
  EXPECT_EQ(station.Locos().at(4), (LocoModel{0, false, true, {}}));
  EXPECT_EQ(station.Locos().at(5), (LocoModel{0, true, false, {true, false, false, false}}));
  EXPECT_EQ(station.Locos().size(), 3u);
}

TEST(P50Box, StopSwitchesPowerOffAndKeepsEveryLoco) {
  P50Box station(kP50Line);
  FeedAtOnce(station, {96, 26, 3, 67, 3});
  EXPECT_TRUE(station.Power());
  const LocoModel before = station.Locos().at(3);
  FeedAtOnce(station, {97});
  EXPECT_FALSE(station.Power());
  EXPECT_EQ(station.Locos().at(3), before);
  FeedAtOnce(station, {96});
  EXPECT_TRUE(station.Power());
  EXPECT_EQ(station.Locos().at(3), before);
}

TEST(P50Box, SolenoidCurrentGoesOffForTheLastSolenoid) {
  P50Box station(kP50Line);
  FeedAtOnce(station, {33, 5, 34, 6});
  EXPECT_EQ(station.ActiveSolenoid(), 6);
  const auto lines = FeedAtOnce(station, {32});
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"({"t":1.000000,"kind":"solenoid_off","bytes":[32],"address":6,"line":"2400 8N2"})"}));
  EXPECT_EQ(station.ActiveSolenoid(), 0);
  EXPECT_EQ(station.Solenoids(), (std::map<int, bool>{{5, true}, {6, false}}));
}

TEST(P50Box, FeedbackResetModeIsKept) {
  P50Box station(kP50Line);
  FeedAtOnce(station, {192});
  EXPECT_TRUE(station.FeedbackResetMode());
  FeedAtOnce(station, {128});
  EXPECT_FALSE(station.FeedbackResetMode());
}

// ---------------------------------------------------------------------------
// The line the other side set.

TEST(P50Box, LineChangeIsReportedOnceAndCommandsOffTheLineAreFlagged) {
  P50Box station(kP50Line);
  std::vector<BoxEvent> events;
  station.SetLine(kP50Line, 0.0, events);
  EXPECT_TRUE(events.empty());

  station.SetLine(PortSettings{9600, 8, 'N', 1}, 0.1, events);
  station.SetLine(PortSettings{9600, 8, 'N', 1}, 0.2, events);
  station.Receive(96, 0.3, events);
  station.SetLine(kP50Line, 0.4, events);
  station.Receive(97, 0.5, events);

  std::vector<std::string> lines;
  for (const BoxEvent& e : events) lines.push_back(EventJson(e));
  EXPECT_EQ(lines, (std::vector<std::string>{
                       R"({"t":0.100000,"kind":"line","bytes":[],"line":"9600 8N1"})",
                       R"({"t":0.300000,"kind":"go","bytes":[96],"power":true,"line":"9600 8N1","flag":"line_not_2400_8N2"})",
                       R"({"t":0.400000,"kind":"line","bytes":[],"line":"2400 8N2"})",
                       R"({"t":0.500000,"kind":"stop","bytes":[97],"power":false,"line":"2400 8N2"})",
                   }));
  EXPECT_EQ(DescribeEvent(events[0]), "line 9600 8N1");
  EXPECT_EQ(DescribeEvent(events[1]), "power on (Go) [line 9600 8N1, not 2400 8N2]");
}

TEST(P50Box, EachSettingOfTheLineCounts) {
  for (const PortSettings& off : {PortSettings{2400, 8, 'N', 1}, PortSettings{2400, 7, 'N', 2},
                                  PortSettings{2400, 8, 'E', 2}, PortSettings{4800, 8, 'N', 2}}) {
    P50Box station(off);
    std::vector<BoxEvent> events;
    station.Receive(96, 0, events);
    ASSERT_EQ(events.size(), 1u);
    EXPECT_TRUE(events[0].offLine) << off.Text();
  }
}

}  // namespace
}  // namespace ferrox::sim
