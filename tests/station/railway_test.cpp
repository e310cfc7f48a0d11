// The railway over a command set: commands reach the command set as fine
// values, what the box reports is folded in and told without sending
// anything back, and P50 is a command set with the panel's bytes.

#include "station/railway/railway.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "station/p50/loco_command.h"
#include "station/p50/p50_command_station.h"
#include "tests/station/fake_command_station.h"
#include "tests/throttle/recording_line.h"

namespace ferrox {
namespace {

using Bytes = RecordingLine::Bytes;
using Sent = FakeCommandStation::Sent;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// Everything the railway tells its observers, in order.
struct Told final : RailwayObserver {
  struct Change {
    int address;
    uint32_t fields;
    LocoDrive drive;
    const void* source;
    bool operator==(const Change&) const = default;
  };
  void LocoChanged(const LocoChange& change) override {
    changes.push_back({change.loco.address, change.fields, change.loco.drive, change.source});
  }
  void PowerChanged(TrackPower power) override { powers.push_back(power); }
  void LocoConfirmed(const RailwayLoco& loco) override { confirmed.push_back(loco.address); }
  void LocoRefused(int address, const std::string& why) override {
    refused.push_back(std::to_string(address) + ": " + why);
  }
  void StationNotice(const std::string& text) override { notices.push_back(text); }

  std::vector<Change> changes;
  std::vector<TrackPower> powers;
  std::vector<int> confirmed;
  std::vector<std::string> refused;
  std::vector<std::string> notices;
};

struct RailwayTest : ::testing::Test {
  RailwayTest() { railway.AddObserver(&told); }

