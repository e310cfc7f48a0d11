// The phone server with a layout and the turnouts of an open P50 line: the
// lists a phone gets at connect, turnouts and routes thrown from phones with
// the bytes on the line and their times on a clock that moves only when the
// test moves it, roster picks with their labels, momentary functions,
// refusals, and a new layout while phones are connected.

#include "throttle/throttle_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/p50/p50_command_station.h"
#include "station/p50x/p50x_station.h"
#include "station/turnouts/line_binding.h"
#include "tests/station/fake_serial_port.h"
#include "tests/throttle/fake_phone.h"
#include "tests/throttle/timed_turnouts.h"

namespace ferrox {
namespace {

using Lines = std::vector<std::string>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::UnorderedElementsAre;
using std::chrono::milliseconds;

// Two locomotives, three turnouts and one route over all three.
constexpr std::string_view kLayout = R"({
  "locomotives": [
    {"name": "BR 218 003", "address": 3,
     "functions": {"0": "Headlight", "1": "Bell", "2": {"name": "Horn", "momentary": true}}},
    {"name": "V 200 033", "address": 45}
  ],
  "turnouts": [
    {"name": "Yard:West", "address": 12},
    {"name": "Main exit", "address": 13},
    {"name": "Shed", "address": 14}
  ],
  "routes": [
    {"name": "Main to yard", "turnouts": [
      {"address": 12, "thrown": true}, {"address": 13, "thrown": false}, {"address": 14, "thrown": true}]}
  ],
  "coil_ms": 250
})";

Layout Read(std::string_view json) {
  LayoutResult result = ReadLayout(json, "layout.json", LineMode::P50);
  EXPECT_EQ(result.error, "");
  return result.layout.value_or(Layout{});
}

const std::string kTurnoutTitles =
    R"(PTT]\[Turnouts}|{Turnout]\[Closed}|{2]\[Thrown}|{4]\[Unknown}|{1]\[Inconsistent}|{8)";
const std::string kRouteTitles = R"(PRT]\[Routes}|{Route]\[Active}|{2]\[Inactive}|{4)";

struct LayoutServerTest : ::testing::Test, TimedTurnoutLine {
  LayoutServerTest() {
    server.SetLayout(Read(kLayout));
    server.SetTurnouts(&turnouts.Queue());
  }
  ~LayoutServerTest() override { server.SetTurnouts(nullptr); }

  ThrottleServer::ClientId Join(FakePhone& c) {
    const ThrottleServer::ClientId id = server.Connect(c, "127.0.0.1");
    c.Take();
    return id;
  }
  void Say(ThrottleServer::ClientId id, std::string_view text) {
    server.Receive(id, std::string(text) + "\n");
  }

  ThrottleServer server{railway, {[this] { return now; }, {}}};
};

TEST_F(LayoutServerTest, PhoneGetsRosterTurnoutAndRouteListsAtConnect) {
  FakePhone c;
  server.Connect(c, "127.0.0.1");
  EXPECT_THAT(c.Take(),
              ElementsAre("VN2.0", R"(RL2]\[BR 218 003}|{3}|{S]\[V 200 033}|{45}|{S)", "PPA2", kTurnoutTitles,
                          R"(PTL]\[12}|{Yard:West}|{1]\[13}|{Main exit}|{1]\[14}|{Shed}|{1)", kRouteTitles,
                          R"(PRL]\[R1}|{Main to yard}|{)", "*10"));
}

TEST_F(LayoutServerTest, ThrowingATurnoutSendsItsCoilThenCoilOffAndTellsEveryPhone) {
  FakePhone a, b;
  const auto idA = Join(a);
  Join(b);
  Say(idA, "PTAT12");
  EXPECT_THAT(a.Take(), ElementsAre("PTA412"));  // the asking phone's confirmation
  EXPECT_THAT(b.Take(), ElementsAre("PTA412"));
  EXPECT_THAT(RunTo(1000), ElementsAre("0 34 12", "250 32"));

  // A toggle of a thrown turnout closes it; an unlisted address is taken
  // as the bare number a phone's manual entry sends.
  Say(idA, "PTA212");
  Say(idA, "PTAC200");
  EXPECT_THAT(RunTo(2000), ElementsAre("1000 33 12", "1250 32", "1250 33 200", "1500 32"));
  EXPECT_THAT(b.Take(), ElementsAre("PTA212", "PTA2200"));

  // A phone connecting now sees what Ferrox set.
  FakePhone late;
  server.Connect(late, "127.0.0.1");
  EXPECT_THAT(late.Take(), ::testing::Contains(R"(PTL]\[12}|{Yard:West}|{2]\[13}|{Main exit}|{1]\[14}|{Shed}|{1)"));
}

