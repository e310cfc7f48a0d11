// The turnouts of a P50X line: the turnout queue's commands go through the
// P50X engine, which owns the line, and what the box says about turnouts
// comes back to the queue. Over the scripted fake line, with one fake clock
// for the engine and the queue.

#include "station/turnouts/line_binding.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "station/p50x/p50x_station.h"
#include "station/railway/railway.h"
#include "station/serial/serial_link.h"
#include "tests/station/fake_serial_port.h"

namespace ferrox {
namespace {

using fake::Hex;
using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

struct Recorder final : TurnoutObserver {
  void TurnoutSet(int address, TurnoutState state) override {
    told.push_back("set " + std::to_string(address) +
                   (state == TurnoutState::Thrown   ? " thrown"
                    : state == TurnoutState::Closed ? " closed"
                                                    : " unknown"));
  }
  void TurnoutDropped(const TurnoutCommand& command, TurnoutRefusal why) override {
    told.push_back("dropped " + std::to_string(command.address) +
                   (why == TurnoutRefusal::PowerOff ? ": power off" : ": other"));
  }
  Lines told;
};

class P50xTurnoutsTest : public ::testing::Test {
 protected:
  P50xTurnoutsTest() {
    platform_.onWrite = [this](const std::string&, std::span<const uint8_t> bytes) { wire_.push_back(Hex(bytes)); };
    EXPECT_TRUE(link_.Open("COM1"));
    // A box that takes P50 and P50X, with track power on.
    station_.Start(false, [](const P50xStation::StartResult&) {});
    Answer({0x00});
    Answer({0x08});
    EXPECT_EQ(station_.GetPhase(), P50xStation::Phase::Running);
    turnouts_ = std::make_unique<RailwayTurnouts>(railway_, station_, milliseconds(250),
                                                  [this] { return TurnoutQueue::Clock::time_point(now_); });
    turnouts_->Queue().AddObserver(&recorder_);
    Written();
  }

  TurnoutQueue& Queue() { return turnouts_->Queue(); }
  Lines Written() { return std::exchange(wire_, {}); }
  Lines Told() { return std::exchange(recorder_.told, {}); }
  void Answer(std::initializer_list<uint8_t> bytes) {
    platform_.Answer("COM1", bytes);
    station_.OnReadable();
  }
  // The clock moves on and both timers fire.
  void Advance(milliseconds by) {
    now_ += by;
    station_.Tick();
    if (turnouts_) Queue().Tick();
  }

