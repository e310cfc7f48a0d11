// The phone server's core, driven as a transport drives it: connections
// that record what the core writes, a line that records every command for
// the command station, and a clock that moves only when a test moves it.

#include "throttle/throttle_server.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/p50/loco_command.h"
#include "station/p50/p50_command_station.h"
#include "tests/throttle/fake_phone.h"
#include "tests/throttle/recording_line.h"

namespace ferrox {
namespace {

using Bytes = RecordingLine::Bytes;
using Lines = std::vector<std::string>;
using ::testing::Contains;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using ::testing::Not;

struct ServerTest : ::testing::Test {
  ServerTest()
      : server(railway, {[this] { return now; }, [this](const std::string& l) { log.push_back(l); }}) {}

  // Connects a client and reads its greeting.
  ThrottleServer::ClientId Join(FakePhone& c) {
    const ThrottleServer::ClientId id = server.Connect(c, "127.0.0.1");
    c.Take();
    return id;
  }
  // Sends lines, each ended by LF.
  void Say(ThrottleServer::ClientId id, std::initializer_list<std::string> lines) {
    for (const std::string& l : lines) server.Receive(id, l + "\n");
  }
  // A client holding S3 on throttle T, with its replies and the line read.
  ThrottleServer::ClientId HoldS3(FakePhone& c) {
    const ThrottleServer::ClientId id = Join(c);
    Say(id, {"MT+S3<;>S3"});
    c.Take();
    line.Take();
    return id;
  }
  void Wait(int seconds) { now += std::chrono::seconds(seconds); }

