// The P50X engine over the scripted fake line and a fake clock: every byte it
// writes is checked, and the test plays the box's answers, half answers and
// silences.

#include "station/p50x/p50x_station.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "tests/station/p50x_station_fixture.h"

namespace ferrox {
namespace {

using namespace p50x_fixture;

// ---- Every command and every answer ----

struct Exchange {
  const char* sent;
  std::vector<uint8_t> answer;
};

struct CommandCase {
  const char* name;
  std::function<void(CommandStation&)> act;
  std::vector<Exchange> exchanges;
  Lines told;
};

TEST_F(P50xStationTest, EveryCommandGoesOutAsTheBoxReadsItAndEveryAnswerIsTold) {
  const CommandCase cases[] = {
      {"speed 50 of 126 is wire 51, with force, F1-F4 applying, forward and the light",
       [](CommandStation& s) { s.SendLoco(3, Drive(50, true, {0}), kSpeedField); },
       {{"58 80 03 00 33 F0", {0x00}}},
       {}},
      {"a direction change goes with speed 0",
       [](CommandStation& s) { s.SendLoco(3, Drive(50, false), kDirectionField); },
       {{"58 80 03 00 00 C0", {0x00}}},
       {}},
      {"the light and F1-F4 in the same command",
       [](CommandStation& s) { s.SendLoco(3, Drive(126, true, {0, 2, 4}), kLightField); },
       {{"58 80 03 00 7F FA", {0x00}}},
       {}},
      {"F5-F8 go as F1-F8",
       [](CommandStation& s) { s.SendLoco(3, Drive(0, true, {1, 5, 8}), FField(5)); },
       {{"58 88 03 00 91", {0x00}}},
       {}},
      {"F9-F16, long address low byte first",
       [](CommandStation& s) { s.SendLoco(1234, Drive(0, true, {9, 16}), FField(16)); },
       {{"58 89 D2 04 81", {0x00}}},
       {}},
      {"F17-F28 as two bytes",
       [](CommandStation& s) { s.SendLoco(9999, Drive(0, true, {17, 24, 25, 28}), FField(25)); },
       {{"58 8A 0F 27 81 09", {0x00}}},
       {}},
      // A change of one function sends its own group's command and no other,
      // at each edge of the groups.
      {"F8 alone: F1-F8 only",
       [](CommandStation& s) { s.SendLoco(3, Drive(0, true, {8}), FField(8)); },
       {{"58 88 03 00 80", {0x00}}},
       {}},
      {"F9 alone: F9-F16 only",
       [](CommandStation& s) { s.SendLoco(3, Drive(0, true, {9}), FField(9)); },
       {{"58 89 03 00 01", {0x00}}},
       {}},
      {"F16 alone: F9-F16 only",
       [](CommandStation& s) { s.SendLoco(3, Drive(0, true, {16}), FField(16)); },
       {{"58 89 03 00 80", {0x00}}},
       {}},
      {"F17 alone: F17-F28 only",
       [](CommandStation& s) { s.SendLoco(3, Drive(0, true, {17}), FField(17)); },
       {{"58 8A 03 00 01 00", {0x00}}},
       {}},
      {"F28 alone: F17-F28 only",
       [](CommandStation& s) { s.SendLoco(3, Drive(0, true, {28}), FField(28)); },
       {{"58 8A 03 00 00 08", {0x00}}},
       {}},
      {"speed and F5 at once: two commands",
       [](CommandStation& s) { s.SendLoco(3, Drive(1, true, {5}), kSpeedField | FField(5)); },
       {{"58 80 03 00 02 E0", {0x00}}, {"58 88 03 00 10", {0x00}}},
       {}},
      {"emergency stop is wire speed 1",
       [](CommandStation& s) { s.EmergencyStop(78, Drive(40, true)); },
       {{"58 80 4E 00 01 E0", {0x00}}},
       {}},
      {"power on", [](CommandStation& s) { s.SendPower(true); }, {{"58 A7", {0x00}}}, {"power on"}},
      {"power off", [](CommandStation& s) { s.SendPower(false); }, {{"58 A6", {0x00}}}, {"power off"}},
      {"power refused",
       [](CommandStation& s) { s.SendPower(true); },
       {{"58 A7", {0x06}}},
       {"notice: The command station did not switch track power on (overheated, or a short circuit).",
        "power off"}},
      {"accepted while halted", [](CommandStation& s) { s.SendLoco(3, Drive(9, true), kSpeedField); },
       {{"58 80 03 00 0A E0", {0x41}}}, {}},
      {"accepted while power is off", [](CommandStation& s) { s.SendLoco(3, Drive(9, true), kSpeedField); },
       {{"58 80 03 00 0A E0", {0x42}}}, {}},
      {"held by another device", [](CommandStation& s) { s.SendLoco(3, Drive(9, true), kSpeedField); },
       {{"58 80 03 00 0A E0", {0x0D}}}, {"refused 3: another device holds locomotive 3"}},
      {"locomotive memory full", [](CommandStation& s) { s.SendLoco(3, Drive(9, true), kSpeedField); },
       {{"58 80 03 00 0A E0", {0x0B}}},
       {"notice: The command station's locomotive memory is full: it cannot take locomotive 3."}},
      {"bad parameter", [](CommandStation& s) { s.SendLoco(3, Drive(9, true), kSpeedField); },
       {{"58 80 03 00 0A E0", {0x02}}},
       {"notice: The command station refused a command for locomotive 3 as a bad parameter."}},
      {"an unknown answer", [](CommandStation& s) { s.SendLoco(3, Drive(9, true), kSpeedField); },
       {{"58 80 03 00 0A E0", {0x77}}},
       {"notice: The command station answered 0x77 to a command for locomotive 3."}},
      {"a locomotive's state: four questions, one report",
       [](CommandStation& s) { s.QueryLoco(1234); },
       {{"58 84 D2 04", {0x00, 0x4D, 0x33, 0x4D}},
        {"58 8C D2 04", {0x00, 0x83}},
        {"58 8D D2 04", {0x00, 0x08}},
        {"58 8E D2 04", {0x00, 0x01, 0x08}}},
       {"loco 1234: speed 76 forward F0 F1 F2 F8 F12 F17 F28"}},
      {"a locomotive the box never drove",
       [](CommandStation& s) { s.QueryLoco(5); },
       {{"58 84 05 00", {0x0A}}},
       {"loco 5: speed 0 forward"}},
      {"a locomotive in emergency stop, reversing",
       [](CommandStation& s) { s.QueryLoco(5); },
       {{"58 84 05 00", {0x00, 0x01, 0x00, 0x01}},
        {"58 8C 05 00", {0x00, 0x00}},
        {"58 8D 05 00", {0x0A}},
        {"58 8E 05 00", {0x0A}}},
       {"loco 5: speed 0 reverse"}},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform_.devices.clear();
    StartMixed();
    c.act(station_);
    for (const Exchange& exchange : c.exchanges) {
      EXPECT_EQ(Written(), Lines{exchange.sent});
      platform_.devices["COM1"].received.assign(exchange.answer.begin(), exchange.answer.end());
      station_.OnReadable();
    }
    EXPECT_EQ(Written(), Lines{});
    EXPECT_EQ(Told(), c.told);
    link_.Close();
  }
}

// The railway sets itself as the listener and clears it as it ends: once
// cleared, what the box reports reaches nobody, and the line goes on.
TEST_F(P50xStationTest, AClearedListenerHearsNothingAndTheLineGoesOn) {
  StartMixed();
  station_.SetListener(nullptr);
  station_.SendPower(false);
  EXPECT_EQ(Written(), Lines{"58 A6"});
  Answer({0x00});
  station_.SendLoco(3, Drive(9, true), kSpeedField);
  EXPECT_EQ(Written(), Lines{"58 80 03 00 0A E0"});
  Answer({0x0D});
  Advance(P50xStation::kPollInterval);
  EXPECT_EQ(Written(), Lines{"58 C8"});
  Answer({0x08});
  EXPECT_EQ(Written(), Lines{"58 A2"});
  Answer({0x00});
  EXPECT_EQ(Told(), Lines{});
  station_.SetListener(&listener_);
  station_.SendPower(true);
  Answer({0x00});
  EXPECT_EQ(Told(), Lines{"power on"});
}

// 0x08: the box had no room for the command now and asks to be tried later.
// The line rests, then the command goes again with the newest state, and
// the user is told once.
TEST_F(P50xStationTest, ACommandTheBoxHadNoRoomForGoesAgainAfterARest) {
  StartMixed();
  station_.SendLoco(3, Drive(9, true), kSpeedField);
  EXPECT_EQ(Written(), Lines{"58 80 03 00 0A E0"});
  Answer({0x08});
  EXPECT_EQ(Told(), Lines{"notice: The command station's buffer for locomotive commands is full: Ferrox tries "
                          "again."});
  station_.SendLoco(3, Drive(12, true), kSpeedField);
  EXPECT_EQ(station_.NextDeadline(), now_ + P50xStation::kFullBufferRest);
  Advance(P50xStation::kFullBufferRest - milliseconds(1));
  EXPECT_EQ(Written(), Lines{});
  Advance(milliseconds(1));
  EXPECT_EQ(Written(), Lines{"58 80 03 00 0D E0"});
  Answer({0x08});
  Advance(P50xStation::kFullBufferRest);
  EXPECT_EQ(Written(), Lines{"58 80 03 00 0D E0"});
  Answer({0x00});
  EXPECT_EQ(Told(), Lines{});
  EXPECT_FALSE(station_.CommandsPending());
}

// An answer that arrives in pieces is taken only once whole.
TEST_F(P50xStationTest, AnAnswerInPiecesIsTakenWhenWhole) {
  StartMixed();
  station_.QueryLoco(3);
  EXPECT_EQ(Written(), Lines{"58 84 03 00"});
  Answer({0x00, 0x4D});
  Answer({0x20});
  EXPECT_EQ(Written(), Lines{});
  Answer({0x4D});
  EXPECT_EQ(Written(), Lines{"58 8C 03 00"});
}

// ---- The queue ----

// A 2-second slider drag, one value every 20 ms, over a box that answers
// each command 25 ms after it went out (6 bytes at 2400 baud and the answer):
// never more than one speed waits, every value on the line is newer than the
// one before, and the last value is on the line within one command time
// after release.
TEST_F(P50xStationTest, ASliderDragLeavesOnlyTheNewestSpeedWaiting) {
  StartMixed();
  const milliseconds dragStart = now_;
  int lastWire = -1;
  int commands = 0;
  milliseconds lastWireAt{0};
  milliseconds sentAt{0};
  bool onTheLine = false;
  auto collect = [&] {
    const Lines sent = Written();
    if (sent.empty()) return;
    onTheLine = true;
    sentAt = now_;
    for (const std::string& command : sent) {
      if (command.rfind("58 80 03 00 ", 0) != 0) continue;  // the polls
      const int wire = std::stoi(command.substr(12, 2), nullptr, 16);
      EXPECT_GT(wire, lastWire) << command;
      lastWire = wire;
      lastWireAt = now_;
      ++commands;
    }
  };
  for (int t = 0; t <= 2500; t += 5) {
    if (t % 20 == 0 && t / 20 < 100) station_.SendLoco(3, Drive(t / 20 + 1, true), kSpeedField);
    collect();
    EXPECT_LE(station_.Waiting(), 1u) << "at " << t << " ms";
    if (onTheLine && now_ >= sentAt + milliseconds(25)) {
      onTheLine = false;
      Answer({0x00});
      collect();
    }
    now_ += milliseconds(5);
    station_.Tick();
    collect();
  }
  // Speeds 1 to 100 were asked for (wire 2 to 101), the last at 1980 ms.
  EXPECT_EQ(lastWire, 101);
  EXPECT_LT(commands, 90);
  EXPECT_LE(lastWireAt - dragStart, milliseconds(1980 + 25));
  EXPECT_EQ(station_.Waiting(), 0u);
}

// Power is never replaced nor dropped, and goes ahead of locomotive commands.
TEST_F(P50xStationTest, PowerCommandsAreNeverReplacedAndGoFirst) {
  StartMixed();
  station_.SendLoco(3, Drive(10, true), kSpeedField);  // on the line
  station_.SendLoco(4, Drive(10, true), kSpeedField);
  station_.SendPower(false);
  station_.SendPower(true);
  station_.SendPower(false);
  EXPECT_EQ(Written(), Lines{"58 80 03 00 0B E0"});
  Lines line;
  for (int i = 0; i < 5; ++i) {
    Answer({0x00});
    for (const std::string& sent : Written()) line.push_back(sent);
  }
  EXPECT_EQ(line, (Lines{"58 A6", "58 A7", "58 A6", "58 80 04 00 0B E0"}));
}

// An emergency stop goes ahead of waiting locomotive commands and takes the
// place of its locomotive's waiting speed: nothing stale follows it.
TEST_F(P50xStationTest, AnEmergencyStopOvertakesAndDropsItsLocomotivesWaitingSpeed) {
  StartMixed();
  station_.SendLoco(4, Drive(10, true), kSpeedField);  // on the line
  station_.SendLoco(5, Drive(10, true), kSpeedField);
  station_.SendLoco(3, Drive(50, true), kSpeedField);
  station_.EmergencyStop(3, Drive(50, true));
  EXPECT_EQ(Written(), Lines{"58 80 04 00 0B E0"});
  Lines line;
  for (int i = 0; i < 3; ++i) {
    Answer({0x00});
    for (const std::string& sent : Written()) line.push_back(sent);
  }
  EXPECT_EQ(line, (Lines{"58 80 03 00 01 E0", "58 80 05 00 0B E0"}));
}

// More distinct commands than the queue holds: the oldest locomotive
// command goes, the user is told once, and power still goes out.
TEST_F(P50xStationTest, TheQueueIsBounded) {
  StartMixed();
  station_.SendLoco(1, Drive(10, true), kSpeedField);  // on the line
  station_.SendPower(true);
  for (int address = 100; address < 100 + int(P50xStation::kQueueLimit) + 10; ++address) {
    station_.SendLoco(address, Drive(10, true), kSpeedField);
  }
  EXPECT_EQ(station_.Waiting(), P50xStation::kQueueLimit);
  EXPECT_EQ(Told(), Lines{"notice: Commands come faster than the command station takes them: older ones were "
                          "dropped."});
  Written();
  Answer({0x00});
  EXPECT_EQ(Written(), Lines{"58 A7"});
}

// ---- A box that stops answering ----

TEST_F(P50xStationTest, AnOutageIsToldOnceThenResynchronisedAndTheCommandGoesAgain) {
  StartMixed();
  station_.SendLoco(3, Drive(50, true), kSpeedField);
  EXPECT_EQ(Written(), Lines{"58 80 03 00 33 E0"});
  EXPECT_EQ(station_.NextDeadline(), now_ + milliseconds(250));
  Advance(milliseconds(249));
  EXPECT_EQ(Written(), Lines{});
  Advance(milliseconds(1));
  EXPECT_EQ(Told(), Lines{"notice: The command station does not answer (nothing within 250 ms); Ferrox keeps "
                          "trying."});
  EXPECT_EQ(Written(), Lines{"58 C4"});
  // Silence goes on: a no-op every 250 ms, and nothing more is told.
  for (int i = 0; i < 4; ++i) {
    Advance(milliseconds(250));
    EXPECT_EQ(Written(), Lines{"58 C4"});
  }
  station_.SendLoco(3, Drive(60, true), kSpeedField);
  EXPECT_EQ(Told(), Lines{});
  EXPECT_EQ(Written(), Lines{});
  Answer({0x00});
  EXPECT_EQ(Told(), Lines{"notice: The command station answers again."});
  EXPECT_EQ(Written(), Lines{"58 80 03 00 3D E0"});
  Answer({0x00});
  EXPECT_EQ(Written(), Lines{"58 C8"});  // the poll that fell due meanwhile
  Answer({0x00});
  station_.SendLoco(4, Drive(1, true), kSpeedField);
  EXPECT_EQ(Written(), Lines{"58 80 04 00 02 E0"});
}

// The answer came in time, but the frame's timer runs before the port's
// readable event (a loaded machine): the answer counts, nothing is lost.
TEST_F(P50xStationTest, AnAnswerWaitingAtTheDeadlineIsTakenBeforeTheCommandIsCountedLost) {
  StartMixed();
  station_.SendLoco(3, Drive(50, true), kSpeedField);
  EXPECT_EQ(Written(), Lines{"58 80 03 00 33 E0"});
  platform_.Answer("COM1", {0x00});
  Advance(milliseconds(250));
  EXPECT_EQ(Told(), Lines{});
  EXPECT_EQ(Written(), Lines{"58 C8"}) << "the poll that fell due, not the no-op after an outage";
}

// The railway queues a command while it is told of the outage: the no-op
// still goes first. A program that ends waits for CommandsPending to clear.
TEST_F(P50xStationTest, ACommandQueuedFromTheOutageNoticeWaitsForTheResync) {
  StartMixed();
  listener_.onNotice = [this] { station_.SendLoco(4, Drive(1, true), kSpeedField); };
  station_.SendPower(false);
  EXPECT_EQ(Written(), Lines{"58 A6"});
  EXPECT_TRUE(station_.CommandsPending());
  Advance(milliseconds(250));
  EXPECT_EQ(Written(), Lines{"58 C4"});
  listener_.onNotice = nullptr;
  Answer({0x00});
  EXPECT_EQ(Written(), Lines{"58 A6"});
  Answer({0x00});
  EXPECT_EQ(Written(), Lines{"58 80 04 00 02 E0"});
  EXPECT_TRUE(station_.CommandsPending());
  Answer({0x00});
  EXPECT_EQ(Written(), Lines{"58 C8"});
  EXPECT_FALSE(station_.CommandsPending());
}

// An answer that stops halfway: lost 250 ms after its last byte, the late
// rest is not taken for the no-op's answer, and the question goes again.
TEST_F(P50xStationTest, AnAnswerThatStopsHalfwayIsLostAndAskedAgain) {
  StartMixed();
  station_.QueryLoco(3);
  EXPECT_EQ(Written(), Lines{"58 84 03 00"});
  Advance(milliseconds(100));
  Answer({0x00, 0x4D});
  Advance(milliseconds(249));
  EXPECT_EQ(Written(), Lines{});
  // The rest never comes.
  Advance(milliseconds(1));
  EXPECT_EQ(Written(), Lines{"58 C4"});
  EXPECT_EQ(Told().size(), 1u);
  Answer({0x00});
  EXPECT_EQ(Told(), Lines{"notice: The command station answers again."});
  EXPECT_EQ(Written(), Lines{"58 84 03 00"});
  Answer({0x0A});
  EXPECT_EQ(Told(), Lines{"loco 3: speed 0 forward"});
}

// A command the box answers while nothing was asked (noise, a late answer)
// is dropped, not taken for the next command's answer.
TEST_F(P50xStationTest, BytesNobodyAskedForAreDropped) {
  StartMixed();
  Answer({0x0D});
  station_.SendLoco(3, Drive(50, true), kSpeedField);
  Written();
  Answer({0x00});
  EXPECT_EQ(Told(), Lines{});
}

// Each readable event reads until a read comes back short of the station's
// 256-byte buffer: what the driver holds is taken whole, and a read that
// could only find nothing is not made.
TEST_F(P50xStationTest, AReadableEventReadsUntilAReadComesBackShort) {
  const struct {
    std::size_t bytes;
    int reads;
  } cases[] = {{1, 1}, {255, 1}, {256, 2}, {300, 2}, {512, 3}, {600, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.bytes);
    platform_.devices.clear();
    StartMixed();
    platform_.reads = 0;
    Answer(std::vector<uint8_t>(c.bytes, 0x0D));
    EXPECT_EQ(platform_.reads, c.reads);
    EXPECT_TRUE(platform_.devices["COM1"].received.empty());
    link_.Close();
  }
}

// ---- Start-up ----

TEST_F(P50xStationTest, StartFindsABoxThatTakesP50AndP50X) {
  Open();
  station_.Start(true, [this](const P50xStation::StartResult& r) { results_.push_back(r); });
  EXPECT_EQ(Written(), Lines{"58 C4"});
  Answer({0x00});
  EXPECT_EQ(Written(), Lines{"58 A2"});
  Answer({0x00});
  EXPECT_EQ(Told(), Lines{"power off"});
  EXPECT_EQ(Written(), Lines{"58 A7"});
  EXPECT_TRUE(results_.empty());
  Answer({0x00});
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_TRUE(results_[0].ok);
  EXPECT_EQ(Told(), Lines{"power on"});
  EXPECT_TRUE(station_.LeadIn());
  EXPECT_EQ(station_.GetPhase(), P50xStation::Phase::Running);
}

// A box left in P50X-only mode ignores the lead-in's no-op, answers the bare
// one with a single 0x00, and is spoken to without lead-in from then on.
TEST_F(P50xStationTest, StartFindsABoxInP50XOnlyModeAndDropsTheLeadIn) {
  Open();
  station_.Start(false, [this](const P50xStation::StartResult& r) { results_.push_back(r); });
  station_.SendLoco(3, Drive(50, true), kSpeedField);  // waits for the start
  EXPECT_EQ(Written(), Lines{"58 C4"});
  Advance(milliseconds(250));
  EXPECT_EQ(Written(), Lines{"C4"});
  Answer({0x00});
  // One byte could be the first of a P50 box's two: it waits a moment.
  EXPECT_EQ(Written(), Lines{});
  Advance(P50xStation::kProbeSettle);
  EXPECT_EQ(Written(), Lines{"A2"});
  Answer({0x08});
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_TRUE(results_[0].ok);
  EXPECT_FALSE(station_.LeadIn());
  EXPECT_EQ(Told(), Lines{"power on"});
  EXPECT_EQ(Written(), Lines{"80 03 00 33 E0"});
  Answer({0x00});
  station_.QueryLoco(3);
  EXPECT_EQ(Written(), Lines{"84 03 00"});
  // The poll too.
  Answer({0x0A});
  Advance(milliseconds(100));
  EXPECT_EQ(Written(), Lines{"C8"});
  EXPECT_TRUE(Told().size() == 1u);
}

// A box that takes P50 answers the bare no-op with two bytes, which no
// P50X-only box does: that is known at the second byte, without waiting
// for a third, also when the two come apart.
TEST_F(P50xStationTest, TwoBytesForTheBareProbeFailTheStartAtOnce) {
  const std::vector<std::vector<uint8_t>> answers[] = {{{0x00, 0x00}}, {{0x12}, {0x34}}};
  for (const auto& pieces : answers) {
    SCOPED_TRACE(Hex(pieces.back()));
    results_.clear();
    Open();
    station_.Start(false, [this](const P50xStation::StartResult& r) { results_.push_back(r); });
    Advance(P50xStation::kAnswerTimeout);
    EXPECT_EQ(Written(), (Lines{"58 C4", "C4"}));
    for (const std::vector<uint8_t>& piece : pieces) {
      EXPECT_TRUE(results_.empty());
      platform_.devices["COM1"].received.assign(piece.begin(), piece.end());
      station_.OnReadable();
    }
    // The clock has not moved since the second byte.
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_FALSE(results_[0].ok);
    EXPECT_NE(results_[0].message.find("answers P50 but not P50X"), std::string::npos) << results_[0].message;
    EXPECT_FALSE(link_.IsOpen());
    EXPECT_EQ(station_.GetPhase(), P50xStation::Phase::Failed);
    EXPECT_EQ(station_.NextDeadline(), std::nullopt);
  }
}

struct FailedStartCase {
  const char* name;
  std::vector<uint8_t> bareAnswer;
  std::vector<const char*> mentions;
};

// Neither no-op answered, or the bare one answered as P50 does (two bytes):
// the start fails with the likely causes and the port is closed.
TEST_F(P50xStationTest, StartFailsWithTheLikelyCausesAndClosesThePort) {
  const FailedStartCase cases[] = {
      {"no answer at all", {}, {"does not answer at 2400 baud", "baud rate", "receive wire", "P50X is switched on"}},
      {"a box that takes only P50", {0x00, 0x00}, {"answers P50 but not P50X", "choose P50"}},
      {"a P50 box's sensor bytes", {0x12, 0x34}, {"answers P50 but not P50X"}},
  };
  for (const FailedStartCase& c : cases) {
    SCOPED_TRACE(c.name);
    results_.clear();
    Open();
    station_.Start(true, [this](const P50xStation::StartResult& r) { results_.push_back(r); });
    EXPECT_EQ(Written(), Lines{"58 C4"});
    Advance(milliseconds(250));
    EXPECT_EQ(Written(), Lines{"C4"});
    platform_.devices["COM1"].received.assign(c.bareAnswer.begin(), c.bareAnswer.end());
    station_.OnReadable();
    Advance(milliseconds(250));
    ASSERT_EQ(results_.size(), 1u);
    EXPECT_FALSE(results_[0].ok);
    for (const char* mention : c.mentions) EXPECT_NE(results_[0].message.find(mention), std::string::npos) << mention;
    EXPECT_FALSE(link_.IsOpen());
    EXPECT_EQ(station_.GetPhase(), P50xStation::Phase::Failed);
    EXPECT_EQ(station_.NextDeadline(), std::nullopt);
    EXPECT_EQ(Written(), Lines{});
    EXPECT_EQ(Told(), Lines{});
  }
}

// ---- Turnouts ----

// What the box says about turnouts, one line each.
class RecordingTurnouts final : public P50xTurnoutListener {
 public:
  Lines told;
  void TurnoutAnswered(uint8_t answer) override { told.push_back("answered " + std::to_string(answer)); }
  void TurnoutReported(int address, bool thrown) override {
    told.push_back("turnout " + std::to_string(address) + (thrown ? " thrown" : " closed"));
  }
};

// P50X turnouts are 1 to 2047: the highest is read, and none beyond it,
// whose top bits the command could not even hold (2048 would read turnout
// 0, 4095 turnout 2047).
TEST_F(P50xStationTest, TurnoutsAreRead1To2047Only) {
  StartMixed();
  RecordingTurnouts turnouts;
  station_.SetTurnoutListener(&turnouts);
  const int addresses[] = {2048, 2047, 0, 4095, 1, -1};
  station_.ReadTurnouts(addresses);
  EXPECT_EQ(Written(), Lines{"58 94 FF 07"});
  Answer({0x00, 0x01});
  EXPECT_EQ(Written(), Lines{"58 94 01 00"});
  Answer({0x00, 0x05});
  EXPECT_EQ(Written(), Lines{});
  Advance(P50xStation::kPollInterval);
  EXPECT_EQ(Written(), Lines{"58 C8"});
  Answer({0x00});
  EXPECT_EQ(Written(), Lines{});
  EXPECT_EQ(turnouts.told, (Lines{"turnout 2047 thrown", "turnout 1 closed"}));
  station_.SetTurnoutListener(nullptr);
}

// ---- Old firmware ----

TEST_F(P50xStationTest, FirmwareWithoutF17ToF28StopsSendingThem) {
  StartMixed();
  EXPECT_EQ(station_.Capabilities().maxFunction, 28);
  station_.SendLoco(3, Drive(0, true, {5, 20}), FField(20));
  EXPECT_EQ(Written(), Lines{"58 8A 03 00 08 00"});
  Answer({0x01});
  // F20 never reached the decoder: the locomotive is reported with it off,
  // so that every view shows it off again; F5 stays.
  EXPECT_EQ(Told(), (Lines{"notice: The command station's firmware has no F17 to F28: they stay off.",
                           "loco 3: speed 0 forward F5"}));
  EXPECT_EQ(station_.Capabilities().maxFunction, 16);
  station_.SendLoco(3, Drive(0, true, {20, 21}), FField(21));
  EXPECT_EQ(Written(), Lines{});
  station_.SendLoco(3, Drive(0, true, {5, 9, 20, 21}), FField(9));
  EXPECT_EQ(Written(), Lines{"58 89 03 00 01"});
  Answer({0x00});
  // Asking a locomotive's state skips 0x8E.
  station_.QueryLoco(3);
  EXPECT_EQ(Written(), Lines{"58 84 03 00"});
  Answer({0x00, 0x00, 0x20, 0x00});
  EXPECT_EQ(Written(), Lines{"58 8C 03 00"});
  Answer({0x00, 0x00});
  EXPECT_EQ(Written(), Lines{"58 8D 03 00"});
  Answer({0x00, 0x01});
  EXPECT_EQ(Written(), Lines{});
  EXPECT_EQ(Told(), Lines{"loco 3: speed 0 forward F9"});
}

// The same firmware found by the question for F17-F28.
TEST_F(P50xStationTest, FirmwareWithoutF17ToF28FoundByAQuery) {
  StartMixed();
  station_.QueryLoco(7);
  Answer({0x00, 0x15, 0x20, 0x15});
  Answer({0x00, 0x00});
  Answer({0x00, 0x00});
  EXPECT_EQ(Written(), (Lines{"58 84 07 00", "58 8C 07 00", "58 8D 07 00", "58 8E 07 00"}));
  Answer({0x02});
  EXPECT_EQ(Told(), (Lines{"notice: The command station's firmware has no F17 to F28: they stay off.",
                           "loco 7: speed 20 forward"}));
  EXPECT_EQ(station_.Capabilities().maxFunction, 16);
}

// ---- Asking what changed ----

TEST_F(P50xStationTest, TheBoxIsAskedWhatChangedEvery100MsWhileNothingElseWaits) {
  StartMixed();
  const milliseconds started = now_;
  EXPECT_EQ(station_.NextDeadline(), started + milliseconds(100));
  Advance(milliseconds(99));
  EXPECT_EQ(Written(), Lines{});
  Advance(milliseconds(1));
  EXPECT_EQ(Written(), Lines{"58 C8"});
  Answer({0x00});
  EXPECT_EQ(station_.NextDeadline(), started + milliseconds(200));
  Advance(milliseconds(50));
  EXPECT_EQ(Written(), Lines{});
  // A command on the line holds the poll back until it is answered.
  Advance(milliseconds(40));
  station_.SendLoco(3, Drive(5, true), kSpeedField);
  EXPECT_EQ(Written(), Lines{"58 80 03 00 06 E0"});
  Advance(milliseconds(30));
  EXPECT_EQ(Written(), Lines{});
  // Answered: the poll, overdue, keeps out of the way of a next command a
  // little longer.
  Answer({0x00});
  EXPECT_EQ(Written(), Lines{});
  EXPECT_EQ(station_.NextDeadline(), now_ + P50xStation::kPollQuiet);
  Advance(P50xStation::kPollQuiet);
  EXPECT_EQ(Written(), Lines{"58 C8"});
  Answer({0x00});
  EXPECT_EQ(station_.NextDeadline(), now_ + milliseconds(100));
}

// A slider dragged on a phone: a speed every 40 ms, each answered after
// 32 ms. The poll stays out of the 8 ms gaps, which would hold back the
// next speed, but still asks at least every 300 ms; after the drag it asks
// once the line has been quiet for 50 ms.
TEST_F(P50xStationTest, ADragKeepsThePollOutOfItsGapsButNotForLong) {
  StartMixed();
  std::vector<int> polledAt;  // ms since the drag's start
  const milliseconds started = now_;
  for (int i = 0; i < 25; ++i) {
    station_.SendLoco(3, Drive(10 + i, true), kSpeedField);
    Advance(milliseconds(32));
    Answer({0x00});
    for (const std::string& line : Written()) {
      if (line == "58 C8") {
        polledAt.push_back(int((now_ - started).count()));
        Answer({0x00});
      }
    }
    Advance(milliseconds(8));
    for (const std::string& line : Written()) {
      if (line == "58 C8") {
        polledAt.push_back(int((now_ - started).count()));
        Answer({0x00});
      }
    }
  }
  // The start's own poll was due at 100 ms, the next no later than 300 ms
  // after it, and so on: never two within 300 ms during the drag.
  ASSERT_FALSE(polledAt.empty()) << "the box was not asked during a second of driving";
  for (std::size_t i = 1; i < polledAt.size(); ++i)
    EXPECT_GE(polledAt[i] - polledAt[i - 1], 300) << "polls at " << polledAt[i - 1] << " and " << polledAt[i];
  EXPECT_LE(polledAt.front(), 332);
  // The drag is over: one quiet stretch, then the poll.
  Advance(milliseconds(41));
  EXPECT_EQ(Written(), Lines{});
  Advance(milliseconds(1));
  EXPECT_EQ(Written(), Lines{"58 C8"});
}

TEST_F(P50xStationTest, ChangesOnTheBoxAreReportedWithWhatTheRecordLacksKeptFromBefore) {
  StartMixed();
  station_.SendLoco(3, Drive(0, true, {12}), FField(12));
  Answer({0x00});
  Written();
  Advance(milliseconds(100));
  EXPECT_EQ(Written(), Lines{"58 C8"});
  Answer({0x01});
  EXPECT_EQ(Written(), Lines{"58 C9"});
  Answer({0x33, 0x05, 0x03, 0xC0, 0x33,  // 3: wire 51, F1 F3, forward, light
          0x01, 0x00, 0xD2, 0x04, 0x00,  // 1234: emergency stop, reverse
          0x80});
  EXPECT_EQ(Told(), (Lines{"loco 3: speed 50 forward F0 F1 F3 F12", "loco 1234: speed 0 reverse"}));
  EXPECT_EQ(Written(), Lines{});
  // A later command for 3 carries what the box reported.
  station_.SendLoco(3, Drive(50, true, {0, 1, 3, 12, 5}), FField(5));
  EXPECT_EQ(Written(), Lines{"58 88 03 00 15"});
}

// The box's change record carries F1-F8 only. For a locomotive a view
// holds, the box is asked for F9-F28 next (0x8D, 0x8E) and the locomotive
// reported again with them, its speed as the newest record has it; one not
// held is left as it was.
TEST_F(P50xStationTest, ChangesOnTheBoxToAHeldLocomotiveAreCompletedWithF9ToF28) {
  StartMixed();
  listener_.held = {3};
  station_.SendLoco(3, Drive(0, true, {12}), FField(12));
  Answer({0x00});
  Written();
  Advance(milliseconds(100));
  Answer({0x01});
  EXPECT_EQ(Written(), (Lines{"58 C8", "58 C9"}));
  Answer({0x33, 0x05, 0x03, 0xC0, 0x33,  // 3: wire 51, F1 F3, forward, light
          0x01, 0x00, 0xD2, 0x04, 0x00,  // 1234: emergency stop, reverse
          0x80});
  EXPECT_EQ(Told(), (Lines{"loco 3: speed 50 forward F0 F1 F3 F12", "loco 1234: speed 0 reverse"}));
  EXPECT_EQ(Written(), Lines{"58 8D 03 00"});
  // The knob turns meanwhile: a command for 3 waits behind the question.
  station_.SendLoco(3, Drive(60, true, {0, 1, 3, 12}), kSpeedField);
  Answer({0x00, 0x01});  // F9 on, F12 off
  EXPECT_EQ(Written(), Lines{"58 8E 03 00"});
  Answer({0x00, 0x08, 0x04});  // F20 and F27
  EXPECT_EQ(Told(), Lines{"loco 3: speed 60 forward F0 F1 F3 F9 F20 F27"});
  EXPECT_EQ(Written(), Lines{"58 80 03 00 3D F5"});
  Answer({0x00});
  Advance(milliseconds(100));
  EXPECT_EQ(Written(), Lines{"58 C8"});
}

// A long change list takes longer than the answer time at 2400 baud: it is
// lost only when its bytes stop coming for 250 ms.
TEST_F(P50xStationTest, ALongChangeListIsNotLostWhileItsBytesKeepComing) {
  StartMixed();
  Advance(milliseconds(100));
  Answer({0x01});
  EXPECT_EQ(Written(), (Lines{"58 C8", "58 C9"}));
  for (int address = 1; address <= 6; ++address) {
    Advance(milliseconds(200));
    Answer({0x00, 0x00, uint8_t(address), 0x80, 0x00});
  }
  Advance(milliseconds(200));
  Answer({0x80});
  EXPECT_EQ(Told().size(), 6u);
  Advance(milliseconds(249));
  EXPECT_EQ(Told(), Lines{});
}

struct PowerEventCase {
  const char* name;
  std::vector<uint8_t> events;
  std::vector<const char*> followUps;
  uint8_t status;
  Lines told;
};

TEST_F(P50xStationTest, PowerChangedOnTheBoxIsReadFromItsStatus) {
  const PowerEventCase cases[] = {
      {"power went off", {0x08}, {"58 A2"}, 0x00, {"power off"}},
      {"status changed: Go on the box", {0x80, 0x40}, {"58 A2"}, 0x08, {"power on"}},
      {"three flag bytes", {0x80, 0xC0, 0x00}, {"58 A2"}, 0x08, {"power on"}},
      {"nothing to do with power", {0x80, 0x20}, {}, 0x00, {}},
  };
  for (const PowerEventCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform_.devices.clear();
    StartMixed();
    Advance(milliseconds(100));
    EXPECT_EQ(Written(), Lines{"58 C8"});
    platform_.devices["COM1"].received.assign(c.events.begin(), c.events.end());
    station_.OnReadable();
    for (const char* sent : c.followUps) {
      EXPECT_EQ(Written(), Lines{sent});
      Answer({c.status});
    }
    EXPECT_EQ(Written(), Lines{});
    EXPECT_EQ(Told(), c.told);
    link_.Close();
  }
}

TEST_F(P50xStationTest, LocomotivesAndPowerInOnePoll) {
  StartMixed();
  Advance(milliseconds(100));
  Written();
  Answer({0x89, 0x40});
  EXPECT_EQ(Written(), Lines{"58 C9"});
  Answer({0x00, 0x00, 0x05, 0x80, 0x00, 0x80});
  EXPECT_EQ(Written(), Lines{"58 A2"});
  Answer({0x00});
  EXPECT_EQ(Told(), (Lines{"loco 5: speed 0 forward", "power off"}));
}

}  // namespace
}  // namespace ferrox
