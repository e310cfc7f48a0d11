// The phone server over a command set that reads the box: 126 steps,
// F0-F28, addresses to 9999. Acquires wait for the box's word; what the box
// reports reaches the phones and nothing goes back.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/p50/p50_command_station.h"
#include "station/railway/railway.h"
#include "tests/station/fake_command_station.h"
#include "tests/throttle/fake_phone.h"
#include "tests/throttle/recording_line.h"
#include "throttle/throttle_server.h"

namespace ferrox {
namespace {

using Lines = std::vector<std::string>;
using Sent = FakeCommandStation::Sent;
using ::testing::ElementsAre;
using ::testing::IsEmpty;
using std::chrono::milliseconds;

// The lines that answer an acquire of `key` on throttle T with this state.
Lines Answer(const std::string& key, const LocoDrive& drive, const std::string& steps = "s1") {
  const std::string prefix = "MTA" + key + "<;>";
  Lines lines = {"MT+" + key + "<;>"};
  for (int n = 0; n <= 28; ++n)
    lines.push_back(prefix + "F" + (drive.F(n) ? "1" : "0") + std::to_string(n));
  lines.push_back(prefix + "V" + std::to_string(drive.speed));
  lines.push_back(prefix + (drive.forward ? "R1" : "R0"));
  lines.push_back(prefix + steps);
  return lines;
}

struct BoxServerTest : ::testing::Test {
  ThrottleServer::ClientId Join(FakePhone& phone) {
    const ThrottleServer::ClientId id = server.Connect(phone, "127.0.0.1");
    phone.Take();
    return id;
  }
  void Say(ThrottleServer::ClientId id, const std::string& line) {
    server.Receive(id, line + "\n");
  }
  StationListener& Box() { return *station.listener; }
  // A phone holding L1234 on throttle T, answered by the box, line cleared.
  ThrottleServer::ClientId Hold1234(FakePhone& phone) {
    const auto id = Join(phone);
    Say(id, "MT+L1234<;>L1234");
    Box().LocoReported(1234, LocoDrive{});
    phone.Take();
    station.Clear();
    return id;
  }