  RecordingLine line;
  P50CommandStation p50{line.link};
  Railway railway{p50};
  ThrottleClock::time_point now{};
  Lines log;
  ThrottleServer server;
};

TEST_F(ServerTest, GreetsWithVersionEmptyRosterUnknownPowerTitlesAndHeartbeat) {
  const std::string turnoutTitles =
      R"(PTT]\[Turnouts}|{Turnout]\[Closed}|{2]\[Thrown}|{4]\[Unknown}|{1]\[Inconsistent}|{8)";
  const std::string routeTitles = R"(PRT]\[Routes}|{Route]\[Active}|{2]\[Inactive}|{4)";
  FakePhone c;
  EXPECT_NE(server.Connect(c, "127.0.0.1"), 0u);
  EXPECT_THAT(c.Take(), ElementsAre("VN2.0", "RL0", "PPA2", turnoutTitles, routeTitles, "*10"));
  railway.SetPower(true);
  FakePhone later;
  server.Connect(later, "127.0.0.1");
  EXPECT_THAT(later.Take(), ElementsAre("VN2.0", "RL0", "PPA1", turnoutTitles, routeTitles, "*10"));
}

TEST_F(ServerTest, AcquireConfirmsThenReportsTheWholeState) {
  railway.SetLight(3, true, nullptr);
  railway.SetF(3, 2, true, nullptr);
  railway.SetSpeed(3, 4, nullptr);
  railway.SetDirection(3, false, nullptr);  // stops it
  railway.SetSpeed(3, 4, nullptr);
  FakePhone c;
  const auto id = Join(c);
  line.Take();
  Say(id, {"MT+L3<;>L3"});
  Lines expected = {"MT+L3<;>"};
  for (int n = 0; n <= 28; ++n)
    expected.push_back("MTAL3<;>F" + std::string(n == 0 || n == 2 ? "1" : "0") + std::to_string(n));
  expected.insert(expected.end(), {"MTAL3<;>V36", "MTAL3<;>R0", "MTAL3<;>s8"});
  EXPECT_EQ(c.Take(), expected);
  EXPECT_THAT(line.Take(), IsEmpty());  // acquiring sends nothing
}

// One action on a freshly acquired S3 (speed 0, forward, all off): the
// command station's bytes and the lines the acting phone gets back.
struct ActionCase {
  const char* action;
  std::vector<Bytes> bytes;
  Lines replies;
};

TEST_F(ServerTest, ActionsSendThePanelsBytesAndReplyWithTheState) {
  const ActionCase cases[] = {
      {"V0", {{0x00, 3}}, {}},
      {"V1", {{0x01, 3}}, {}},  // any speed above 0 moves it
      {"V9", {{0x01, 3}}, {}},
      {"V10", {{0x02, 3}}, {}},
      {"V118", {{0x0E, 3}}, {}},
      {"V126", {{0x0E, 3}}, {}},
      {"V127", {}, {}},
      {"V-1", {}, {}},
      {"V4x", {}, {}},
      {"V", {}, {}},
      {"X", {{0x00, 3}}, {"MTAS3<;>V0"}},
      {"I", {{0x00, 3}}, {"MTAS3<;>V0"}},
      {"R1", {}, {}},  // already forward
      {"R0", {{0x0F, 3}}, {"MTAS3<;>R0", "MTAS3<;>V0"}},
      {"R2", {}, {}},
      {"F10", {{0x10, 3}}, {"MTAS3<;>F10"}},  // the light: the speed command's bit 4
      {"F00", {}, {}},                        // a release does nothing
      {"F11", {{0x41, 3}}, {"MTAS3<;>F11"}},
      {"F14", {{0x48, 3}}, {"MTAS3<;>F14"}},
      {"F15", {}, {"MTAS3<;>F05"}},  // F5 and up: nothing on the line, shown off
      {"F128", {}, {"MTAS3<;>F028"}},
      {"F129", {}, {}},
      {"f13", {{0x44, 3}}, {"MTAS3<;>F13"}},
      {"f03", {{0x40, 3}}, {"MTAS3<;>F03"}},
      {"f010", {}, {"MTAS3<;>F010"}},
      {"f110", {}, {"MTAS3<;>F010"}},
      {"f10", {{0x10, 3}}, {"MTAS3<;>F10"}},
      {"qV", {}, {"MTAS3<;>V0"}},
      {"qR", {}, {"MTAS3<;>R1"}},
      {"s1", {}, {"MTAS3<;>s8"}},
      {"Z9", {}, {}},
      {"", {}, {}},
  };
  for (const ActionCase& c : cases) {
    SCOPED_TRACE(c.action);
    RecordingLine fresh;
    P50CommandStation freshP50(fresh.link);
    Railway freshRailway(freshP50);
    ThrottleServer s(freshRailway, {[this] { return now; }, {}});
    FakePhone phone;
    const auto id = s.Connect(phone, "127.0.0.1");
    s.Receive(id, "MT+S3<;>S3\n");
    phone.Take();
    s.Receive(id, std::string("MTAS3<;>") + c.action + "\n");
    EXPECT_EQ(fresh.Take(), c.bytes);
    EXPECT_EQ(phone.Take(), c.replies);
    EXPECT_EQ(phone.closed, 0);
  }
}

TEST_F(ServerTest, PhoneBytesAreThePanelsForTheSameState) {
  FakePhone c;
  const auto id = HoldS3(c);
  Say(id, {"MTAS3<;>F10", "MTAS3<;>V45", "MTAS3<;>F12", "MTAS3<;>R0"});
  LocoState panel(3);
  panel.SetFunction(true);
  panel.SetSpeedStep(5);
  const LocoCommand speed = MakeLocoCommand(LocoCommandKind::Speed, panel);
  panel.SetF(2, true);
  const LocoCommand functions = MakeLocoCommand(LocoCommandKind::Functions, panel);
  const LocoCommand reverse = MakeLocoCommand(LocoCommandKind::Direction, panel);
  const auto bytes = [](const LocoCommand& c) { return Bytes(c.Bytes().begin(), c.Bytes().end()); };
  EXPECT_THAT(line.Take(),
              ElementsAre(Bytes{0x10, 3}, bytes(speed), bytes(functions), bytes(reverse)));
}

TEST_F(ServerTest, RepliesCarryTheKeyAsWrittenAndStarActsOnEachLoco) {
  FakePhone c;
  const auto id = Join(c);
  Say(id, {"MT+S3<;>S3", "MT+L5<;>L5", "MS+S7<;>S7"});
  c.Take();
  Say(id, {"MTA*<;>X"});
  EXPECT_THAT(line.Take(), ElementsAre(Bytes{0, 3}, Bytes{0, 5}));  // throttle S's 7 untouched
  EXPECT_THAT(c.Take(), ElementsAre("MTAS3<;>V0", "MTAL5<;>V0"));
  Say(id, {"MTAL5<;>F11", "MTA*<;>qR"});
  EXPECT_THAT(line.Take(), ElementsAre(Bytes{0x41, 5}));
  EXPECT_THAT(c.Take(), ElementsAre("MTAL5<;>F11", "MTAS3<;>R1", "MTAL5<;>R1"));
}

TEST_F(ServerTest, ActionsForKeysOrThrottlesNotHeldAreIgnored) {
  FakePhone c;
  const auto id = HoldS3(c);
  Say(id, {"MTAS4<;>V50", "MTAL3<;>V50", "MUAS3<;>V50", "MU*<;>V50", "MUA*<;>X"});
  EXPECT_THAT(line.Take(), IsEmpty());
  EXPECT_THAT(c.Take(), IsEmpty());
}

TEST_F(ServerTest, AddressesOutsideThePanelsRangeAreRefusedWithAMessage) {
  for (const char* key : {"S0", "S100", "L1234"}) {
    SCOPED_TRACE(key);
    FakePhone c;
    const auto id = Join(c);
    Say(id, {std::string("MT+") + key + "<;>" + key});
    const Lines replies = c.Take();
    ASSERT_EQ(replies.size(), 1u);
    EXPECT_EQ(replies[0].rfind("HM", 0), 0u);
    Say(id, {std::string("MTA") + key + "<;>V50", "MTA*<;>V50"});
    EXPECT_THAT(line.Take(), IsEmpty());
    EXPECT_EQ(c.closed, 0);
  }
}

TEST_F(ServerTest, MalformedLinesChangeNothingAndKeepTheClient) {
  FakePhone c;
  const auto id = HoldS3(c);
  Say(id, {"M", "MT", "MTAS3", "MTAS3V50", "MTAS3x<;>V50", "MTAS<;>V50", "MTA S3<;>V50",
           "MT?S3<;>V50", "MT+<;>", "MT+*<;>*", "M <;>", "PPA", "PPA7", "**", "Qx", "HU", "N",
           "\xff\xfe", "MTAS3<;>V\x01" "50", "ÿ", "M\xc3+S3<;>S3"});
  EXPECT_THAT(line.Take(), IsEmpty());
  for (const std::string& reply : c.Take()) EXPECT_EQ(reply, "*10");  // the bare N
  EXPECT_EQ(c.closed, 0);
  Say(id, {"MTAS3<;>V18"});
  EXPECT_THAT(line.Take(), ElementsAre(Bytes{2, 3}));
}

TEST_F(ServerTest, OtherThrottlesOnTheLocoSeeEveryChangeButNoPhoneHearsItsOwnSpeed) {
  FakePhone a, b, elsewhere;
  const auto ida = HoldS3(a);
  const auto idb = Join(b);
  Say(idb, {"MT+L3<;>L3"});
  b.Take();
  const auto idc = Join(elsewhere);
  Say(idc, {"MT+S4<;>S4"});
  elsewhere.Take();

  Say(ida, {"MTAS3<;>V45"});
  EXPECT_THAT(a.Take(), IsEmpty());
  EXPECT_THAT(b.Take(), ElementsAre("MTAL3<;>V45"));
  Say(idb, {"MTAL3<;>F10", "MTAL3<;>R0"});
  EXPECT_THAT(a.Take(), ElementsAre("MTAS3<;>F10", "MTAS3<;>R0", "MTAS3<;>V0"));
  EXPECT_THAT(b.Take(), ElementsAre("MTAL3<;>F10", "MTAL3<;>R0", "MTAL3<;>V0"));
  EXPECT_THAT(elsewhere.Take(), IsEmpty());
}

TEST_F(ServerTest, ThePanelsCommandsReachThePhones) {
  FakePhone c;
  HoldS3(c);
  LocoState panel(3);
  panel.SetSpeedStep(7);
  railway.Record(LocoCommandKind::Speed, panel, &panel);
  panel.SetF(4, true);
  railway.Record(LocoCommandKind::Functions, panel, &panel);
  panel.SetFunction(true);
  railway.Record(LocoCommandKind::Direction, panel, &panel);
  railway.Record(LocoCommandKind::Stop, panel, &panel);
  EXPECT_THAT(c.Take(), ElementsAre("MTAS3<;>V63", "MTAS3<;>F14", "MTAS3<;>R0", "MTAS3<;>V0",
                                    "MTAS3<;>F10", "PPA0"));
  EXPECT_THAT(line.Take(), IsEmpty());  // recorded, not sent again
}

TEST_F(ServerTest, PowerCommandsSendGoAndStopAndEveryClientHearsThem) {
  FakePhone a, b;
  const auto ida = Join(a);
  Join(b);
  Say(ida, {"PPA1"});
  EXPECT_THAT(line.Take(), ElementsAre(Bytes{kP50Go}));
  Say(ida, {"PPA0"});
  EXPECT_THAT(line.Take(), ElementsAre(Bytes{kP50Stop}));
  EXPECT_THAT(a.Take(), ElementsAre("PPA1", "PPA0"));
  EXPECT_THAT(b.Take(), ElementsAre("PPA1", "PPA0"));
}

TEST_F(ServerTest, ReleaseConfirmsAndLeavesTheLocoRunning) {
  FakePhone c;
  const auto id = Join(c);
  Say(id, {"MT+S3<;>S3", "MT+S5<;>S5", "MTA*<;>V90"});
  c.Take();
  line.Take();
  Say(id, {"MT-S3<;>r"});
  EXPECT_THAT(c.Take(), ElementsAre("MT-S3<;>"));
  Say(id, {"MTAS3<;>V0", "MT-*<;>r"});
  EXPECT_THAT(c.Take(), ElementsAre("MT-S5<;>"));
  Say(id, {"MTA*<;>X", "Q"});
  EXPECT_THAT(line.Take(), IsEmpty());
  EXPECT_EQ(railway.Loco(3).state.SpeedStep(), 10);
}

TEST_F(ServerTest, QuitOrABrokenConnectionStopsAndReleasesTheLocos) {
  for (const bool quits : {true, false}) {
    SCOPED_TRACE(quits ? "Q" : "dropped");
    FakePhone phone, watcher;
    const auto id = HoldS3(phone);
    Say(id, {"MT+S9<;>S9", "MTAS3<;>V90", "MTAS9<;>V20"});
    const auto idw = Join(watcher);
    Say(idw, {"MT+S3<;>S3"});
    watcher.Take();
    line.Take();
    if (quits) Say(id, {"Q"});
    else server.Disconnected(id);
    EXPECT_THAT(line.Take(), ElementsAre(Bytes{0, 3}, Bytes{0, 9}));
    EXPECT_THAT(watcher.Take(), ElementsAre("MTAS3<;>V0"));
    EXPECT_THAT(phone.Take(), Not(Contains("MTAS3<;>V0")));
    EXPECT_EQ(phone.closed, quits ? 1 : 0);
    // Forgotten: nothing it says counts any more.
    server.Receive(id, "MTAS3<;>V90\n");
    server.Disconnected(id);
    EXPECT_THAT(line.Take(), IsEmpty());
    EXPECT_EQ(server.ClientCount(), 1u);
    server.Disconnected(idw);
    line.Take();
  }
}

TEST_F(ServerTest, AMissingHeartbeatStopsTheLocosOnceAndKeepsTheClient) {
  FakePhone phone, watcher;
  const auto id = HoldS3(phone);
  const auto idw = Join(watcher);
  Say(idw, {"MT+S3<;>S3"});
  watcher.Take();
  Say(id, {"*+", "MTAS3<;>V60"});
  line.Take();
  Wait(9);
  Say(id, {"NPixel"});  // a heartbeat as some phones send it: the name again
  EXPECT_THAT(phone.Take(), ElementsAre("*10"));
  Wait(10);
  server.Tick();
  EXPECT_THAT(line.Take(), IsEmpty());  // 10 s since the last line: still in time
  Wait(1);
  server.Tick();
  EXPECT_THAT(line.Take(), ElementsAre(Bytes{0, 3}));
  EXPECT_THAT(phone.Take(), ElementsAre("MTAS3<;>V0"));
  EXPECT_THAT(watcher.Take(), ElementsAre("MTAS3<;>V63", "MTAS3<;>V0"));
  Wait(30);
  server.Tick();
  EXPECT_THAT(line.Take(), IsEmpty());  // once
  Say(id, {"*"});
  EXPECT_THAT(line.Take(), IsEmpty());  // a late line starts nothing
  EXPECT_EQ(phone.closed, 0);
  EXPECT_EQ(railway.Loco(3).state.SpeedStep(), 0);
}

TEST_F(ServerTest, WithoutHeartbeatMonitoringSilenceStopsNothing) {
  FakePhone phone;
  const auto id = HoldS3(phone);
  Say(id, {"*+", "*-", "MTAS3<;>V60"});
  line.Take();
  Wait(120);
  server.Tick();
  EXPECT_THAT(line.Take(), IsEmpty());
}

TEST_F(ServerTest, SplitsLinesAtAnyLineEndAcrossChunks) {
  FakePhone c;
  const auto id = HoldS3(c);
  server.Receive(id, "MTAS3<;>V1");
  EXPECT_THAT(line.Take(), IsEmpty());  // half a line waits
  server.Receive(id, "8\r\n\r\nMTAS3<;>F11\rMTAS3<;>F12\n\nMTAS3<;>");
  server.Receive(id, "V27\r");
  EXPECT_THAT(line.Take(),
              ElementsAre(Bytes{2, 3}, Bytes{0x41, 3}, Bytes{0x43, 3}, Bytes{3, 3}));
}

TEST_F(ServerTest, AnOverlongLineIsDroppedWholeAndTheNextOneWorks) {
  FakePhone c;
  const auto id = HoldS3(c);
  // A valid command at the end of each overlong line, wherever a cut
  // might fall: no part of such a line may act.
  for (std::size_t pad = ThrottleServer::kMaxLineLength - 16; pad < ThrottleServer::kMaxLineLength + 16;
       ++pad) {
    const std::string longLine = std::string(pad, 'x') + "MTAS3<;>V90\n";
    // In pieces, as a socket delivers it.
    for (std::size_t at = 0; at < longLine.size(); at += 300) server.Receive(id, longLine.substr(at, 300));
  }
  server.Receive(id, "MTAS3<;>V9\n");
  EXPECT_THAT(line.Take(), ElementsAre(Bytes{1, 3}));
  EXPECT_EQ(c.closed, 0);
}

TEST_F(ServerTest, AFloodingClientIsToldAndClosedAndItsLocosStop) {
  FakePhone flooder, other;
  const auto id = HoldS3(flooder);
  const auto ido = Join(other);
  Say(id, {"MTAS3<;>V60"});
  line.Take();
  std::string flood;
  for (int i = 0; i < 1000; ++i) flood += "MTAS3<;>qV\n";
  server.Receive(id, flood);
  EXPECT_EQ(flooder.closed, 1);
  EXPECT_EQ(flooder.Take().back().rfind("HM", 0), 0u);
  EXPECT_THAT(line.Take(), ElementsAre(Bytes{0, 3}));
  // A person's pace over a long time is never too fast.
  Say(ido, {"MT+S4<;>S4"});
  for (int i = 0; i < 2000; ++i) {
    now += std::chrono::milliseconds(100);
    server.Receive(ido, "MTAS4<;>qV\n");
  }
  EXPECT_EQ(other.closed, 0);
}

TEST_F(ServerTest, TheSeventeenthClientIsToldWhyAndClosedWithoutAGreeting) {
  std::vector<FakePhone> phones(ThrottleServer::kMaxClients + 1);
  for (std::size_t i = 0; i < ThrottleServer::kMaxClients; ++i)
    EXPECT_NE(server.Connect(phones[i], "127.0.0.1"), 0u);
  FakePhone& late = phones.back();
  EXPECT_EQ(server.Connect(late, "127.0.0.1"), 0u);
  const Lines lines = late.Take();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].rfind("HM", 0), 0u);
  EXPECT_EQ(late.closed, 1);
  server.Disconnected(1);
  EXPECT_NE(server.Connect(late, "127.0.0.1"), 0u);  // a place is free again
}