TEST_F(LayoutServerTest, ARouteSetsItsTurnoutsInOrderOneCoilAtATime) {
  FakePhone a, b;
  const auto idA = Join(a);
  Join(b);
  Say(idA, "PRA2R1");
  // Each coil is off before the next one is switched on.
  EXPECT_THAT(RunTo(2000), ElementsAre("0 34 12", "250 32", "250 33 13", "500 32", "500 34 14", "750 32"));
  EXPECT_THAT(b.Take(), ElementsAre("PTA412", "PTA213", "PTA414"));
  EXPECT_THAT(a.Take(), ElementsAre("PTA412", "PTA213", "PTA414"));
}

TEST_F(LayoutServerTest, ATurnoutAskedDuringARouteWaitsForTheCoilAndReplacesItsOwnStep) {
  FakePhone a, b;
  const auto idA = Join(a);
  const auto idB = Join(b);
  Say(idA, "PRA2R1");
  Say(idB, "PTAT13");  // 13's closing step is dropped; thrown joins the end
  EXPECT_THAT(RunTo(2000), ElementsAre("0 34 12", "250 32", "250 34 14", "500 32", "500 34 13", "750 32"));
  EXPECT_THAT(b.Take(), ElementsAre("PTA412", "PTA414", "PTA413"));
}

TEST_F(LayoutServerTest, RosterPickGetsItsLabelsBeforeItsStateWithTheKeyAsWritten) {
  FakePhone c;
  const auto id = Join(c);
  Say(id, "M0+L3<;>EBR 218 003");
  const Lines lines = c.Take();
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[0], "M0+L3<;>");
  std::string labels = R"(M0LL3<;>]\[Headlight]\[Bell]\[Horn)";
  for (int n = 3; n <= 28; ++n) labels += R"(]\[)";
  EXPECT_EQ(lines[1], labels);
  EXPECT_EQ(lines[2], "M0AL3<;>F00");
  EXPECT_EQ(lines.back(), "M0AL3<;>s8");

  // A locomotive the layout does not list gets no labels.
  Say(id, "M0+S7<;>S7");
  const Lines unlisted = c.Take();
  ASSERT_GE(unlisted.size(), 2u);
  EXPECT_EQ(unlisted[0], "M0+S7<;>");
  EXPECT_EQ(unlisted[1], "M0AS7<;>F00");
}

TEST_F(LayoutServerTest, MomentaryHornIsOnWhileHeldOthersToggle) {
  FakePhone c;
  const auto id = Join(c);
  Say(id, "MT+S3<;>S3");
  c.Take();
  line.Take();
  struct Step {
    const char* action;
    std::vector<RecordingLine::Bytes> bytes;
    Lines replies;
  };
  const Step steps[] = {
      {"F12", {{0x42, 3}}, {"MTAS3<;>F12"}},  // Horn pressed: on
      {"F02", {{0x40, 3}}, {"MTAS3<;>F02"}},  // released: off
      {"F11", {{0x41, 3}}, {"MTAS3<;>F11"}},  // Bell pressed: on
      {"F01", {}, {}},                        // released: stays on
      {"F11", {{0x40, 3}}, {"MTAS3<;>F01"}},  // pressed again: off
  };
  for (const Step& step : steps) {
    SCOPED_TRACE(step.action);
    Say(id, std::string("MTAS3<;>") + step.action);
    EXPECT_EQ(line.Take(), step.bytes);
    EXPECT_EQ(c.Take(), step.replies);
  }
}

