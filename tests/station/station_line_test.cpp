// The line in either command set, over the scripted fake driver and a fake
// clock, with the railway made over it once.

#include "station/line/station_line.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "station/railway/railway.h"
#include "station/serial/serial_link.h"
#include "station/turnouts/line_binding.h"
#include "tests/station/fake_line.h"
#include "tests/station/fake_serial_port.h"

namespace ferrox {
namespace {

using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

class StationLineTest : public FakeLineTest {
 protected:
  StationLineTest() { now_ = milliseconds(1000); }
  // Starts the line on COM1 and keeps what `done` was told.
  void Start(bool powerOn) {
    line_.Start("COM1", powerOn, [this](const StationLine::StartResult& result) { results_.push_back(result); });
  }
  std::vector<StationLine::StartResult> results_;
};

TEST(LineWords, ModesAndRatesAreReadExactly) {
  EXPECT_EQ(ParseLineMode("p50"), LineMode::P50);
  EXPECT_EQ(ParseLineMode("p50x"), LineMode::P50X);
  for (const char* bad : {"", "P50X", "p50 ", "p5", "p50xx", "x"}) EXPECT_EQ(ParseLineMode(bad), std::nullopt) << bad;
  for (uint32_t good : {2400u, 4800u, 9600u, 19200u, 38400u})
    EXPECT_EQ(ParseBaudRate(std::to_string(good)), good);
  for (const char* bad : {"", "1200", "115200", "02400", "+2400", "2400 ", "24OO", "9600x", "4294969696"})
    EXPECT_EQ(ParseBaudRate(bad), std::nullopt) << bad;
  EXPECT_STREQ(LineModeWord(LineMode::P50), "p50");
  EXPECT_STREQ(LineModeWord(LineMode::P50X), "p50x");
}

// P50's Start is the link's Initialize (Go byte) or Open, call for call: the
// same journal as a bare link gives, on success and on a refused open.
TEST_F(StationLineTest, P50StartIsTheLinksOwnInitializeOrOpen) {
  for (bool powerOn : {true, false}) {
    for (bool refuseOpen : {false, true}) {
      SCOPED_TRACE(std::string(powerOn ? "Initialize" : "Open") + (refuseOpen ? ", refused" : ""));
      fake::FakeSerialPlatform bare;
      SerialLink bareLink(bare);
      fake::FakeSerialPlatform platform;
      SerialLink link(platform);
      StationLine line(link, [] { return milliseconds(0); });
      if (refuseOpen) bare.refused = platform.refused = {"open 1"};
      powerOn ? bareLink.Initialize("COM2") : bareLink.Open("COM2");
      std::optional<StationLine::StartResult> result;
      line.Start("COM2", powerOn, [&result](const StationLine::StartResult& r) { result = r; });
      EXPECT_EQ(platform.journal, bare.journal);
      ASSERT_TRUE(result.has_value());
      EXPECT_EQ(result->ok, !refuseOpen);
      EXPECT_EQ(result->message, "");
      EXPECT_EQ(line.NextDeadline(), std::nullopt);
    }
  }
}

// In P50X the line opens at the chosen rate, probes, reads track power,
// switches it on, and from then on the railway's commands are P50X's.
TEST_F(StationLineTest, P50XStartProbesReadsPowerAndSwitchesItOn) {
  line_.Choose({LineMode::P50X, 9600});
  const std::size_t mark = platform_.journal.size();
  Start(true);
  EXPECT_EQ(platform_.devices["COM1"].line.baudRate, 9600u);
  EXPECT_TRUE(results_.empty());
  Answer({0x00});
  Answer({0x00});  // status: power off
  EXPECT_EQ(railway_.Power(), TrackPower::Off);
  Answer({0x00});
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_TRUE(results_[0].ok);
  EXPECT_EQ(WritesSince(mark), (Lines{"write 88 196", "write 88 162", "write 88 167"}));
  EXPECT_EQ(railway_.Power(), TrackPower::On);
  EXPECT_EQ(railway_.Capabilities().maxAddress, 9999);

  const std::size_t drive = platform_.journal.size();
  railway_.SetFineSpeed(1234, 77, nullptr);
  EXPECT_EQ(WritesSince(drive), Lines{"write 88 128 210 4 78 224"});
  EXPECT_TRUE(line_.CommandsPending());
  Answer({0x00});
  EXPECT_FALSE(line_.CommandsPending());
  // Nothing waits: the next deadline is the poll.
  EXPECT_EQ(line_.NextDeadline(), now_ + P50xStation::kPollInterval);
}

// A box that answers neither no-op: the message naming the likely causes,
// the port closed, and commands dropped until the next start.
TEST_F(StationLineTest, P50XStartWithoutAnAnswerClosesThePortAndSaysWhy) {
  line_.Choose({LineMode::P50X, 2400});
  const std::size_t mark = platform_.journal.size();
  Start(true);
  Advance(P50xStation::kAnswerTimeout);
  Advance(P50xStation::kAnswerTimeout);
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_FALSE(results_[0].ok);
  EXPECT_NE(results_[0].message.find("2400 baud"), std::string::npos) << results_[0].message;
  EXPECT_NE(results_[0].message.find("receive wire"), std::string::npos);
  EXPECT_NE(results_[0].message.find("P50X is switched on"), std::string::npos);
  EXPECT_FALSE(link_.IsOpen());
  const Lines journal = platform_.Since(mark);
  EXPECT_EQ(journal.back(), "close COM1");
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "message"), 0);
  EXPECT_EQ(WritesSince(mark), (Lines{"write 88 196", "write 196"}));