TEST_F(ServerTest, ShutdownStopsEveryPhonesLocosAndClosesThem) {
  FakePhone a, b;
  const auto ida = HoldS3(a);
  Say(ida, {"MTAS3<;>V30"});
  Join(b);
  line.Take();
  server.Shutdown();
  EXPECT_THAT(line.Take(), ElementsAre(Bytes{0, 3}));
  EXPECT_EQ(a.closed + b.closed, 2);
  EXPECT_EQ(server.ClientCount(), 0u);
}

TEST_F(ServerTest, LogsArrivalsAndDeparturesWithACleanName) {
  FakePhone c;
  const auto id = Join(c);
  Say(id, {"NMy Phone%s\xc3\xa9"});
  Say(id, {"Q"});
  EXPECT_THAT(log, ElementsAre("phone 1 connected from 127.0.0.1", "phone 1 (My Phone%s) left: quit"));
}

// A phone's speed (the railway's fine speed) as P50 carries it.
TEST(SpeedMapping, EdgesOfTheFourteenSteps) {
  const std::pair<int, int> speedToStep[] = {{0, 0}, {1, 1}, {9, 1}, {10, 2}, {18, 2}, {19, 3},
                                             {117, 13}, {118, 14}, {126, 14}, {200, 14}, {-5, 0}};
  for (auto [speed, step] : speedToStep) EXPECT_EQ(P50CommandStation::StepOf(speed), step) << speed;
  for (int step = 0; step <= 14; ++step)
    EXPECT_EQ(P50CommandStation::StepOf(P50CommandStation::FineOf(step)), step);
  EXPECT_EQ(P50CommandStation::FineOf(14), 126);
}

}  // namespace
}  // namespace ferrox