  FakeCommandStation station;
  Railway railway{station};
  ThrottleClock::time_point now{};
  ThrottleServer server{railway, {[this] { return now; }, {}}};
};

TEST_F(BoxServerTest, AnAcquireWaitsForTheBoxAndIsAnsweredWithItsState) {
  FakePhone phone, other;
  const auto id = Join(phone);
  const auto idOther = Hold1234(other);
  Say(id, "MT+L1234<;>L1234");
  EXPECT_THAT(station.queries, ElementsAre(1234));
  EXPECT_THAT(phone.Take(), IsEmpty());
  // Changes before the box's word are not told to the waiting phone.
  Say(idOther, "MTAL1234<;>V20");
  EXPECT_THAT(phone.Take(), IsEmpty());
  const LocoDrive truth = Drive(50, false, {0, 12, 28});
  Box().LocoReported(1234, truth);
  EXPECT_EQ(phone.Take(), Answer("L1234", truth));
  now += milliseconds(1000);
  server.Tick();
  EXPECT_THAT(phone.Take(), IsEmpty());  // answered once
}

TEST_F(BoxServerTest, WithoutTheBoxsWordTheAcquireIsAnsweredAtTheTimeOutFromTheRailway) {
  railway.SetFineSpeed(3, 33, nullptr);
  station.Clear();
  FakePhone phone;
  const auto id = Join(phone);
  Say(id, "MT+S3<;>S3");
  now += ThrottleServer::kAcquireTimeout - milliseconds(1);
  server.Tick();
  EXPECT_THAT(phone.Take(), IsEmpty());
  now += milliseconds(1);
  server.Tick();
  EXPECT_EQ(phone.Take(), Answer("S3", Drive(33, true)));
  Box().LocoReported(3, Drive(33, true));  // late: nothing more
  EXPECT_THAT(phone.Take(), IsEmpty());
  EXPECT_EQ(server.TickInterval(), milliseconds(100));
}

TEST_F(BoxServerTest, FineSpeedAllFunctionsAndLongAddressesReachTheCommandSet) {
  FakePhone phone;
  const auto id = Hold1234(phone);
  Say(id, "MTAL1234<;>V77");
  Say(id, "MTAL1234<;>F112");  // a press switches F12 on
  Say(id, "MTAL1234<;>F012");  // its release does nothing
  Say(id, "MTAL1234<;>f128");
  Say(id, "MTAL1234<;>X");
  EXPECT_THAT(station.sent, ElementsAre(Sent{1234, Drive(77, true), kSpeedField},
                                        Sent{1234, Drive(77, true, {12}), FField(12)},
                                        Sent{1234, Drive(77, true, {12, 28}), FField(28)}));
  EXPECT_THAT(station.stops, ElementsAre(1234));  // X: this locomotive alone
  EXPECT_THAT(phone.Take(), ElementsAre("MTAL1234<;>F112", "MTAL1234<;>F128", "MTAL1234<;>V0"));
  Say(id, "MTAL1234<;>s8");
  Say(id, "MTAL1234<;>qV");
  EXPECT_THAT(phone.Take(), ElementsAre("MTAL1234<;>s1", "MTAL1234<;>V0"));
  Say(id, "MT+L9999<;>L9999");
  Say(id, "MT+S0<;>S0");
  EXPECT_THAT(station.queries, ElementsAre(9999));
  EXPECT_THAT(phone.Take(),
              ElementsAre("HMFerrox drives addresses 1 to 9999 only; S0 is not one of them."));
}

TEST_F(BoxServerTest, FunctionsAboveTheCommandSetsAreAnsweredOff) {
  station.capabilities.maxFunction = 16;  // old firmware
  FakePhone phone;
  const auto id = Hold1234(phone);
  Box().LocoReported(1234, Drive(0, true, {16, 17}));
  EXPECT_THAT(phone.Take(), ElementsAre("MTAL1234<;>F116"));  // F17: the box's, not shown
  Say(id, "MTAL1234<;>F117");
  EXPECT_THAT(phone.Take(), ElementsAre("MTAL1234<;>F017"));
  EXPECT_THAT(station.sent, IsEmpty());
}

TEST_F(BoxServerTest, TheBoxsChangesReachEveryPhoneHoldingTheLocoAndNothingIsSent) {
  FakePhone phone, elsewhere;
  Hold1234(phone);
  const auto idElsewhere = Join(elsewhere);
  Say(idElsewhere, "MT+S3<;>S3");
  Box().LocoReported(3, LocoDrive{});
  elsewhere.Take();
  station.Clear();
  Box().LocoReported(1234, Drive(50, true, {9}));
  Box().PowerReported(false);
  Box().PowerReported(false);
  EXPECT_THAT(phone.Take(), ElementsAre("MTAL1234<;>V50", "MTAL1234<;>F19", "PPA0"));
  EXPECT_THAT(elsewhere.Take(), ElementsAre("PPA0"));
  EXPECT_TRUE(station.Quiet());
}

TEST_F(BoxServerTest, RefusalsGoToThePhonesHoldingTheLocoAndNoticesToEveryPhone) {
  FakePhone phone, elsewhere;
  Hold1234(phone);
  Join(elsewhere);
  Box().LocoRefused(1234, "Another device holds locomotive 1234.\n");
  EXPECT_THAT(phone.Take(), ElementsAre("HMAnother device holds locomotive 1234."));
  EXPECT_THAT(elsewhere.Take(), IsEmpty());
  Box().StationNotice("The command station does not answer.");
  EXPECT_THAT(phone.Take(), ElementsAre("HMThe command station does not answer."));
  EXPECT_THAT(elsewhere.Take(), ElementsAre("HMThe command station does not answer."));
}

// A box that turns out to lack F17-F28 reports the F20 it never took as off
// after the command set has stopped offering it: the phone's button goes
// off too.
TEST_F(BoxServerTest, AFunctionTheCommandSetNoLongerOffersIsShownOffWhenTheBoxSaysSo) {
  FakePhone phone;
  const auto id = Hold1234(phone);
  Say(id, "MTAL1234<;>F120");
  EXPECT_THAT(phone.Take(), ElementsAre("MTAL1234<;>F120"));
  station.capabilities.maxFunction = 16;
  Box().LocoReported(1234, LocoDrive{});
  EXPECT_THAT(phone.Take(), ElementsAre("MTAL1234<;>F020"));
}

// The server holds a locomotive while a phone's throttle has it, also one
// waiting for the box's answer, and no longer once it is let go: what the
// railway tells the box it follows.
TEST_F(BoxServerTest, TheRailwayFollowsTheLocomotivesThePhonesHold) {
  FakePhone phone;
  const auto id = Join(phone);
  EXPECT_FALSE(Box().Follows(1234));
  Say(id, "MT+L1234<;>L1234");
  EXPECT_TRUE(Box().Follows(1234));
  Box().LocoReported(1234, LocoDrive{});
  EXPECT_TRUE(Box().Follows(1234));
  EXPECT_FALSE(Box().Follows(3));
  Say(id, "MT-L1234<;>r");
  EXPECT_FALSE(Box().Follows(1234));
}

TEST(P50ServerTest, TicksOnceASecondAndAnswersAcquiresAtOnce) {
  RecordingLine line;
  P50CommandStation p50(line.link);
  Railway railway(p50);
  ThrottleServer server(railway);
  EXPECT_EQ(server.TickInterval(), milliseconds(1000));
  FakePhone phone;
  const auto id = server.Connect(phone, "127.0.0.1");
  phone.Take();
  server.Receive(id, "MT+S3<;>S3\n");
  EXPECT_EQ(phone.Take(), Answer("S3", LocoDrive{}, "s8"));
}

}  // namespace
}  // namespace ferrox
