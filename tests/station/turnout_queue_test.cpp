// The turnout commands on the line: one coil at a time, each switched off
// after the coil time on a clock that moves only when the test moves it,
// over a scripted serial driver.

#include "station/turnouts/coil_queue.h"

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "station/serial/serial_link.h"
#include "tests/station/fake_serial_port.h"

namespace ferrox {
namespace {

using Lines = std::vector<std::string>;
using std::chrono::milliseconds;
constexpr milliseconds kCoil{250};

const char* Name(TurnoutState state) {
  switch (state) {
    case TurnoutState::Closed: return "closed";
    case TurnoutState::Thrown: return "thrown";
    case TurnoutState::Unknown: break;
  }
  return "unknown";
}

const char* Name(TurnoutRefusal why) {
  switch (why) {
    case TurnoutRefusal::None: return "none";
    case TurnoutRefusal::OutOfRange: return "out of range";
    case TurnoutRefusal::PowerOff: return "power off";
    case TurnoutRefusal::QueueFull: return "queue full";
    case TurnoutRefusal::LineStalled: return "line stalled";
    case TurnoutRefusal::BoxRefused: return "box refused";
    case TurnoutRefusal::Closing: return "closing";
  }
  return "?";
}

struct Recorder final : TurnoutObserver {
  void TurnoutSet(int address, TurnoutState state) override {
    told.push_back("set " + std::to_string(address) + " " + Name(state));
  }
  void TurnoutDropped(const TurnoutCommand& command, TurnoutRefusal why) override {
    told.push_back("dropped " + std::to_string(command.address) + (command.thrown ? " thrown: " : " closed: ") +
                   Name(why));
  }
  Lines told;
};

// A queue over an open fake line (no Go byte), and a frame's timer: Run()
// calls Tick() at each deadline, and every journal entry is written down
// with the time it was made, "250 write 32".
template <typename Encoder>
class QueueFixture : public ::testing::Test {
 protected:
  QueueFixture() {
    link_.Open("COM1");
    mark_ = platform_.journal.size();
    queue_ = std::make_unique<TurnoutQueue>(link_, encoder_, kCoil, [this] { return now_; });
    queue_->AddObserver(&recorder_);
  }

  int Ms() const { return int(std::chrono::duration_cast<milliseconds>(now_ - start_).count()); }

  // Writes down the journal entries made until now with the time now.
  void Collect() {
    for (const std::string& entry : platform_.Since(mark_)) lines_.push_back(std::to_string(Ms()) + " " + entry);
    mark_ = platform_.journal.size();
  }
  void Advance(milliseconds by) {
    Collect();
    now_ += by;
  }

  // The line's journal since the last call, each entry with its time.
  Lines Line() {
    Collect();
    return std::exchange(lines_, {});
  }

  // Ticks at each deadline up to `until` ms, and what the line took.
  Lines RunTo(int until) {
    for (auto deadline = queue_->NextDeadline(); deadline && *deadline <= start_ + milliseconds(until);
         deadline = queue_->NextDeadline()) {
      Collect();
      now_ = std::max(now_, *deadline);
      queue_->Tick();
    }
    Collect();
    now_ = std::max(now_, start_ + milliseconds(until));
    return std::exchange(lines_, {});
  }

  Lines Told() { return std::exchange(recorder_.told, {}); }