TEST_F(LayoutServerTest, BadTurnoutAndRouteRequestsAreAnsweredAndSendNothing) {
  struct Case {
    const char* request;
    const char* reply;
  };
  const Case cases[] = {
      {"PTAT0", "HMFerrox switches turnouts 1 to 255 only; 0 is not one of them."},
      {"PTAT256", "HMFerrox switches turnouts 1 to 255 only; 256 is not one of them."},
      {"PTAT12a", "HMA turnout is named by its number, 1 to 255."},
      {"PTAT", "HMA turnout is named by its number, 1 to 255."},
      {"PTAT-1", "HMA turnout is named by its number, 1 to 255."},
      {"PTAT99999", "HMA turnout is named by its number, 1 to 255."},
      {"PTAX12", "HMFerrox understands PTAC, PTAT and PTA2 with a turnout number, 1 to 255."},
      {"PRA2R2", "HMNo such route: the routes are R1 to R1."},
      {"PRA2R0", "HMNo such route: the routes are R1 to R1."},
      {"PRA2Main to yard", "HMNo such route: the routes are R1 to R1."},
      {"PRA4R1", "HMA route can only be set (PRA2 and its name)."},
  };
  FakePhone c, other;
  const auto id = Join(c);
  Join(other);
  for (const Case& test : cases) {
    SCOPED_TRACE(test.request);
    Say(id, test.request);
    EXPECT_THAT(c.Take(), ElementsAre(test.reply));
    EXPECT_THAT(RunTo(Ms() + 1000), IsEmpty());
  }
  EXPECT_THAT(other.Take(), IsEmpty());
}

TEST_F(LayoutServerTest, PowerOffRefusesTurnoutsAndDropsAWaitingRouteOnce) {
  FakePhone c, other;
  const auto id = Join(c);
  Join(other);
  Say(id, "PRA2R1");
  EXPECT_THAT(RunTo(100), ElementsAre("0 34 12"));
  c.Take();
  other.Take();

  // Stop!: the coil that is on is still switched off; the waiting steps are
  // dropped, and the phone that asked is told once.
  railway.SetPower(false);
  EXPECT_THAT(c.Take(), UnorderedElementsAre("PPA0", "HMTrack power is off: turnouts are switched only while it is on."));
  EXPECT_THAT(other.Take(), ElementsAre("PPA0"));
  EXPECT_THAT(RunTo(1000), ElementsAre("100 97", "250 32"));

  Say(id, "PTAT13");
  Say(id, "PRA2R1");
  EXPECT_THAT(c.Take(), ElementsAre("HMTrack power is off: turnouts are switched only while it is on.",
                                    "HMTrack power is off: turnouts are switched only while it is on."));
  EXPECT_THAT(RunTo(2000), IsEmpty());

  railway.SetPower(true);
  c.Take();
  Say(id, "PTAT13");
  EXPECT_THAT(c.Take(), ElementsAre("PTA413"));
  EXPECT_THAT(RunTo(3000), ElementsAre("2000 96", "2000 34 13", "2250 32"));
}

// A frame closing the line mid-route: the server lets go of the turnouts,
// the coil that is on goes off at once, and the waiting steps are gone.
TEST_F(LayoutServerTest, ClosingMidRouteSwitchesTheCoilOffAtOnce) {
  FakePhone c;
  const auto id = Join(c);
  Say(id, "PRA2R1");
  EXPECT_THAT(RunTo(300), ElementsAre("0 34 12", "250 32", "250 33 13"));
  server.SetTurnouts(nullptr);
  EXPECT_TRUE(turnouts.Finish());
  EXPECT_THAT(RunTo(300), ElementsAre("300 32"));
  EXPECT_THAT(RunTo(2000), IsEmpty());
  EXPECT_FALSE(turnouts.Queue().CoilOn());
  c.Take();
  Say(id, "PTAT12");
  EXPECT_THAT(c.Take(), ElementsAre("HMNo command station line is open: the turnout was not switched."));
}

TEST_F(LayoutServerTest, WithoutAnOpenLineTurnoutsAreRefused) {
  server.SetTurnouts(nullptr);
  FakePhone c;
  const auto id = Join(c);
  Say(id, "PTAT12");
  Say(id, "PRA2R1");
  EXPECT_THAT(c.Take(), ElementsAre("HMNo command station line is open: the turnout was not switched.",
                                    "HMNo command station line is open: the turnout was not switched."));
  EXPECT_THAT(line.Take(), IsEmpty());
}

