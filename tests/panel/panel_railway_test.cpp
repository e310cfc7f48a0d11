// The panel beside other throttles: every command it sends is recorded in
// the shared railway, and it follows what others do to the locomotive at
// its address without sending anything.

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "panel/control_ids.h"
#include "panel/panel_events.h"
#include "tests/throttle/recording_line.h"

namespace ferrox {
namespace {

using Bytes = RecordingLine::Bytes;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// The panel's controls as a frame keeps them: ShowLoco sets them as the
// user would see them, and a speed box that reports its writes re-enters
// the handling, as a Windows edit control does.
struct FakePanel final : PanelView {
  bool IsChecked(int id) override { return checked.count(id) > 0; }
  void SetText(int id, const std::string& text) override {
    texts[id] = text;
    if (id == IDC_SPEED_VALUE && reportsWrites) SpeedTextChanged(*context);
  }
  bool SpeedBoxReportsWrites() const override { return reportsWrites; }
  int ShowMessage(const PanelMessage&) override { return kMessageCancel; }
  bool OpenWebPage(const char*) override { return true; }
  void EndPanel() override {}
  void ShowLoco(const LocoState& state) override {
    shownSteps.push_back(state.SpeedStep());
    const std::pair<int, bool> boxes[] = {{IDC_FUNCTION, state.FunctionBit() != 0},
                                          {IDC_F1, state.FBit(1) != 0}, {IDC_F2, state.FBit(2) != 0},
                                          {IDC_F3, state.FBit(3) != 0}, {IDC_F4, state.FBit(4) != 0}};
    for (auto [id, on] : boxes)
      if (on) checked.insert(id);
      else checked.erase(id);
  }

  PanelContext* context = nullptr;
  bool reportsWrites = true;
  std::set<int> checked;
  std::map<int, std::string> texts;
  std::vector<int> shownSteps;
};

// Every change the railway reports, with whether the panel was its source.
struct Changes final : RailwayObserver {
  void LocoChanged(const LocoChange& change) override {
    seen.push_back({change.loco.state.Address(), change.fields, change.source == panelTag});
  }
  void PowerChanged(TrackPower power) override { powers.push_back(power); }
  struct Seen {
    int address;
    uint32_t fields;
    bool fromPanel;
    bool operator==(const Seen&) const = default;
  };
  const void* panelTag = nullptr;
  std::vector<Seen> seen;
  std::vector<TrackPower> powers;
};

class PanelRailwayTest : public ::testing::TestWithParam<bool> {
 protected:
  PanelRailwayTest() {
    view.context = &context;
    view.reportsWrites = GetParam();
    changes.panelTag = &state;
    railway.AddObserver(&changes);
    line.writes.clear();
  }
  void Command(int id) { ControlClicked(context, id); }
  void Toggle(int id, bool on) {
    if (on) view.checked.insert(id);
    else view.checked.erase(id);
    Command(id);
  }
  // The change as another throttle's command reports it to the panel.
  void Follow(const LocoChange& change) { FollowLoco(state, view, change); }

  RecordingLine line;
  P50CommandStation p50{line.link};
  Railway railway{p50};
  Changes changes;
  LocoState state;
  FakePanel view;
  PanelContext context{state, line.link, view, &railway};
};

TEST_P(PanelRailwayTest, EveryPanelCommandIsRecordedOnceWithTheSameBytes) {
  Command(IDC_START);
  Command(IDC_ADDRESS_UP);
  Command(IDC_ADDRESS_UP);
  SliderMoved(context, 5);
  Toggle(IDC_FUNCTION, true);
  Toggle(IDC_F2, true);
  Command(IDC_DIRECTION);
  Command(IDC_STOP);
  // The panel's bytes, as without any railway.
  EXPECT_THAT(line.Take(), ElementsAre(Bytes{96}, Bytes{5, 3}, Bytes{21, 3}, Bytes{66, 3},
                                       Bytes{31, 3}, Bytes{97}));
  using S = Changes::Seen;
  EXPECT_THAT(changes.seen,
              ElementsAre(S{3, kSpeedField, true}, S{3, kSpeedField | kLightField, true},
                          S{3, FField(2), true}, S{3, kDirectionField | kSpeedField, true}));
  EXPECT_THAT(changes.powers, ElementsAre(TrackPower::On, TrackPower::Off));
  const RailwayLoco& loco = railway.Loco(3);
  EXPECT_FALSE(loco.forward);
  EXPECT_EQ(loco.state.SpeedStep(), 0);  // a P50 reverse stops it
  EXPECT_EQ(loco.state.FunctionBit(), 16);
  EXPECT_EQ(loco.state.FBits(), 2);
  EXPECT_EQ(state.SpeedStep(), 5);  // the panel's slider stays where it was
}

TEST_P(PanelRailwayTest, AStartOnAPortThatCannotOpenRecordsNoPower) {
  line.link.Close();
  struct NoPorts final : SerialPlatform {
    std::unique_ptr<SerialPort> Open(const std::string&) override { return nullptr; }
    void ShowPortFailure() override {}
  } none;
  SerialLink closed(none);
  PanelContext panel{state, closed, view, &railway};
  ControlClicked(panel, IDC_START);
  EXPECT_THAT(changes.powers, IsEmpty());
  EXPECT_EQ(railway.Power(), TrackPower::Unknown);
}

TEST_P(PanelRailwayTest, FollowsAnotherThrottleAtItsAddressWithoutSending) {
  railway.SetLight(1, true, nullptr);
  railway.SetF(1, 3, true, nullptr);
  railway.SetSpeed(1, 9, &railway);
  line.Take();
  Follow({railway.Loco(1), kSpeedField, &railway});
  EXPECT_THAT(line.Take(), IsEmpty());
  EXPECT_THAT(view.shownSteps, ElementsAre(9));
  EXPECT_EQ(state.SpeedStep(), 9);
  EXPECT_EQ(state.FunctionBit(), 16);
  EXPECT_EQ(state.FBits(), 4);
  // The panel's next commands carry what it now shows.
  Toggle(IDC_F1, true);
  SliderMoved(context, 10);
  EXPECT_THAT(line.Take(), ElementsAre(Bytes{64 + 1 + 4, 1}, Bytes{10 + 16, 1}));
}

TEST_P(PanelRailwayTest, IgnoresOtherAddressesAndItsOwnCommands) {
  railway.SetSpeed(2, 9, nullptr);
  Follow({railway.Loco(2), kSpeedField, nullptr});
  SliderMoved(context, 4);
  Follow({railway.Loco(1), kSpeedField, &state});
  EXPECT_THAT(view.shownSteps, IsEmpty());
  EXPECT_EQ(state.SpeedStep(), 4);
  EXPECT_EQ(state.Address(), 1);
}

INSTANTIATE_TEST_SUITE_P(SpeedBox, PanelRailwayTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "ReportsWrites" : "Silent"; });

}  // namespace
}  // namespace ferrox