  fake::FakeSerialPlatform platform_;
  SerialLink link_{platform_};
  Encoder encoder_;
  const TurnoutQueue::Clock::time_point start_{std::chrono::hours(1)};
  TurnoutQueue::Clock::time_point now_ = start_;
  std::size_t mark_ = 0;
  Lines lines_;
  Recorder recorder_;
  std::unique_ptr<TurnoutQueue> queue_;
};

using P50Queue = QueueFixture<P50TurnoutEncoder>;
using P50XQueue = QueueFixture<P50XTurnoutEncoder>;

TEST(TurnoutEncoders, WriteEachCommandSetsBytes) {
  struct Case {
    TurnoutCommand command;
    std::vector<uint8_t> on, off;
  };
  const auto bytes = [](const TurnoutBytes& b) { return std::vector<uint8_t>(b.Bytes().begin(), b.Bytes().end()); };
  const P50TurnoutEncoder p50;
  const Case p50Cases[] = {
      {{12, true}, {34, 12}, {32}},
      {{12, false}, {33, 12}, {32}},
      {{255, false}, {33, 255}, {32}},
  };
  for (const Case& c : p50Cases) {
    EXPECT_EQ(bytes(p50.CoilOn(c.command)), c.on) << c.command.address;
    EXPECT_EQ(bytes(p50.CoilOff(c.command)), c.off) << c.command.address;
  }
  // 0x90, the low byte, then bit 7 closed, bit 6 coil on, bits 2-0 the top
  // bits of the address.
  const P50XTurnoutEncoder p50x;
  const Case p50xCases[] = {
      {{1, false}, {0x90, 0x01, 0xC0}, {0x90, 0x01, 0x80}},
      {{12, true}, {0x90, 0x0C, 0x40}, {0x90, 0x0C, 0x00}},
      {{256, false}, {0x90, 0x00, 0xC1}, {0x90, 0x00, 0x81}},
      {{2047, true}, {0x90, 0xFF, 0x47}, {0x90, 0xFF, 0x07}},
      {{1234, false}, {0x90, 0xD2, 0xC4}, {0x90, 0xD2, 0x84}},
  };
  for (const Case& c : p50xCases) {
    EXPECT_EQ(bytes(p50x.CoilOn(c.command)), c.on) << c.command.address;
    EXPECT_EQ(bytes(p50x.CoilOff(c.command)), c.off) << c.command.address;
  }
  EXPECT_EQ(p50x.Decode(0x00), TurnoutAnswer::Done);
  EXPECT_EQ(p50x.Decode(0x40), TurnoutAnswer::SlowDown);
  EXPECT_EQ(p50x.Decode(0x09), TurnoutAnswer::Full);
  EXPECT_EQ(p50x.Decode(0x06), TurnoutAnswer::PowerOff);
  EXPECT_EQ(p50x.Decode(0x02), TurnoutAnswer::Other);
}

// The command goes out at once, the coil is switched off after the coil
// time as the clock measures it, and the state is told when the command is
// on the line.
TEST_F(P50Queue, SwitchesTheCoilOffAfterTheCoilTime) {
  EXPECT_EQ(queue_->Set({12, true}), TurnoutRefusal::None);
  EXPECT_EQ(Line(), (Lines{"0 write 34 12"}));
  EXPECT_EQ(Told(), (Lines{"set 12 thrown"}));
  EXPECT_EQ(queue_->State(12), TurnoutState::Thrown);
  EXPECT_TRUE(queue_->CoilOn());
  EXPECT_EQ(queue_->NextDeadline(), start_ + kCoil);

  EXPECT_EQ(RunTo(249), Lines{});
  EXPECT_EQ(RunTo(1000), (Lines{"250 write 32"}));
  EXPECT_FALSE(queue_->CoilOn());
  EXPECT_EQ(queue_->NextDeadline(), std::nullopt);

  queue_->SetCoilTime(milliseconds(100));
  queue_->Set({12, false});
  EXPECT_EQ(RunTo(2000), (Lines{"1000 write 33 12", "1100 write 32"}));
}

// A second turnout while a coil is on waits until that coil is off; then
// it goes out at once.
TEST_F(P50Queue, ASecondTurnoutWaitsUntilTheFirstCoilIsOff) {
  queue_->Set({12, true});
  Advance(milliseconds(100));
  EXPECT_EQ(queue_->Set({13, false}), TurnoutRefusal::None);
  EXPECT_EQ(queue_->Waiting(), 1u);
  EXPECT_EQ(RunTo(1000), (Lines{"0 write 34 12", "250 write 32", "250 write 33 13", "500 write 32"}));
  EXPECT_EQ(Told(), (Lines{"set 12 thrown", "set 13 closed"}));
}

// A newer command for a turnout drops its own older one that waits and
// joins the end; a command for the state the turnout has is sent again and
// told again.
TEST_F(P50Queue, ANewerCommandReplacesItsOwnWaitingOneAtTheEnd) {
  queue_->Set({12, true});
  queue_->Set({13, true});
  queue_->Set({14, true});
  EXPECT_EQ(queue_->Target(13), TurnoutState::Thrown);
  queue_->Set({13, false});
  EXPECT_EQ(queue_->Target(13), TurnoutState::Closed);
  EXPECT_EQ(queue_->State(13), TurnoutState::Unknown);
  queue_->Set({12, true});
  EXPECT_EQ(RunTo(2000), (Lines{"0 write 34 12", "250 write 32", "250 write 34 14", "500 write 32",
                                "500 write 33 13", "750 write 32", "750 write 34 12", "1000 write 32"}));
  EXPECT_EQ(Told(), (Lines{"set 12 thrown", "set 14 thrown", "set 13 closed", "set 12 thrown"}));
}

// A route's steps go out in their order, one coil at a time; a route's
// step replaces a waiting command for the same turnout.
TEST_F(P50Queue, ARouteKeepsItsOrder) {
  queue_->Set({20, true});
  queue_->Set({13, true});
  const TurnoutCommand route[] = {{14, true}, {13, false}, {12, true}};
  EXPECT_EQ(queue_->SetRoute(route), TurnoutRefusal::None);
  EXPECT_EQ(RunTo(2000), (Lines{"0 write 34 20", "250 write 32", "250 write 34 14", "500 write 32",
                                "500 write 33 13", "750 write 32", "750 write 34 12", "1000 write 32"}));
}

// The queue is bounded (P50X: P50's 255 turnouts never fill it): a command
// beyond it is refused, a route that does not fit is refused whole; a newer
// command for a waiting turnout still fits.
TEST_F(P50XQueue, RefusesBeyondItsBound) {
  for (int a = 1; a <= 1 + int(TurnoutQueue::kMaxWaiting); ++a) ASSERT_EQ(queue_->Set({a, true}), TurnoutRefusal::None);
  EXPECT_EQ(queue_->Waiting(), TurnoutQueue::kMaxWaiting);  // the first is on the line
  EXPECT_EQ(queue_->Set({1000, true}), TurnoutRefusal::QueueFull);
  EXPECT_EQ(queue_->RefusalText(TurnoutRefusal::QueueFull),
            "Too many turnout commands are waiting; try again in a moment.");
  EXPECT_EQ(queue_->Set({100, false}), TurnoutRefusal::None);  // replaces its own
  const TurnoutCommand route[] = {{100, true}, {1000, true}};
  EXPECT_EQ(queue_->SetRoute(route), TurnoutRefusal::QueueFull);
  EXPECT_EQ(queue_->Target(100), TurnoutState::Closed);  // nothing of the route was queued
}

TEST_F(P50Queue, RefusesAddressesOutsideTheCommandSet) {
  EXPECT_EQ(queue_->Set({256, true}), TurnoutRefusal::OutOfRange);
  EXPECT_EQ(queue_->Set({0, true}), TurnoutRefusal::OutOfRange);
  const TurnoutCommand route[] = {{12, true}, {300, true}};
  EXPECT_EQ(queue_->SetRoute(route), TurnoutRefusal::OutOfRange);
  EXPECT_EQ(queue_->RefusalText(TurnoutRefusal::OutOfRange), "Ferrox switches turnouts 1 to 255 only.");
  EXPECT_EQ(Line(), Lines{});
  // The highest is taken.
  EXPECT_EQ(queue_->Set({255, true}), TurnoutRefusal::None);
  EXPECT_EQ(Line(), (Lines{"0 write 34 255"}));
}

// P50X turnouts are 1 to 2047: the highest goes out, one beyond it would
// wrap to turnout 0 in the command's three top bits and is refused.
TEST_F(P50XQueue, RefusesAddressesBeyond2047) {
  EXPECT_EQ(queue_->Set({2048, true}), TurnoutRefusal::OutOfRange);
  const TurnoutCommand route[] = {{2047, true}, {2048, true}};
  EXPECT_EQ(queue_->SetRoute(route), TurnoutRefusal::OutOfRange);
  EXPECT_EQ(queue_->RefusalText(TurnoutRefusal::OutOfRange), "Ferrox switches turnouts 1 to 2047 only.");
  EXPECT_EQ(Line(), Lines{});
  EXPECT_EQ(queue_->Set({2047, true}), TurnoutRefusal::None);
  EXPECT_EQ(Line(), (Lines{"0 write 144 255 71"}));
}

// Closing mid-coil switches the coil off at once, before the coil time, and
// drops what waits; the destructor does the same when nobody called Finish.
TEST_F(P50Queue, ClosingMidCoilSwitchesTheCoilOffFirst) {
  queue_->Set({12, true});
  queue_->Set({13, true});
  Told();
  Advance(milliseconds(100));
  EXPECT_TRUE(queue_->Finish());
  EXPECT_EQ(Line(), (Lines{"0 write 34 12", "100 write 32"}));
  EXPECT_EQ(Told(), (Lines{"dropped 13 thrown: closing"}));
  EXPECT_FALSE(queue_->CoilOn());
  EXPECT_EQ(RunTo(1000), Lines{});

  queue_->Set({14, false});
  Advance(milliseconds(10));
  queue_.reset();
  EXPECT_EQ(Line(), (Lines{"1000 write 33 14", "1010 write 32"}));
}

// The line stalls while a coil is on: the "coil off" is tried again until
// the line takes it, and nothing else goes out before it.
TEST_F(P50Queue, TheCoilOffIsRetriedUntilTheStalledLineTakesIt) {
  queue_->Set({12, true});
  queue_->Set({13, false});
  Advance(milliseconds(100));
  platform_.held = true;
  const Lines stalled = RunTo(290);
  ASSERT_GE(stalled.size(), 3u);
  EXPECT_EQ(stalled[1], "250 write 32 -> would block");
  EXPECT_EQ(stalled[2], "250 stalled COM1");
  EXPECT_EQ(stalled.back(), "290 write 32 -> would block");
  EXPECT_TRUE(queue_->CoilOn());
  EXPECT_FALSE(queue_->Finish());  // closing now cannot switch it off either
  Line();

  platform_.held = false;
  EXPECT_EQ(RunTo(2000), (Lines{"300 write 32"}));
  EXPECT_FALSE(queue_->CoilOn());
  EXPECT_EQ(Told(), (Lines{"set 12 thrown", "dropped 13 closed: closing"}));
}

// The driver takes only the command byte of the coil-on command: the rest
// goes out ahead of the "coil off", so the box reads both whole.
TEST_F(P50Queue, APartlyTakenCommandIsCompletedBeforeTheCoilOff) {
  platform_.reports["write 1"] = 1;
  queue_->Set({12, true});
  EXPECT_EQ(RunTo(1000), (Lines{"0 write 34 12 -> took 1", "250 write 12", "250 write 32"}));
}

// While track power is known off, commands are refused with a reason and
// those waiting are dropped; the coil that is on is still switched off.
TEST_F(P50Queue, RefusesTurnoutsWhilePowerIsOff) {
  queue_->Set({12, true});
  queue_->Set({13, true});
  Told();
  queue_->SetPowerOff(true);
  EXPECT_EQ(Told(), (Lines{"dropped 13 thrown: power off"}));
  EXPECT_EQ(queue_->Set({14, true}), TurnoutRefusal::PowerOff);
  const TurnoutCommand route[] = {{14, true}};
  EXPECT_EQ(queue_->SetRoute(route), TurnoutRefusal::PowerOff);
  EXPECT_EQ(queue_->RefusalText(TurnoutRefusal::PowerOff),
            "Track power is off: turnouts are switched only while it is on.");
  EXPECT_EQ(RunTo(1000), (Lines{"0 write 34 12", "250 write 32"}));

  queue_->SetPowerOff(false);
  EXPECT_EQ(queue_->Set({14, true}), TurnoutRefusal::None);
  EXPECT_EQ(Line(), (Lines{"1000 write 34 14"}));
}

// A line that takes no coil-on command: it is tried again, and after a
// second without progress it and everything waiting are dropped. With no
// port open nothing is tried at all.
TEST_F(P50Queue, DropsCommandsWhenTheLineTakesNothing) {
  platform_.held = true;
  queue_->Set({12, true});
  queue_->Set({13, true});
  const Lines tried = RunTo(5000);
  EXPECT_EQ(tried.front(), "0 write 34 12 -> would block");
  EXPECT_EQ(tried.back(), "1000 write 34 12 -> would block");
  EXPECT_EQ(Told(), (Lines{"dropped 12 thrown: line stalled", "dropped 13 thrown: line stalled"}));
  EXPECT_EQ(queue_->NextDeadline(), std::nullopt);
  EXPECT_EQ(queue_->State(12), TurnoutState::Unknown);

  platform_.held = false;
  link_.Close();
  Line();
  EXPECT_EQ(queue_->Set({12, true}), TurnoutRefusal::LineStalled);
  const TurnoutCommand route[] = {{12, true}};
  EXPECT_EQ(queue_->SetRoute(route), TurnoutRefusal::LineStalled);
  EXPECT_EQ(Line(), Lines{});
  EXPECT_EQ(Told(), Lines{});
}

// P50X: the box answers each command. The coil time runs from the answer;
// nothing else goes out while an answer is awaited.
TEST_F(P50XQueue, WaitsForTheBoxsAnswers) {
  queue_->Set({12, true});
  queue_->Set({13, false});
  EXPECT_EQ(Told(), Lines{});
  Advance(milliseconds(20));
  queue_->Answer(0x00);
  EXPECT_EQ(Told(), (Lines{"set 12 thrown"}));
  EXPECT_EQ(RunTo(300), (Lines{"0 write 144 12 64", "270 write 144 12 0"}));
  Advance(milliseconds(10));
  queue_->Answer(0x00);
  EXPECT_EQ(Line(), (Lines{"310 write 144 13 192"}));
}

// A full box gets the command again after a pause; power off drops it and
// everything waiting; a box that never answers still gets the "coil off".
TEST_F(P50XQueue, HandlesFullPowerOffAndSilence) {
  queue_->Set({12, true});
  queue_->Answer(0x09);
  EXPECT_EQ(RunTo(200), (Lines{"0 write 144 12 64", "200 write 144 12 64"}));
  queue_->Answer(0x00);
  EXPECT_EQ(RunTo(1000), (Lines{"450 write 144 12 0"}));
  queue_->Answer(0x00);
  Told();

  queue_->Set({13, true});
  queue_->Set({14, true});
  queue_->Answer(0x06);
  EXPECT_EQ(Told(), (Lines{"dropped 13 thrown: power off", "dropped 14 thrown: power off"}));
  EXPECT_EQ(RunTo(2000), (Lines{"1000 write 144 13 64"}));

  queue_->Set({14, true});
  EXPECT_EQ(RunTo(3000), (Lines{"2000 write 144 14 64", "2500 write 144 14 0"}));
  EXPECT_EQ(queue_->NextDeadline(), std::nullopt);
  EXPECT_EQ(queue_->State(14), TurnoutState::Unknown);
}

// The box did not take the command: "full" (0x09) or "power off" (0x06).
// The turnout stays as it was and nobody is told it moved; a full box gets
// the same coil-on command again after a pause, not a coil off; power off
// drops it and what waits, with no coil off for a coil that never came on.
struct Refusal {
  const char* what;
  uint8_t answer;
  Lines told;
  Lines line;  // until 700 ms, the box silent after its answer at 20 ms
};

void PrintTo(const Refusal& refusal, std::ostream* out) { *out << refusal.what; }

class P50XRefusal : public QueueFixture<P50XTurnoutEncoder>, public ::testing::WithParamInterface<Refusal> {};

TEST_P(P50XRefusal, LeavesTheTurnoutAsItWas) {
  const Refusal& refusal = GetParam();
  queue_->Report(12, TurnoutState::Closed);
  Told();
  queue_->Set({12, true});
  queue_->Set({13, true});
  EXPECT_EQ(queue_->Target(12), TurnoutState::Thrown);
  Advance(milliseconds(20));
  queue_->Answer(refusal.answer);
  EXPECT_EQ(queue_->State(12), TurnoutState::Closed);
  EXPECT_EQ(Told(), refusal.told);
  EXPECT_EQ(Line(), (Lines{"0 write 144 12 64"}));
  EXPECT_EQ(RunTo(700), refusal.line);
  EXPECT_EQ(queue_->State(12), TurnoutState::Closed);
  EXPECT_EQ(Told(), Lines{});
}

INSTANTIATE_TEST_SUITE_P(
    Table, P50XRefusal,
    ::testing::Values(Refusal{"Full", 0x09, {}, {"220 write 144 12 64"}},
                      Refusal{"PowerOff", 0x06, {"dropped 12 thrown: power off", "dropped 13 thrown: power off"}, {}}),
    [](const ::testing::TestParamInfo<Refusal>& info) { return std::string(info.param.what); });

// A turnout's position read from the box is kept and told.
TEST_F(P50XQueue, KeepsReportedStates) {
  queue_->Report(13, TurnoutState::Thrown);
  EXPECT_EQ(queue_->State(13), TurnoutState::Thrown);
  EXPECT_EQ(Told(), (Lines{"set 13 thrown"}));
  queue_->Report(5000, TurnoutState::Thrown);
  EXPECT_EQ(Told(), Lines{});
}

}  // namespace
}  // namespace ferrox