  // Dropped, not queued: a queue that overflows would tell the user so.
  struct Notices final : RailwayObserver {
    Lines told;
    void LocoChanged(const LocoChange&) override {}
    void PowerChanged(TrackPower) override {}
    void StationNotice(const std::string& text) override { told.push_back(text); }
  } notices;
  railway_.AddObserver(&notices);
  const std::size_t after = platform_.journal.size();
  for (int address = 1; address <= 80; ++address) railway_.SetSpeed(address, 5, nullptr);
  railway_.SetPower(false);
  Advance(milliseconds(1000));
  EXPECT_EQ(platform_.Since(after), Lines{});
  EXPECT_EQ(notices.told, Lines{});
  EXPECT_EQ(line_.NextDeadline(), std::nullopt);
  railway_.RemoveObserver(&notices);
}

// The frame hears of each new port with the deadline that is due by then:
// the probe's time-out once it is on the line, none once the port is closed
// again. A frame that armed its timer earlier would never see the probe
// lost.
TEST_F(StationLineTest, TheFrameHearsOfTheNewPortWithTheProbesDeadline) {
  struct Heard {
    int handle;
    std::optional<milliseconds> deadline;
  };
  std::vector<Heard> heard;
  platform_.readableHandle = 7;
  line_.SetPortChanged([&] { heard.push_back({line_.ReadableHandle(), line_.NextDeadline()}); });
  line_.Choose({LineMode::P50X, 2400});
  Start(true);
  ASSERT_EQ(heard.size(), 1u);
  EXPECT_EQ(heard[0].handle, 7);
  EXPECT_EQ(heard[0].deadline, now_ + P50xStation::kAnswerTimeout);
  Advance(P50xStation::kAnswerTimeout);
  Advance(P50xStation::kAnswerTimeout);
  ASSERT_EQ(heard.size(), 2u);
  EXPECT_EQ(heard[1].deadline, std::nullopt);
  EXPECT_EQ(heard[1].handle, -1) << "closed";
  // P50 reads nothing: no descriptor to watch, though the port is open.
  line_.Choose({LineMode::P50, 2400});
  Start(true);
  ASSERT_EQ(heard.size(), 3u);
  EXPECT_TRUE(link_.IsOpen());
  EXPECT_EQ(heard[2].handle, -1);
  EXPECT_EQ(heard[2].deadline, std::nullopt);
  line_.Close();
  EXPECT_EQ(heard.size(), 4u);
}

// A port that cannot be opened in P50X: the link's own message, once, and no
// probe.
TEST_F(StationLineTest, P50XPortThatCannotBeOpenedShowsThePortMessage) {
  line_.Choose({LineMode::P50X, 2400});
  platform_.refused = {"open 1"};
  Start(false);
  ASSERT_EQ(results_.size(), 1u);
  EXPECT_FALSE(results_[0].ok);
  EXPECT_EQ(results_[0].message, "");
  EXPECT_EQ(platform_.journal, (Lines{"open COM1 -> refused", "message"}));
  EXPECT_EQ(line_.NextDeadline(), std::nullopt);
}

