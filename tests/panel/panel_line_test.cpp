// The panel over the station line: Start / Initialize in either command set,
// the context menu's choice, the port options' tooltips, the command
// station's messages one at a time, and the panel following the box's knob.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "panel/control_ids.h"
#include "panel/panel_events.h"
#include "station/line/station_line.h"
#include "tests/station/fake_line.h"
#include "tests/station/fake_serial_port.h"

namespace ferrox {
namespace {

using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

struct LinePanel final : PanelView {
  bool IsChecked(int id) override { return checked.count(id) > 0; }
  void SetText(int id, const std::string& text) override {
    if (id == IDC_SPEED_VALUE) speedText = text;
  }
  bool SpeedBoxReportsWrites() const override { return false; }
  int ShowMessage(const PanelMessage& message) override {
    shown.push_back(message.text);
    maxOpen = std::max(maxOpen, ++open);
    if (whileShown) whileShown();
    --open;
    return kMessageOk;
  }
  bool OpenWebPage(const char*) override { return true; }
  void EndPanel() override {}
  void ShowLoco(const LocoState& state) override {
    shownSteps.push_back(state.SpeedStep());
    speedText = SpeedText(state);
  }
  void Notice(const std::string& text) override { notices.push_back(text); }
  void ShowLineMode() override { ++modeShown; }

  std::set<int> checked;
  std::string speedText;
  Lines shown;
  std::function<void()> whileShown;
  std::vector<int> shownSteps;
  Lines notices;
  int modeShown = 0;
  int open = 0;     // message boxes open now
  int maxOpen = 0;  // the most open at once
};

struct Follower final : RailwayObserver {
  Follower(LocoState& s, PanelView& v) : state(s), view(v) {}
  void LocoChanged(const LocoChange& change) override { FollowLoco(state, view, change); }
  void PowerChanged(TrackPower) override {}
  LocoState& state;
  PanelView& view;
};

class PanelLineTest : public FakeLineTest {
 protected:
  PanelLineTest() { railway_.AddObserver(&follower_); }
  ~PanelLineTest() override { railway_.RemoveObserver(&follower_); }