TEST_F(LayoutServerTest, ANewLayoutSendsEveryPhoneTheNewListsAndKeepsKnownStates) {
  FakePhone a, b;
  const auto idA = Join(a);
  Join(b);
  Say(idA, "PTAT12");
  RunTo(1000);
  a.Take();
  b.Take();

  server.SetLayout(Read(R"({
    "locomotives": [{"name": "BR 218 003", "address": 3}],
    "turnouts": [{"name": "Yard:West", "address": 12}, {"name": "Goods", "address": 15}],
    "coil_ms": 100})"));
  for (FakePhone* phone : {&a, &b})
    EXPECT_THAT(phone->Take(), ElementsAre(R"(PTL]\[12}|{Yard:West}|{4]\[15}|{Goods}|{1)", "PRL",
                                           R"(RL1]\[BR 218 003}|{3}|{S)"));
  // The new coil time, and the route that is gone.
  Say(idA, "PTAC15");
  EXPECT_THAT(RunTo(2000), ElementsAre("1000 33 15", "1100 32"));
  a.Take();
  Say(idA, "PRA2R1");
  EXPECT_THAT(a.Take(), ElementsAre("HMThe layout has no routes."));
}


// P50X: the box answers each turnout command and tells the turnouts that
// were switched on its keys; long addresses are L keys in the roster.
struct P50xLayoutServerTest : ::testing::Test {
  P50xLayoutServerTest() {
    platform.onWrite = [this](const std::string&, std::span<const uint8_t> bytes) {
      std::string text;
      for (uint8_t byte : bytes) {
        if (!text.empty()) text += ' ';
        text += std::to_string(byte);
      }
      wire.push_back(text);
    };
    EXPECT_TRUE(link.Open("COM1"));
    station.Start(false, [](const P50xStation::StartResult&) {});
    Answer({0x00});  // the lead-in no-op
    Answer({0x08});  // status: power on
    wire.clear();
    LayoutResult read = ReadLayout(R"({
      "locomotives": [{"name": "BR 218 003", "address": 3}, {"name": "ICE 1234", "address": 1234}],
      "turnouts": [{"name": "Yard:West", "address": 12}, {"name": "Main exit", "address": 13}]})",
                                   "layout.json", LineMode::P50X);
    EXPECT_EQ(read.error, "");
    server.SetLayout(*read.layout);
    server.SetTurnouts(&turnouts.Queue());
  }
  ~P50xLayoutServerTest() override { server.SetTurnouts(nullptr); }

  void Answer(std::initializer_list<uint8_t> bytes) {
    platform.Answer("COM1", bytes);
    station.OnReadable();
  }
  Lines Wire() { return std::exchange(wire, {}); }

  fake::FakeSerialPlatform platform;
  SerialLink link{platform};
  const ThrottleClock::time_point start{std::chrono::hours(1)};
  ThrottleClock::time_point now = start;
  P50xStation station{link, [this] { return std::chrono::duration_cast<milliseconds>(now.time_since_epoch()); }};
  Railway railway{station};
  RailwayTurnouts turnouts{railway, station, milliseconds(Layout::kDefaultCoilMs), [this] { return now; }};
  ThrottleServer server{railway, {[this] { return now; }, {}}};
  Lines wire;
};