// A new choice takes effect at the next Start, under the same railway: until
// then the set in use keeps speaking; after it, the other one does.
TEST_F(StationLineTest, AModeChangeTakesEffectAtTheNextStart) {
  Start(true);
  line_.Choose({LineMode::P50X, 2400});
  EXPECT_EQ(line_.InUse().mode, LineMode::P50);
  std::size_t mark = platform_.journal.size();
  railway_.SetSpeed(3, 5, nullptr);
  EXPECT_EQ(WritesSince(mark), Lines{"write 5 3"});
  EXPECT_EQ(railway_.FineOfStep(5), 45);

  Start(true);
  Answer({0x00});
  Answer({0x00});
  Answer({0x00});
  EXPECT_EQ(line_.InUse().mode, LineMode::P50X);
  ASSERT_EQ(results_.size(), 2u);
  EXPECT_TRUE(results_[1].ok);
  EXPECT_EQ(railway_.Power(), TrackPower::On);
  EXPECT_EQ(railway_.FineOfStep(5), 37);
  mark = platform_.journal.size();
  railway_.SetSpeed(3, 5, nullptr);
  EXPECT_EQ(WritesSince(mark), Lines{"write 88 128 3 0 38 224"});
  Answer({0x00});

  line_.Choose({LineMode::P50, 2400});
  Start(true);
  EXPECT_EQ(line_.NextDeadline(), std::nullopt);
  mark = platform_.journal.size();
  railway_.SetSpeed(3, 5, nullptr);
  Advance(milliseconds(500));
  EXPECT_EQ(WritesSince(mark), Lines{"write 5 3"});
}

// A P50X line that runs, with its turnouts made over it as the native
// program makes them: the line's before-close hook lets the queue switch a
// coil off, which goes to the station's queue.
class LineEndTest : public StationLineTest {
 protected:
  LineEndTest() {
    line_.Choose({LineMode::P50X, 2400});
    Start(false);
    Answer({0x00});
    Answer({0x08});  // track power on
    MakeTurnouts();
    line_.SetBeforeClose([this] {
      if (turnouts_) turnouts_->Finish();
    });
  }
  void MakeTurnouts() {
    turnouts_ = std::make_unique<RailwayTurnouts>(railway_, line_.P50x(), milliseconds(250),
                                                  [this] { return TurnoutQueue::Clock::time_point(now_); });
  }
  // The coil of turnout 13 on, answered, and then the station's poll on the
  // line: what comes next waits behind it.
  void CoilOnBehindAPoll() {
    ASSERT_EQ(turnouts_->Queue().Set({13, true}), TurnoutRefusal::None);
    Answer({0x00});
    ASSERT_TRUE(turnouts_->Queue().CoilOn());
    const std::size_t mark = platform_.journal.size();
    Advance(P50xStation::kPollInterval);
    ASSERT_EQ(WritesSince(mark), Lines{"write 88 200"});
  }

  std::unique_ptr<RailwayTurnouts> turnouts_;
};

// Start pressed again, or the line closed, while a command that must not be
// lost waits behind the poll: the coil off that the before-close hook
// queues, a Stop!, an emergency stop. The station sends it and the box
// answers it before the port goes or the box is probed again; Start and
// Close return at once meanwhile.
TEST_F(LineEndTest, ARestartOrCloseSendsWhatMustNotBeLostFirst) {
  struct Case {
    const char* name;
    std::function<void(Railway&)> pending;  // given before the restart, besides the coil off
    Lines first;                            // what goes before the probe or the close
  };
  const Case cases[] = {
      {"coil off", [](Railway&) {}, {"write 88 144 13 0"}},
      {"power off", [](Railway& r) { r.SetPower(false); }, {"write 88 166", "write 88 144 13 0"}},
      {"emergency stop", [](Railway& r) { r.EmergencyStop(3, nullptr); },
       {"write 88 128 3 0 1 224", "write 88 144 13 0"}},
  };
  for (const Case& c : cases) {
    for (bool restart : {true, false}) {
      SCOPED_TRACE(std::string(c.name) + (restart ? ", restart" : ", close"));
      // Each case on a line started afresh, track power on.
      Start(false);
      Answer({0x00});
      Answer({0x08});
      ASSERT_TRUE(line_.Running());
      MakeTurnouts();
      CoilOnBehindAPoll();
      c.pending(railway_);
      const std::size_t mark = platform_.journal.size();
      const std::size_t started = results_.size();
      if (restart) Start(false);
      else line_.Close();
      EXPECT_EQ(results_.size(), started) << "nothing is done yet";
      EXPECT_TRUE(link_.IsOpen());
      Answer({0x00});  // the poll
      for (std::size_t i = 0; i < c.first.size(); ++i) Answer({0x00});
      Lines expected = c.first;
      if (restart) expected.push_back("write 88 196");  // the probe, on the port opened again
      EXPECT_EQ(WritesSince(mark), expected);
      if (restart) {
        EXPECT_TRUE(link_.IsOpen());
        Answer({0x00});
        Answer({0x08});
        ASSERT_EQ(results_.size(), started + 1);
        EXPECT_TRUE(results_.back().ok);
      } else {
        EXPECT_EQ(platform_.Since(mark).back(), "close COM1");
        EXPECT_FALSE(link_.IsOpen());
        EXPECT_EQ(line_.NextDeadline(), std::nullopt);
      }
      turnouts_.reset();
    }
  }
}