  LocoState state_{3};
  LinePanel view_;
  PanelContext panel_{state_, link_, view_, &railway_, &line_};
  Follower follower_{state_, view_};
};

// In P50 the panel's Start / Initialize is today's, call for call, with or
// without the line, and records track power on.
TEST_F(PanelLineTest, P50StartIsTheSameWithTheLine) {
  fake::FakeSerialPlatform bare;
  SerialLink bareLink(bare);
  LocoState bareState(3);
  LinePanel bareView;
  PanelContext barePanel{bareState, bareLink, bareView, nullptr};
  ControlClicked(barePanel, IDC_START);
  ControlClicked(panel_, IDC_START);
  EXPECT_EQ(platform_.journal, bare.journal);
  EXPECT_EQ(railway_.Power(), TrackPower::On);
  EXPECT_EQ(view_.notices, Lines{});
}

// In P50X Start probes, reads power and switches it on; the panel then
// drives in P50X bytes.
TEST_F(PanelLineTest, P50XStartThenThePanelDrivesInP50X) {
  LineModeChosen(panel_, LineMode::P50X);
  ControlClicked(panel_, IDC_START);
  Answer({0x00});
  Answer({0x00});
  Answer({0x00});
  EXPECT_EQ(railway_.Power(), TrackPower::On);
  EXPECT_EQ(WritesSince(0), (Lines{"write 88 196", "write 88 162", "write 88 167"}));
  const std::size_t mark = platform_.journal.size();
  SliderMoved(panel_, 5);
  Answer({0x00});
  view_.checked = {IDC_F1};
  ControlClicked(panel_, IDC_F1);
  Answer({0x00});
  ControlClicked(panel_, IDC_DIRECTION);
  Answer({0x00});
  // Step 5 is wire 38; F1 rides in the same command; a reverse goes with
  // speed 0.
  EXPECT_EQ(WritesSince(mark), (Lines{"write 88 128 3 0 38 224", "write 88 128 3 0 38 225",
                                      "write 88 128 3 0 0 193"}));
}

// No answer at Start: the message naming the causes comes to the view, and
// the port is closed.
TEST_F(PanelLineTest, P50XStartWithoutAnAnswerTellsTheViewAndClosesThePort) {
  LineModeChosen(panel_, LineMode::P50X);
  ControlClicked(panel_, IDC_START);
  Advance(P50xStation::kAnswerTimeout);
  EXPECT_EQ(view_.notices, Lines{});
  Advance(P50xStation::kAnswerTimeout);
  ASSERT_EQ(view_.notices.size(), 1u);
  EXPECT_NE(view_.notices[0].find("does not answer at 2400 baud"), std::string::npos) << view_.notices[0];
  EXPECT_FALSE(link_.IsOpen());
  EXPECT_NE(railway_.Power(), TrackPower::On);
}

// The menu checks the chosen set; a choice keeps the rate and takes effect
// at the next Start, which the tooltips tell until then.
TEST_F(PanelLineTest, TheMenuChoosesForTheNextStartAndTheTooltipsSaySo) {
  line_.Choose({LineMode::P50, 9600});
  ControlClicked(panel_, IDC_START);
  EXPECT_EQ(PortOptionToolTip("COM1", "/dev/ttyS0", line_),
            "COM1: /dev/ttyS0. Command set: P50 (14 steps) at 9600 baud");
  auto menu = LineModeMenu(line_);
  EXPECT_EQ(std::string(menu[0].text), "P50 (14 steps)");
  EXPECT_EQ(std::string(menu[1].text), "P50X (126 steps, reads the command station)");
  EXPECT_TRUE(menu[0].checked);
  EXPECT_FALSE(menu[1].checked);

  const int shownBefore = view_.modeShown;
  LineModeChosen(panel_, LineMode::P50X);
  EXPECT_EQ(view_.modeShown, shownBefore + 1);
  menu = LineModeMenu(line_);
  EXPECT_FALSE(menu[0].checked);
  EXPECT_TRUE(menu[1].checked);
  EXPECT_EQ(line_.Chosen(), (LineChoice{LineMode::P50X, 9600}));
  EXPECT_EQ(line_.InUse().mode, LineMode::P50);
  EXPECT_EQ(PortOptionToolTip("COM2", "", line_),
            "COM2. Command set: P50 (14 steps) at 9600 baud; P50X (126 steps, reads the command station) at "
            "9600 baud from the next Start");

  ControlClicked(panel_, IDC_START);
  EXPECT_EQ(view_.modeShown, shownBefore + 2);
  EXPECT_EQ(line_.InUse().mode, LineMode::P50X);
  EXPECT_EQ(PortOptionToolTip("COM2", "", line_),
            "COM2. Command set: P50X (126 steps, reads the command station) at 9600 baud");
}

// The box's knob turns address 3 to 50 of 126: the slider and the speed
// box show the nearest of the panel's steps, and nothing goes back.
TEST_F(PanelLineTest, ThePanelFollowsTheKnobInItsOwnStepsAndSendsNothing) {
  LineModeChosen(panel_, LineMode::P50X);
  ControlClicked(panel_, IDC_START);
  Answer({0x00});
  Answer({0x08});
  Answer({0x00});
  const std::size_t mark = platform_.journal.size();
  Advance(P50xStation::kPollInterval);
  Answer({0x01});
  Answer({51, 0x00, 3, 0x80, 51, 0x80});
  EXPECT_EQ(view_.shownSteps, std::vector<int>{6});
  EXPECT_EQ(view_.speedText, "6");
  EXPECT_EQ(state_.SpeedStep(), 6);
  EXPECT_EQ(WritesSince(mark), (Lines{"write 88 200", "write 88 201"}));
}

// The box refuses the panel's locomotive (0x0D: another device holds it)
// through a slider drag: one notice for the run of refusals, however many
// steps the drag sends; a command the box takes again arms the next one. A
// refusal for another address tells the panel nothing. The panel's window
// hands the railway's LocoRefused and LocoAccepted on, as this observer
// does.
TEST_F(PanelLineTest, ALocomotiveHeldElsewhereIsToldOncePerRunOfRefusals) {
  struct Refusals final : RailwayObserver {
    explicit Refusals(PanelContext& p) : panel(p) {}
    void LocoChanged(const LocoChange&) override {}
    void PowerChanged(TrackPower) override {}
    void LocoRefused(int address, const std::string&) override { LocoRefusedByBox(panel, address); }
    void LocoAccepted(int address) override { LocoAcceptedByBox(panel, address); }
    PanelContext& panel;
  } refusals(panel_);
  railway_.AddObserver(&refusals);
  LineModeChosen(panel_, LineMode::P50X);
  ControlClicked(panel_, IDC_START);
  Answer({0x00});
  Answer({0x08});
  Answer({0x00});
  ASSERT_TRUE(line_.Running());
  // Another locomotive held elsewhere: not the panel's business. (After
  // each refusal the box is asked what it kept: 0x84 answered "no data".)
  railway_.SetFineSpeed(7, 20, nullptr);
  Answer({0x0D});
  Answer({0x0A});
  EXPECT_EQ(view_.notices, Lines{});

  // The box's answer to each step: 0D held, 00 taken.
  struct Step {
    int position;
    uint8_t answer;
    std::size_t toldSoFar;
  };
  const Step drag[] = {{1, 0x0D, 1}, {2, 0x0D, 1}, {3, 0x0D, 1}, {4, 0x00, 1}, {5, 0x0D, 2}, {6, 0x0D, 2}};
  for (const Step& step : drag) {
    SliderMoved(panel_, uint16_t(step.position));
    Answer({step.answer});
    if (step.answer == 0x0D) Answer({0x0A});
    EXPECT_EQ(view_.notices.size(), step.toldSoFar) << "step " << step.position;
  }
  ASSERT_EQ(view_.notices.size(), 2u);
  EXPECT_EQ(view_.notices[0], view_.notices[1]);
  EXPECT_NE(view_.notices[0].find("locomotive 3"), std::string::npos) << view_.notices[0];
  EXPECT_NE(view_.notices[0].find("another device"), std::string::npos) << view_.notices[0];

  // Another locomotive taken: the panel's run goes on.
  railway_.SetFineSpeed(8, 20, nullptr);
  Answer({0x00});
  SliderMoved(panel_, 7);
  Answer({0x0D});
  EXPECT_EQ(view_.notices.size(), 2u);
  railway_.RemoveObserver(&refusals);
}

// Messages come one box at a time: one taken while a box is open waits for
// it, equal texts are not queued twice, and the frame is asked to show them
// once per batch.
TEST(PanelNoticesTest, OneBoxAtATimeAndNothingTwice) {
  PanelNotices notices;
  LinePanel view;
  EXPECT_TRUE(notices.Take("stopped answering"));
  EXPECT_FALSE(notices.Take("refused power"));
  EXPECT_FALSE(notices.Take("stopped answering"));
  int opened = 0;
  view.whileShown = [&] {
    // The line goes on while a box is open: a message then waits.
    if (++opened == 1) {
      EXPECT_FALSE(notices.Take("answers again"));
      notices.ShowWaiting(view);  // a second call meanwhile opens nothing
    }
  };
  notices.ShowWaiting(view);
  EXPECT_EQ(view.shown, (Lines{"stopped answering", "refused power", "answers again"}));
  EXPECT_EQ(view.maxOpen, 1);
  EXPECT_TRUE(notices.Take("stopped answering"));

  PanelNotices flooded;
  for (int i = 0; i < 10; ++i) flooded.Take("message " + std::to_string(i));
  LinePanel quiet;
  flooded.ShowWaiting(quiet);
  EXPECT_EQ(quiet.shown, (Lines{"message 6", "message 7", "message 8", "message 9"}));
}

}  // namespace
}  // namespace ferrox