  fake::FakeSerialPlatform platform_;
  SerialLink link_{platform_};
  milliseconds now_{5000};
  P50xStation station_{link_, [this] { return now_; }};
  Railway railway_{station_};
  Recorder recorder_;
  std::unique_ptr<RailwayTurnouts> turnouts_;
  Lines wire_;
};

TEST_F(P50xTurnoutsTest, ATurnoutCommandWaitsForTheBoxsAnswerThenItsCoilGoesOffAfterTheCoilTime) {
  ASSERT_EQ(Queue().Set({13, true}), TurnoutRefusal::None);
  EXPECT_EQ(Written(), (Lines{"58 90 0D 40"}));  // thrown: colour bit clear, coil on
  EXPECT_TRUE(Told().empty());                  // not taken until the box says so
  Answer({0x00});
  EXPECT_EQ(Told(), (Lines{"set 13 thrown"}));
  Advance(milliseconds(100));
  EXPECT_EQ(Written(), (Lines{"58 C8"}));  // the station's own poll
  Answer({0x00});
  Advance(milliseconds(149));
  EXPECT_EQ(Written(), (Lines{"58 C8"}));
  Answer({0x00});
  EXPECT_TRUE(Written().empty());
  Advance(milliseconds(1));
  EXPECT_EQ(Written(), (Lines{"58 90 0D 00"}));
  Answer({0x00});
  EXPECT_FALSE(Queue().CoilOn());

  // Closed, with a long address: green and the top bits.
  ASSERT_EQ(Queue().Set({1234, false}), TurnoutRefusal::None);
  EXPECT_EQ(Written(), (Lines{"58 90 D2 C4"}));
}

TEST_F(P50xTurnoutsTest, TurnoutCommandsGoAheadOfWaitingLocomotiveCommands) {
  railway_.SetFineSpeed(3, 50, nullptr);  // on the line
  railway_.SetF(3, 5, true, nullptr);     // waits
  EXPECT_EQ(Written(), (Lines{"58 80 03 00 33 E0"}));
  Queue().Set({13, true});
  Answer({0x00});
  EXPECT_EQ(Written(), (Lines{"58 90 0D 40"}));
  Answer({0x00});
  EXPECT_EQ(Written(), (Lines{"58 88 03 00 10"}));
  Answer({0x00});
  Advance(milliseconds(250));
  EXPECT_EQ(Written(), (Lines{"58 C8"}));  // the coil off waits for the command on the line
  railway_.SetF(3, 6, true, nullptr);      // and no other
  Answer({0x00});
  EXPECT_EQ(Written(), (Lines{"58 90 0D 00"}));
  Answer({0x00});
  EXPECT_EQ(Written(), (Lines{"58 88 03 00 30"}));
}

TEST_F(P50xTurnoutsTest, ListedTurnoutsAreReadAtStartAndKeysOnTheBoxAreFollowed) {
  const int listed[] = {12, 13};
  Queue().ReadFromBox(listed);
  EXPECT_EQ(Written(), (Lines{"58 94 0C 00"}));
  Advance(P50xStation::kPollInterval);
  Answer({0x00, 0x05});  // green
  EXPECT_EQ(Written(), (Lines{"58 C8"}));  // a poll that is due goes before the next read
  Answer({0x00});
  EXPECT_EQ(Written(), (Lines{"58 94 0D 00"}));
  Answer({0x00, 0x01});  // red
  EXPECT_EQ(Told(), (Lines{"set 12 closed", "set 13 thrown"}));

  // The box's change list says a turnout moved: it is asked which.
  Advance(P50xStation::kPollInterval);
  EXPECT_EQ(Written(), (Lines{"58 C8"}));
  Answer({0x20});
  EXPECT_EQ(Written(), (Lines{"58 CA"}));
  Answer({0x02, 0x0D, 0xC0, 0x0C, 0x40});
  EXPECT_EQ(Told(), (Lines{"set 13 closed", "set 12 thrown"}));
}

TEST_F(P50xTurnoutsTest, PowerOffAsTheBoxReportsItRefusesTurnouts) {
  Advance(P50xStation::kPollInterval);
  EXPECT_EQ(Written(), (Lines{"58 C8"}));
  Answer({0x08});  // power went off
  EXPECT_EQ(Written(), (Lines{"58 A2"}));
  Answer({0x00});
  ASSERT_EQ(railway_.Power(), TrackPower::Off);
  EXPECT_EQ(Queue().Set({13, true}), TurnoutRefusal::PowerOff);
  EXPECT_TRUE(Written().empty());

  // The box's own refusal, when power went off before Ferrox knew.
  railway_.PowerReported(true);
  Queue().Set({13, true});
  Queue().Set({14, true});
  Written();
  Answer({0x06});
  EXPECT_EQ(Told(), (Lines{"dropped 13: power off", "dropped 14: power off"}));
}

// The box falls silent while a coil-on command waits for its answer: the
// station sends it again once the box answers, but the queue has switched
// the coil off by then and each late answer is matched with its own command.
TEST_F(P50xTurnoutsTest, LateAnswersAreMatchedWithTheirOwnCommands) {
  Queue().Set({13, true});
  Queue().Set({14, true});
  EXPECT_EQ(Written(), (Lines{"58 90 0D 40"}));
  Advance(P50xStation::kAnswerTimeout);
  EXPECT_EQ(Written(), (Lines{"58 C4"}));  // lost: the station resynchronises
  Advance(TurnoutQueue::kAnswerTime - P50xStation::kAnswerTimeout);
  EXPECT_EQ(Written(), (Lines{"58 C4"}));  // still silent; the queue asks for the coil off
  Answer({0x00});
  EXPECT_EQ(Written(), (Lines{"58 90 0D 40"}));  // the lost command again, then the coil off
  Answer({0x00});
  EXPECT_EQ(Told(), (Lines{"set 13 thrown"}));
  EXPECT_EQ(Written(), (Lines{"58 90 0D 00"}));
  Answer({0x00});
  EXPECT_TRUE(Told().empty());
  EXPECT_EQ(Written(), (Lines{"58 90 0E 40"}));
  Answer({0x00});
  EXPECT_EQ(Told(), (Lines{"set 14 thrown"}));
}

// The same, when the late answer to the coil-on command is the box's
// refusal, "full" (0x09) or "power off" (0x06): the command never reached
// the turnout, which stays as it was.
class P50xLateRefusal : public P50xTurnoutsTest, public ::testing::WithParamInterface<uint8_t> {};

TEST_P(P50xLateRefusal, LeavesTheTurnoutAsItWas) {
  Queue().Report(13, TurnoutState::Closed);
  Told();
  Queue().Set({13, true});
  EXPECT_EQ(Written(), (Lines{"58 90 0D 40"}));
  Advance(P50xStation::kAnswerTimeout);
  Advance(TurnoutQueue::kAnswerTime - P50xStation::kAnswerTimeout);
  EXPECT_EQ(Written(), (Lines{"58 C4", "58 C4"}));  // lost; the queue asks for the coil off
  Answer({0x00});
  EXPECT_EQ(Written(), (Lines{"58 90 0D 40"}));  // the lost command again
  Answer({GetParam()});
  EXPECT_EQ(Written(), (Lines{"58 90 0D 00"}));  // the queue's coil off
  Answer({0x00});
  EXPECT_EQ(Told(), Lines{});
  EXPECT_EQ(Queue().State(13), TurnoutState::Closed);
  EXPECT_FALSE(Queue().CoilOn());
  EXPECT_FALSE(station_.CommandsPending());
}

INSTANTIATE_TEST_SUITE_P(Answers, P50xLateRefusal, ::testing::Values(uint8_t{0x09}, uint8_t{0x06}),
                         [](const ::testing::TestParamInfo<uint8_t>& info) {
                           return info.param == 0x09 ? std::string("Full") : std::string("PowerOff");
                         });

TEST_F(P50xTurnoutsTest, EndingMidCoilQueuesTheCoilOffAndTheStationHoldsItAsPending) {
  Queue().Set({13, true});
  Answer({0x00});
  Written();
  turnouts_.reset();
  EXPECT_EQ(Written(), (Lines{"58 90 0D 00"}));
  EXPECT_TRUE(station_.CommandsPending());
  Answer({0x00});  // heard by nobody now
  EXPECT_FALSE(station_.CommandsPending());
}

}  // namespace
}  // namespace ferrox