  FakeCommandStation station;
  Railway railway{station};
  Told told;
};

TEST_F(RailwayTest, ListensToItsCommandSetWhileItLives) {
  EXPECT_EQ(station.listener, &railway);
  {
    FakeCommandStation other;
    { Railway shortLived(other); }
    EXPECT_EQ(other.listener, nullptr);
  }
}

TEST_F(RailwayTest, ABoxReportIsFoldedInAndOnlyWhatDiffersIsToldWithNothingSent) {
  railway.SetFineSpeed(1234, 40, nullptr);
  railway.SetF(1234, 12, true, nullptr);
  station.Clear();
  told.changes.clear();

  station.listener->LocoReported(1234, Drive(77, false, {0, 12, 28}));
  EXPECT_TRUE(station.Quiet());
  const LocoDrive now = Drive(77, false, {0, 12, 28});
  EXPECT_THAT(told.changes, ElementsAre(Told::Change{
                                1234, kSpeedField | kDirectionField | FField(0) | FField(28), now,
                                nullptr}));
  EXPECT_THAT(told.confirmed, ElementsAre(1234));
  EXPECT_EQ(railway.Loco(1234).drive, now);
  // The panel's view of it: the command set's step of 77.
  EXPECT_EQ(railway.Loco(1234).state.SpeedStep(), 8);
  EXPECT_FALSE(railway.Loco(1234).forward);

  // The same record again changes nothing, yet confirms the state.
  station.listener->LocoReported(1234, now);
  EXPECT_EQ(told.changes.size(), 1u);
  EXPECT_THAT(told.confirmed, ElementsAre(1234, 1234));
  EXPECT_TRUE(station.Quiet());
}

TEST_F(RailwayTest, ReportsOutsideTheAddressesOrScaleAreBoundedOrIgnored) {
  station.listener->LocoReported(0, Drive(50, true));
  station.listener->LocoReported(10000, Drive(50, true));
  EXPECT_THAT(told.changes, IsEmpty());
  EXPECT_THAT(told.confirmed, IsEmpty());
  LocoDrive wild = Drive(500, true);
  wild.functions = ~0u;
  station.listener->LocoReported(7, wild);
  EXPECT_EQ(railway.Loco(7).drive.speed, kMaxFineSpeed);
  EXPECT_EQ(railway.Loco(7).drive.functions, (1u << 29) - 1);  // F0-F28 only
}

TEST_F(RailwayTest, PowerReportsAreToldWhenTheyChangeSomething) {
  station.listener->PowerReported(true);
  station.listener->PowerReported(true);
  station.listener->PowerReported(false);
  EXPECT_THAT(told.powers, ElementsAre(TrackPower::On, TrackPower::Off));
  EXPECT_EQ(railway.Power(), TrackPower::Off);
  EXPECT_TRUE(station.Quiet());
}

// A refused command changed nothing on the box, though the railway recorded
// it when it was sent: the box is asked again, and its answer puts the
// record back (and every view with it).
TEST_F(RailwayTest, ARefusalIsPassedOnAndTheBoxAskedForWhatItStillHas) {
  railway.SetFineSpeed(3, 40, nullptr);
  station.Clear();
  told.changes.clear();
  station.listener->LocoRefused(3, "another device holds it");
  EXPECT_THAT(told.refused, ElementsAre("3: another device holds it"));
  EXPECT_THAT(station.queries, ElementsAre(3));
  EXPECT_TRUE(station.sent.empty());
  station.listener->LocoReported(3, LocoDrive{});
  EXPECT_EQ(railway.Loco(3).drive.speed, 0);
  ASSERT_EQ(told.changes.size(), 1u);
  EXPECT_EQ(told.changes[0].fields, kSpeedField);
}

// The command set follows a locomotive in full while any view holds it.
TEST_F(RailwayTest, TheBoxFollowsWhatAnyViewHolds) {
  struct Holder final : RailwayObserver {
    explicit Holder(int a) : address(a) {}
    void LocoChanged(const LocoChange&) override {}
    void PowerChanged(TrackPower) override {}
    bool Holds(int a) const override { return a == address; }
    int address;
  } panel(3), phone(1234);
  EXPECT_FALSE(station.listener->Follows(3));
  railway.AddObserver(&panel);
  railway.AddObserver(&phone);
  EXPECT_TRUE(station.listener->Follows(3));
  EXPECT_TRUE(station.listener->Follows(1234));
  EXPECT_FALSE(station.listener->Follows(4));
  railway.RemoveObserver(&panel);
  EXPECT_FALSE(station.listener->Follows(3));
  railway.RemoveObserver(&phone);
}

TEST_F(RailwayTest, NoticesArePassedOnWithNothingSent) {
  station.listener->StationNotice("the command station answers again");
  EXPECT_THAT(told.notices, ElementsAre("the command station answers again"));
  EXPECT_TRUE(station.Quiet());
}

TEST_F(RailwayTest, CommandsReachTheCommandSetAsFineValuesFromTheRecord) {
  railway.SetLight(1234, true, nullptr);
  railway.SetFineSpeed(1234, 77, nullptr);
  railway.SetF(1234, 12, true, nullptr);
  railway.SetDirection(1234, false, nullptr);
  railway.SetDirection(1234, false, nullptr);  // already backward: nothing
  railway.SetSpeed(1234, 5, nullptr);          // a panel step, in this set's scale
  railway.EmergencyStop(1234, nullptr);
  EXPECT_THAT(station.sent,
              ElementsAre(Sent{1234, Drive(0, true, {0}), kLightField},
                          Sent{1234, Drive(77, true, {0}), kSpeedField},
                          Sent{1234, Drive(77, true, {0, 12}), FField(12)},
                          Sent{1234, Drive(0, false, {0, 12}), kDirectionField | kSpeedField},
                          Sent{1234, Drive(45, false, {0, 12}), kSpeedField}));
  EXPECT_THAT(station.stops, ElementsAre(1234));
  EXPECT_EQ(railway.Loco(1234).drive.speed, 0);
  EXPECT_EQ(told.changes.back().fields, kSpeedField);

  station.Clear();
  railway.SetFineSpeed(10000, 50, nullptr);
  railway.SetF(3, 29, true, nullptr);
  railway.SetF(3, 0, true, nullptr);  // the light is SetLight's
  EXPECT_TRUE(station.Quiet());
}

TEST_F(RailwayTest, QueryAsksTheCommandSetAndChangesNothing) {
  railway.Query(1234);
  railway.Query(0);
  EXPECT_THAT(station.queries, ElementsAre(1234));
  EXPECT_THAT(told.changes, IsEmpty());
}

// P50: one command set with the panel's bytes.
struct P50Case {
  const char* name;
  int address;
  LocoDrive drive;
  uint32_t fields;
  std::vector<Bytes> bytes;
};

TEST(P50CommandStationTest, SendsThePanelsBytesForEachChange) {
  const P50Case cases[] = {
      {"stop", 3, Drive(0, true), kSpeedField, {{0x00, 3}}},
      {"1 moves it", 3, Drive(1, true), kSpeedField, {{0x01, 3}}},
      {"9 is step 1", 3, Drive(9, true), kSpeedField, {{0x01, 3}}},
      {"10 is step 2", 3, Drive(10, true), kSpeedField, {{0x02, 3}}},
      {"77 is step 9", 3, Drive(77, true, {0}), kSpeedField, {{0x19, 3}}},
      {"126 is step 14", 3, Drive(126, true), kSpeedField, {{0x0E, 3}}},
      {"the light rides on the speed", 3, Drive(45, true, {0}), kLightField, {{0x15, 3}}},
      {"reverse", 3, Drive(0, false, {0}), kDirectionField | kSpeedField | kLightField,
       {{0x1F, 3}}},
      {"reverse then a speed", 3, Drive(45, false), kDirectionField | kSpeedField,
       {{0x0F, 3}, {0x05, 3}}},
      {"F1-F4 in one", 3, Drive(90, true, {1, 3}), FField(3), {{0x45, 3}}},
      {"speed and F4", 3, Drive(18, true, {4}), kSpeedField | FField(4), {{0x02, 3}, {0x48, 3}}},
      {"F5 and up never", 3, Drive(18, true, {5, 12, 28}), FField(5) | FField(12) | FField(28), {}},
      {"nothing asked", 3, Drive(18, true, {1}), 0, {}},
      {"address 99", 99, Drive(27, true), kSpeedField, {{0x03, 99}}},
      {"not address 100", 100, Drive(27, true), kSpeedField, {}},
      {"not address 0", 0, Drive(27, true), kSpeedField, {}},
  };
  for (const P50Case& c : cases) {
    SCOPED_TRACE(c.name);
    RecordingLine line;
    P50CommandStation p50(line.link);
    p50.SendLoco(c.address, c.drive, c.fields);
    EXPECT_EQ(line.Take(), c.bytes);
  }
}

TEST(P50CommandStationTest, StopsPowerAndQueriesAsP50Can) {
  RecordingLine line;
  P50CommandStation p50(line.link);
  p50.EmergencyStop(7, Drive(90, false, {0, 2}));  // speed 0, the light kept
  p50.SendPower(true);
  p50.SendPower(false);
  p50.QueryLoco(7);
  p50.EmergencyStop(1234, Drive(90, true));  // not 99's
  EXPECT_THAT(line.Take(), ElementsAre(Bytes{0x10, 7}, Bytes{kP50Go}, Bytes{kP50Stop}));
  const StationCapabilities caps = p50.Capabilities();
  EXPECT_EQ(caps.maxAddress, 99);
  EXPECT_EQ(caps.speedSteps, 14);
  EXPECT_EQ(caps.maxFunction, 4);
  EXPECT_FALSE(caps.readsState);
}

TEST(P50CommandStationTest, StepsAndFineSpeedsMapBothWays) {
  RecordingLine line;
  P50CommandStation p50(line.link);
  for (int step = 0; step <= 14; ++step) {
    EXPECT_EQ(p50.FineOfStep(step), step * 9);
    EXPECT_EQ(p50.StepOfFine(p50.FineOfStep(step)), step);
  }
  EXPECT_EQ(p50.StepOfFine(-5), 0);
  EXPECT_EQ(p50.StepOfFine(127), 14);
  EXPECT_EQ(p50.FineOfStep(15), 126);
}

TEST(P50RailwayTest, APhonesFineSpeedIsRecordedAsTheStepThatReachesTheLine) {
  RecordingLine line;
  P50CommandStation p50(line.link);
  Railway railway(p50);
  railway.SetFineSpeed(3, 77, nullptr);
  EXPECT_THAT(line.Take(), ElementsAre(Bytes{0x09, 3}));
  EXPECT_EQ(railway.Loco(3).drive.speed, 81);
  railway.SetFineSpeed(100, 50, nullptr);  // P50 stops at 99
  railway.SetF(3, 5, true, nullptr);
  EXPECT_THAT(line.Take(), IsEmpty());
}

}  // namespace
}  // namespace ferrox