// A box that answers nothing more: the restart waits a second at most, its
// deadline always on the frame's timer, and then probes the box anyway. A
// second press meanwhile does not wait longer, and the box is probed once.
TEST_F(LineEndTest, ARestartWaitsForASilentBoxASecondAtMost) {
  CoilOnBehindAPoll();
  // Pressed a little after the poll went: the box's time-outs fall off the
  // second.
  Advance(milliseconds(30));
  const milliseconds pressed = now_;
  const std::size_t mark = platform_.journal.size();
  Start(false);
  EXPECT_EQ(results_.size(), 1u);
  bool again = false;
  while (now_ < pressed + milliseconds(1000)) {
    if (!again && now_ >= pressed + milliseconds(400)) {
      again = true;
      Start(false);
    }
    ASSERT_TRUE(line_.NextDeadline().has_value());
    EXPECT_LE(*line_.NextDeadline(), pressed + milliseconds(1000));
    const Lines sofar = platform_.Since(mark);
    ASSERT_EQ(std::count(sofar.begin(), sofar.end(), "open COM1"), 0)
        << "reopened after " << (now_ - pressed).count() << " ms";
    Advance(std::max(milliseconds(1), *line_.NextDeadline() - now_));
  }
  EXPECT_EQ(now_, pressed + StationLine::kEndWait);
  const Lines journal = platform_.Since(mark);
  ASSERT_GE(journal.size(), 2u);
  EXPECT_EQ(std::count(journal.begin(), journal.end(), "open COM1"), 1);
  EXPECT_EQ(journal.back(), "write 88 196");
  Answer({0x00});
  Answer({0x08});
  ASSERT_EQ(results_.size(), 2u);
  EXPECT_TRUE(results_.back().ok);
}

// What the box reports in P50X reaches the railway's observers through the
// line, and a change on the box's knob is not sent back.
TEST_F(StationLineTest, AKnobTurnOnTheBoxReachesTheRailwayAndNothingGoesBack) {
  struct Watcher final : RailwayObserver {
    Lines seen;
    void LocoChanged(const LocoChange& c) override {
      seen.push_back(std::to_string(c.loco.address) + " speed " + std::to_string(c.loco.drive.speed) + " step " +
                     std::to_string(c.loco.state.SpeedStep()));
    }
    void PowerChanged(TrackPower p) override { seen.push_back(p == TrackPower::Off ? "off" : "on"); }
  } watcher;
  railway_.AddObserver(&watcher);
  line_.Choose({LineMode::P50X, 2400});
  Start(false);
  Answer({0x00});
  Answer({0x08});
  watcher.seen.clear();
  const std::size_t mark = platform_.journal.size();
  Advance(P50xStation::kPollInterval);
  EXPECT_EQ(WritesSince(mark), Lines{"write 88 200"});
  Answer({0x01 | 0x08});  // locomotives changed, power went off
  // Address 3 at wire 51 (fine 50), forward, light off; then the status.
  Answer({51, 0x00, 3, 0x80, 51, 0x80});
  Answer({0x00});
  EXPECT_EQ(watcher.seen, (Lines{"3 speed 50 step 6", "off"}));
  EXPECT_EQ(WritesSince(mark), (Lines{"write 88 200", "write 88 201", "write 88 162"}));
  railway_.RemoveObserver(&watcher);
}

}  // namespace
}  // namespace ferrox
