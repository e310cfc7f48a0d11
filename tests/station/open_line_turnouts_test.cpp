// The turnouts of a program's line: made while the line is open, handed to
// their holder and taken back with the coil off before the line closes or
// starts again. Over the line on the scripted fake driver and a fake clock.

#include "station/turnouts/open_line_hand_over.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <vector>

#include "tests/station/fake_line.h"

namespace ferrox {
namespace {

using std::chrono::milliseconds;
using Lines = std::vector<std::string>;
constexpr milliseconds kCoil{250};

class OpenLineTurnoutsTest : public FakeLineTest {
 protected:
  OpenLineTurnoutsTest() {
    now_ = milliseconds(1000);
  }
  void Start(LineMode mode) {
    line_.Choose({mode, 2400});
    line_.Start("COM1", true, nullptr);
  }
  // The box answers each P50X start step.
  void AnswerStart() {
    Answer({0x00});
    Answer({0x08});
    Answer({0x00});
  }
  // The journal since `mark`, with the hand-overs.
  Lines Since(std::size_t mark) const { return platform_.Since(mark); }

  OpenLineTurnouts turnouts_{railway_, line_, link_, kCoil,
                             [this](TurnoutQueue* queue) {
                               held_ = queue;
                               platform_.journal.push_back(queue ? "handed over" : "taken back");
                             },
                             [this] { return TurnoutQueue::Clock::time_point(now_); }};
  TurnoutQueue* held_ = nullptr;
};

// P50: made once the port is open (asked for once), a coil switched off
// after the coil time on the frame's timer, and before the line closes the
// queue is taken back and a coil that is on switched off, ahead of the
// close.
TEST_F(OpenLineTurnoutsTest, P50TurnoutsLiveWhileThePortIsOpen) {
  EXPECT_FALSE(turnouts_.Follow()) << "no port yet";
  Start(LineMode::P50);
  EXPECT_TRUE(turnouts_.Follow());
  EXPECT_FALSE(turnouts_.Follow()) << "asked for twice";
  EXPECT_EQ(held_, nullptr) << "made inside the line's handling";
  turnouts_.Make();
  ASSERT_NE(held_, nullptr);
  EXPECT_TRUE(turnouts_.Open());
  EXPECT_EQ(turnouts_.Wait(), std::nullopt);

  std::size_t mark = platform_.journal.size();
  ASSERT_EQ(held_->Set({5, true}), TurnoutRefusal::None);
  EXPECT_EQ(turnouts_.Wait(), kCoil);
  now_ += kCoil;
  turnouts_.Fire();
  EXPECT_EQ(Since(mark), (Lines{"write 34 5", "write 32"}));
  EXPECT_EQ(turnouts_.Wait(), std::nullopt);

  ASSERT_EQ(held_->Set({6, false}), TurnoutRefusal::None);
  mark = platform_.journal.size();
  line_.Close();
  EXPECT_EQ(Since(mark), (Lines{"taken back", "write 32", "close COM1"}));
  EXPECT_FALSE(turnouts_.Open());
  EXPECT_FALSE(turnouts_.Follow()) << "the port is closed";
}

// A line that closes before the frame comes to make them: nothing is made.
TEST_F(OpenLineTurnoutsTest, NothingIsMadeForALineThatClosedMeanwhile) {
  Start(LineMode::P50);
  ASSERT_TRUE(turnouts_.Follow());
  line_.Close();
  turnouts_.Make();
  EXPECT_FALSE(turnouts_.Open());
  EXPECT_EQ(held_, nullptr);
  // Asked for again once the port is open again.
  Start(LineMode::P50);
  EXPECT_TRUE(turnouts_.Follow());
}

// P50X: made only once the station runs, over the station; a new start
// takes them back, with the coil off, before anything of the new start is
// written.
TEST_F(OpenLineTurnoutsTest, P50XTurnoutsLiveWhileTheStationRuns) {
  Start(LineMode::P50X);
  EXPECT_FALSE(turnouts_.Follow()) << "made while the box is probed";
  AnswerStart();
  ASSERT_TRUE(line_.Running());
  ASSERT_TRUE(turnouts_.Follow());
  turnouts_.Make();
  ASSERT_NE(held_, nullptr);
  std::size_t mark = platform_.journal.size();
  ASSERT_EQ(held_->Set({5, true}), TurnoutRefusal::None);
  EXPECT_EQ(WritesSince(mark), Lines{"write 88 144 5 64"}) << "the station's turnout command";

  mark = platform_.journal.size();
  Start(LineMode::P50X);
  const Lines journal = Since(mark);
  ASSERT_FALSE(journal.empty());
  EXPECT_EQ(journal.front(), "taken back");
  EXPECT_FALSE(turnouts_.Open());
  EXPECT_FALSE(turnouts_.Follow()) << "the new start has not been answered";
}

// Close(): taken back with the coil off, and never made again.
TEST_F(OpenLineTurnoutsTest, CloseEndsThemForGood) {
  Start(LineMode::P50);
  ASSERT_TRUE(turnouts_.Follow());
  turnouts_.Make();
  ASSERT_EQ(held_->Set({5, true}), TurnoutRefusal::None);
  const std::size_t mark = platform_.journal.size();
  turnouts_.Close();
  EXPECT_EQ(Since(mark), (Lines{"taken back", "write 32"}));
  EXPECT_FALSE(turnouts_.Follow());
  turnouts_.Make();
  EXPECT_FALSE(turnouts_.Open());
}

}  // namespace
}  // namespace ferrox
