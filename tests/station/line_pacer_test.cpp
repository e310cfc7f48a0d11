// The frame's timer for the line: when it fires and what it does then, over
// the scripted fake driver and a fake clock.

#include "station/line/line_pacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>
#include <string>
#include <vector>

#include "tests/station/fake_line.h"

namespace ferrox {
namespace {

using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

class LinePacerTest : public FakeLineTest {
 protected:
  LinePacerTest() { now_ = milliseconds(1000); }
  void Start(LineMode mode) {
    line_.Choose({mode, 2400});
    line_.Start("COM1", true, [this](const StationLine::StartResult& result) { started_ = result.ok; });
  }
  // The box answers; the frame learns of it only from its timer.
  void Queue(std::initializer_list<uint8_t> bytes) { platform_.Answer("COM1", bytes); }
  // The clock moves on by the timer's wait, and the timer fires.
  void FireAfterWait() {
    const std::optional<milliseconds> wait = pacer_.Wait();
    ASSERT_TRUE(wait.has_value()) << "no timer";
    now_ += *wait;
    pacer_.Fire();
  }

  LinePacer pacer_{line_, [this] { return now_; }};
  std::optional<bool> started_;
};

// P50 reads nothing and has no deadline: no timer, before or after Start,
// and a timer that fires anyway sends nothing.
TEST_F(LinePacerTest, P50HasNoTimer) {
  EXPECT_EQ(pacer_.Wait(), std::nullopt);
  Start(LineMode::P50);
  ASSERT_EQ(started_, true);
  EXPECT_FALSE(pacer_.Polls());
  EXPECT_EQ(pacer_.Wait(), std::nullopt);
  const std::size_t mark = platform_.journal.size();
  Queue({0x00});
  pacer_.Fire();
  EXPECT_EQ(platform_.Since(mark), Lines{});
}

// A port without a readable descriptor: the timer reads the port every
// 10 ms while the box is probed and while the line runs, and the whole start
// and the polls go by the timer alone.
TEST_F(LinePacerTest, APortWithoutADescriptorIsReadOnTheTimerWhileP50XWaitsOrRuns) {
  const std::size_t mark = platform_.journal.size();
  Start(LineMode::P50X);
  EXPECT_TRUE(pacer_.Polls());
  EXPECT_EQ(pacer_.Wait(), LinePacer::kPollInterval);
  Queue({0x00});
  FireAfterWait();
  Queue({0x00});
  FireAfterWait();
  Queue({0x00});
  FireAfterWait();
  EXPECT_EQ(started_, true);
  EXPECT_EQ(WritesSince(mark), (Lines{"write 88 196", "write 88 162", "write 88 167"}));
  // Running with nothing on the wire: still read, so that a command given
  // meanwhile has its answer taken at once; the poll goes at its time.
  EXPECT_TRUE(line_.Running());
  EXPECT_FALSE(line_.AwaitingAnswer());
  EXPECT_EQ(pacer_.Wait(), LinePacer::kPollInterval);
  const std::size_t running = platform_.journal.size();
  for (int i = 0; i < 9; ++i) FireAfterWait();
  EXPECT_EQ(WritesSince(running), Lines{}) << "polled before its time";
  FireAfterWait();
  ASSERT_EQ(WritesSince(running).size(), 1u) << "the change poll";
  EXPECT_TRUE(line_.AwaitingAnswer());
}

// A box that never answers: the start fails on the timer, the port closes,
// and the timer stops.
TEST_F(LinePacerTest, TheTimerStopsWhenTheStartFails) {
  Start(LineMode::P50X);
  for (int i = 0; i < 100 && !started_; ++i) FireAfterWait();
  EXPECT_EQ(started_, false);
  EXPECT_FALSE(link_.IsOpen());
  EXPECT_FALSE(pacer_.Polls());
  EXPECT_EQ(pacer_.Wait(), std::nullopt);
}

// A port with a readable descriptor: the frame watches it, the timer waits
// for the deadline alone and reads nothing; a timer that fires early ticks
// nothing, and one that is late waits 0.
TEST_F(LinePacerTest, APortWithADescriptorWaitsForTheDeadlineOnly) {
  platform_.readableHandle = 7;
  const std::size_t mark = platform_.journal.size();
  Start(LineMode::P50X);
  EXPECT_FALSE(pacer_.Polls());
  EXPECT_EQ(pacer_.Wait(), P50xStation::kAnswerTimeout);
  Queue({0x00});
  now_ += milliseconds(100);
  pacer_.Fire();
  EXPECT_EQ(WritesSince(mark), Lines{"write 88 196"}) << "the timer read the port";
  pacer_.Readable();
  EXPECT_EQ(WritesSince(mark), (Lines{"write 88 196", "write 88 162"}));
  EXPECT_EQ(pacer_.Wait(), P50xStation::kAnswerTimeout);
  now_ += milliseconds(400);
  EXPECT_EQ(pacer_.Wait(), milliseconds(0));
  const std::size_t late = platform_.journal.size();
  pacer_.Fire();
  EXPECT_EQ(started_, false) << ::testing::PrintToString(platform_.Since(late));
}

}  // namespace
}  // namespace ferrox
