// The panel over the railway's command set: its commands are its own state,
// whatever the railway holds for the address, and it follows what the box
// reports with the command set's step of the speed.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <set>
#include <vector>

#include "panel/control_ids.h"
#include "panel/panel_events.h"
#include "tests/station/fake_command_station.h"
#include "tests/throttle/recording_line.h"

namespace ferrox {
namespace {

using Bytes = RecordingLine::Bytes;
using Sent = FakeCommandStation::Sent;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// A panel whose speed box does not report writes.
struct QuietPanel final : PanelView {
  bool IsChecked(int id) override { return checked.count(id) > 0; }
  void SetText(int, const std::string&) override {}
  bool SpeedBoxReportsWrites() const override { return false; }
  int ShowMessage(const PanelMessage&) override { return kMessageCancel; }
  bool OpenWebPage(const char*) override { return true; }
  void EndPanel() override {}
  void ShowLoco(const LocoState& state) override { shownSteps.push_back(state.SpeedStep()); }

  std::set<int> checked;
  std::vector<int> shownSteps;
};

// Follows the railway as a frame does.
struct Follower final : RailwayObserver {
  Follower(LocoState& s, PanelView& v) : state(s), view(v) {}
  void LocoChanged(const LocoChange& change) override { FollowLoco(state, view, change); }
  void PowerChanged(TrackPower) override {}
  LocoState& state;
  PanelView& view;
};

TEST(PanelCommandSetTest, ThePanelSendsItsOwnStateAtAnAddressAPhoneDroveDifferently) {
  RecordingLine line;
  P50CommandStation p50(line.link);
  Railway railway(p50);
  LocoState state(3);
  QuietPanel view;
  PanelContext panel{state, line.link, view, &railway};
  view.checked = {IDC_FUNCTION, IDC_F2};
  ControlClicked(panel, IDC_FUNCTION);
  ControlClicked(panel, IDC_F2);
  // A phone drives address 4 otherwise.
  railway.SetF(4, 1, true, nullptr);
  railway.SetSpeed(4, 9, nullptr);
  line.Take();
  ControlClicked(panel, IDC_ADDRESS_UP);
  view.checked.insert(IDC_F3);
  ControlClicked(panel, IDC_F3);
  ControlClicked(panel, IDC_DIRECTION);
  SliderMoved(panel, 2);
  // The bytes of the panel's own boxes, as without a railway.
  EXPECT_THAT(line.Take(),
              ElementsAre(Bytes{0x40 + 2 + 4, 4}, Bytes{0x0F + 16, 4}, Bytes{2 + 16, 4}));
  EXPECT_EQ(railway.Loco(4).state.FBits(), 6);
}

TEST(PanelCommandSetTest, ThePanelDrivesThroughTheCommandSetAndFollowsTheBoxInItsSteps) {
  FakeCommandStation station;
  Railway railway(station);
  RecordingLine line;
  LocoState state(3);
  QuietPanel view;
  PanelContext panel{state, line.link, view, &railway};
  Follower follower(state, view);
  railway.AddObserver(&follower);

  SliderMoved(panel, 5);
  view.checked = {IDC_F1};
  ControlClicked(panel, IDC_F1);
  ControlClicked(panel, IDC_STOP);
  EXPECT_THAT(station.sent, ElementsAre(Sent{3, Drive(45, true), kSpeedField | kLightField},
                                        Sent{3, Drive(45, true, {1}), kFunctionFields}));
  EXPECT_THAT(station.powers, ElementsAre(false));
  EXPECT_THAT(line.Take(), IsEmpty());  // the command set sends, not the panel
  EXPECT_THAT(view.shownSteps, IsEmpty());

  station.Clear();
  station.listener->LocoReported(3, Drive(77, true, {1}));
  EXPECT_THAT(view.shownSteps, ElementsAre(8));  // the command set's step of 77
  EXPECT_EQ(state.SpeedStep(), 8);
  station.listener->LocoReported(30, Drive(90, true));
  EXPECT_THAT(view.shownSteps, ElementsAre(8));
  EXPECT_TRUE(station.Quiet());
  railway.RemoveObserver(&follower);
}

}  // namespace
}  // namespace ferrox