TEST_F(P50xLayoutServerTest, APhonesTurnoutIsToldOnceTheBoxTookItAndKeysOnTheBoxReachEveryPhone) {
  FakePhone a, b;
  const auto idA = server.Connect(a, "127.0.0.1");
  server.Connect(b, "127.0.0.1");
  EXPECT_THAT(a.Take(), ::testing::Contains(R"(RL2]\[BR 218 003}|{3}|{S]\[ICE 1234}|{1234}|{L)"));
  b.Take();

  // The listed turnouts are read from the box once the line is given.
  EXPECT_THAT(Wire(), ElementsAre("88 148 12 0"));
  Answer({0x00, 0x01});  // red
  EXPECT_THAT(Wire(), ElementsAre("88 148 13 0"));
  Answer({0x00, 0x05});  // green
  EXPECT_THAT(a.Take(), ElementsAre("PTA412", "PTA213"));
  EXPECT_THAT(b.Take(), ElementsAre("PTA412", "PTA213"));

  // A new layout: only the newly listed turnout is read.
  LayoutResult again = ReadLayout(R"({"turnouts": [{"name": "Main exit", "address": 13},
                                                  {"name": "Shed", "address": 300}]})",
                                  "layout.json", LineMode::P50X);
  ASSERT_TRUE(again.layout) << again.error;
  server.SetLayout(*again.layout);
  EXPECT_THAT(a.Take(), ElementsAre(R"(PTL]\[13}|{Main exit}|{2]\[300}|{Shed}|{1)", "PRL", "RL0"));
  EXPECT_THAT(Wire(), ElementsAre("88 148 44 1"));
  Answer({0x00, 0x05});
  EXPECT_THAT(a.Take(), ElementsAre("PTA2300"));
  b.Take();

  server.Receive(idA, "PTAT13\n");
  EXPECT_THAT(Wire(), ElementsAre("88 144 13 64"));  // X 0x90, 13, coil on, thrown
  EXPECT_THAT(b.Take(), IsEmpty());
  Answer({0x00});
  EXPECT_THAT(a.Take(), ElementsAre("PTA413"));
  EXPECT_THAT(b.Take(), ElementsAre("PTA413"));

  // Closed on the box's keys: its change list says so at the next poll.
  now += milliseconds(250);
  station.Tick();
  turnouts.Queue().Tick();
  EXPECT_THAT(Wire(), ElementsAre("88 200"));  // the poll; the coil off waits behind it
  Answer({0x20});
  EXPECT_THAT(Wire(), ElementsAre("88 202"));
  Answer({0x01, 0x0D, 0x80});
  EXPECT_THAT(a.Take(), ElementsAre("PTA213"));
  EXPECT_THAT(b.Take(), ElementsAre("PTA213"));
  EXPECT_THAT(Wire(), ElementsAre("88 144 13 0"));  // then the coil off
}

// A toggle starts from the toggled turnout's own state while another
// turnout's coil is on: before the box has answered for that coil, and
// after.
TEST_F(P50xLayoutServerTest, AToggleWhileAnotherCoilIsOnStartsFromItsOwnTurnout) {
  FakePhone a;
  const auto idA = server.Connect(a, "127.0.0.1");
  EXPECT_THAT(Wire(), ElementsAre("88 148 12 0"));
  Answer({0x00, 0x05});  // 12 green
  EXPECT_THAT(Wire(), ElementsAre("88 148 13 0"));
  Answer({0x00, 0x05});  // 13 green
  a.Take();

  server.Receive(idA, "PTAT12\n");
  EXPECT_THAT(Wire(), ElementsAre("88 144 12 64"));  // 12 thrown, coil on, not answered yet
  server.Receive(idA, "PTA213\n");                   // 13 is closed: thrown next
  Answer({0x00});
  EXPECT_THAT(a.Take(), ElementsAre("PTA412"));
  now += milliseconds(Layout::kDefaultCoilMs);
  turnouts.Queue().Tick();
  EXPECT_THAT(Wire(), ElementsAre("88 144 12 0"));
  Answer({0x00});
  EXPECT_THAT(Wire(), ElementsAre("88 144 13 64"));
  Answer({0x00});
  EXPECT_THAT(a.Take(), ElementsAre("PTA413"));
  EXPECT_THAT(Wire(), ElementsAre("88 200"));  // the station's poll, due meanwhile
  Answer({0x00});
  now += milliseconds(Layout::kDefaultCoilMs);
  turnouts.Queue().Tick();
  EXPECT_THAT(Wire(), ElementsAre("88 144 13 0"));
  Answer({0x00});
  EXPECT_THAT(Wire(), ElementsAre("88 200"));
  Answer({0x00});

  // 12 closing, its coil on and answered: 13, thrown now, closes next.
  server.Receive(idA, "PTAC12\n");
  EXPECT_THAT(Wire(), ElementsAre("88 144 12 192"));
  Answer({0x00});
  EXPECT_THAT(a.Take(), ElementsAre("PTA212"));
  server.Receive(idA, "PTA213\n");
  now += milliseconds(Layout::kDefaultCoilMs);
  turnouts.Queue().Tick();
  EXPECT_THAT(Wire(), ElementsAre("88 144 12 128"));
  Answer({0x00});
  EXPECT_THAT(Wire(), ElementsAre("88 144 13 192"));
  Answer({0x00});
  EXPECT_THAT(a.Take(), ElementsAre("PTA213"));
}

}  // namespace
}  // namespace ferrox
