// The panel's event handling, driven the way a frame drives it: each user
// action arrives as the plain event the control reports. A Windows speed box
// reports a write of its text at once, re-entering the handling; the tests
// run against both kinds of speed box.

#include "panel/panel_events.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <vector>

#include "panel/control_ids.h"
#include "panel/layout.h"

namespace ferrox {
namespace {

using Bytes = std::vector<uint8_t>;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

constexpr int kIdOk = kMessageOk, kIdCancel = kMessageCancel;

// A command station line: every port that exists opens, and records each
// write as one entry.
struct Railway final : SerialPlatform {
  struct Port final : SerialPort {
    Port(Railway& r, std::string n) : railway(r), name(std::move(n)) {}
    bool ReadLine(LineSettings&) override { return true; }
    bool WriteLine(const LineSettings&) override { return true; }
    bool ReadQueues(QueueSizes&) override { return true; }
    bool SetQueues(const QueueSizes&) override { return true; }
    WriteResult Write(std::span<const uint8_t> bytes) override {
      railway.writes[name].emplace_back(bytes.begin(), bytes.end());
      return {WriteResult::kTaken, bytes.size()};
    }
    Railway& railway;
    std::string name;
  };

  std::unique_ptr<SerialPort> Open(const std::string& name) override {
    if (missing.count(name)) return nullptr;
    return std::make_unique<Port>(*this, name);
  }
  void ShowPortFailure() override { ++failures; }

  std::set<std::string> missing;
  std::map<std::string, std::vector<Bytes>> writes;
  int failures = 0;
};

// The panel's controls as the handler sees them.
struct FakePanel final : PanelView {
  bool IsChecked(int id) override { return checked.count(id) > 0; }
  void SetText(int id, const std::string& text) override {
    texts[id] = text;
    if (id == IDC_SPEED_VALUE && reportsWrites) ReportEditChange();
  }
  bool SpeedBoxReportsWrites() const override { return reportsWrites; }
  int ShowMessage(const PanelMessage& message) override {
    shown.push_back(message.text);
    styles.push_back(message.style);
    return answer;
  }
  bool OpenWebPage(const char* address) override {
    opened.push_back(address);
    return browserWorks;
  }
  void EndPanel() override { ++ended; }

  void ReportEditChange() { SpeedTextChanged(*context); }

  PanelContext* context = nullptr;
  bool reportsWrites = true;
  std::set<int> checked;
  std::map<int, std::string> texts;
  std::vector<std::string> shown;
  std::vector<uint32_t> styles;
  int answer = kIdCancel;
  std::vector<std::string> opened;
  bool browserWorks = true;
  int ended = 0;
};

// Run with a speed box that reports its writes (Windows) and one that does
// not (Qt): the bytes must be the same.
class PanelEventsTest : public ::testing::TestWithParam<bool> {
 protected:
  PanelEventsTest() {
    view.context = &context;
    view.reportsWrites = GetParam();
  }

  void Command(int id) { ControlClicked(context, id); }
  // A check box or option button clicked into the given state.
  void Toggle(int id, bool on) {
    if (on) view.checked.insert(id);
    else view.checked.erase(id);
    Command(id);
  }
  void Slider(uint16_t position) { SliderMoved(context, position); }
  void Start() { Command(IDC_START); }
  std::vector<Bytes>& Sent(const std::string& port = "COM1") { return railway.writes[port]; }

  LocoState state;
  Railway railway;
  SerialLink link{railway};
  FakePanel view;
  PanelContext context{state, link, view};
};

TEST_P(PanelEventsTest, CommandsBeforeTheFirstStartGoNowhereButTheTextsFollow) {
  Toggle(IDC_FUNCTION, true);
  Toggle(IDC_F1, true);
  Command(IDC_DIRECTION);
  Command(IDC_STOP);
  Slider(4);
  Command(IDC_ADDRESS_UP);

  EXPECT_TRUE(railway.writes.empty());
  EXPECT_THAT(view.shown, IsEmpty());
  EXPECT_EQ(railway.failures, 0);
  EXPECT_EQ(view.texts[IDC_SPEED_VALUE], "4");
  EXPECT_EQ(view.texts[IDC_ADDRESS], " 2");

  // Opening the port repeats nothing: only Go goes out.
  Start();
  EXPECT_THAT(Sent(), ElementsAre(Bytes{96}));
}


TEST_P(PanelEventsTest, FunctionBoxSendsSpeedWithTheLightBit) {
  Start();
  Toggle(IDC_FUNCTION, true);
  Slider(14);
  Toggle(IDC_FUNCTION, false);
  EXPECT_THAT(Sent(), ElementsAre(Bytes{96}, Bytes{16, 1}, Bytes{30, 1}, Bytes{14, 1}));
}

TEST_P(PanelEventsTest, EveryFunctionsCommandCarriesAllFourBoxes) {
  Start();
  Command(IDC_ADDRESS_UP);
  Command(IDC_ADDRESS_UP);
  Toggle(IDC_F1, true);
  Toggle(IDC_F2, true);
  Toggle(IDC_F1, false);
  Toggle(IDC_F4, true);
  Toggle(IDC_F3, true);
  EXPECT_THAT(Sent(), ElementsAre(Bytes{96}, Bytes{65, 3}, Bytes{67, 3}, Bytes{66, 3}, Bytes{74, 3},
                                  Bytes{78, 3}));
}

TEST_P(PanelEventsTest, DirectionKeepsTheLightAndStopHasNoAddress) {
  Start();
  Command(IDC_DIRECTION);
  Toggle(IDC_FUNCTION, true);
  Command(IDC_DIRECTION);
  Command(IDC_STOP);
  EXPECT_THAT(Sent(), ElementsAre(Bytes{96}, Bytes{15, 1}, Bytes{16, 1}, Bytes{31, 1}, Bytes{97}));
  EXPECT_EQ(state.FunctionBit(), 16);
}

// Each reported position is stored, shown in the speed box and sent once,
// also when the thumb did not move (a key at the end of the range).
TEST_P(PanelEventsTest, EachReportedPositionSendsOneSpeedCommand) {
  Start();
  for (uint16_t position : {6, 14, 14, 0, 0, 3}) Slider(position);
  EXPECT_THAT(Sent(), ElementsAre(Bytes{96}, Bytes{6, 1}, Bytes{14, 1}, Bytes{14, 1}, Bytes{0, 1},
                                  Bytes{0, 1}, Bytes{3, 1}));
  EXPECT_EQ(view.texts[IDC_SPEED_VALUE], "3");
  EXPECT_EQ(state.SpeedStep(), 3);
}

TEST_P(PanelEventsTest, TypingIntoTheSpeedBoxResendsTheStoredStep) {
  Start();
  Toggle(IDC_FUNCTION, true);
  Slider(3);
  view.ReportEditChange();  // the user typed a digit
  view.ReportEditChange();  // and another
  EXPECT_THAT(Sent(), ElementsAre(Bytes{96}, Bytes{16, 1}, Bytes{19, 1}, Bytes{19, 1}, Bytes{19, 1}));
  EXPECT_EQ(state.SpeedStep(), 3);
}

TEST_P(PanelEventsTest, AddressButtonsClampAndWriteTheSpacedLabelWithoutSending) {
  Start();
  for (int i = 0; i < 120; ++i) Command(IDC_ADDRESS_UP);
  EXPECT_EQ(view.texts[IDC_ADDRESS], " 99");
  for (int i = 0; i < 120; ++i) Command(IDC_ADDRESS_DOWN);
  EXPECT_EQ(view.texts[IDC_ADDRESS], " 1");
  Command(IDC_ADDRESS_UP);
  EXPECT_EQ(view.texts[IDC_ADDRESS], " 2");
  Command(IDC_DIRECTION);
  EXPECT_THAT(Sent(), ElementsAre(Bytes{96}, Bytes{15, 2}));
}

TEST_P(PanelEventsTest, PortChoiceOnlyNamesThePortTheNextStartOpens) {
  Start();
  Toggle(IDC_COM1, false);
  Toggle(IDC_COM3, true);
  Command(IDC_STOP);  // still on COM1
  EXPECT_EQ(state.PortName(), "COM3");
  Start();
  Command(IDC_STOP);
  // A notification from an option that is not selected changes nothing.
  Command(IDC_COM2);
  EXPECT_EQ(state.PortName(), "COM3");

  EXPECT_THAT(Sent("COM1"), ElementsAre(Bytes{96}, Bytes{97}));
  EXPECT_THAT(Sent("COM3"), ElementsAre(Bytes{96}, Bytes{97}));
}

TEST_P(PanelEventsTest, StartOnAMissingPortReportsOnceAndLeavesNoPortOpen) {
  railway.missing.insert("COM2");
  Start();
  Toggle(IDC_COM2, true);
  Start();
  Command(IDC_STOP);
  EXPECT_EQ(railway.failures, 1);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_THAT(Sent("COM1"), ElementsAre(Bytes{96}));
}

TEST_P(PanelEventsTest, ExitAsksAndEndsOnlyOnOk) {
  Start();
  view.answer = kIdCancel;
  Command(IDC_EXIT);
  EXPECT_EQ(view.ended, 0);
  view.answer = kIdOk;
  Command(IDC_EXIT);
  EXPECT_EQ(view.ended, 1);

  EXPECT_THAT(view.shown, ElementsAre("Exit Ferrox?", "Exit Ferrox?"));
  EXPECT_THAT(view.styles, ElementsAre(0x2021u, 0x2021u));
  EXPECT_THAT(Sent(), ElementsAre(Bytes{96}));  // no Stop on the way out
  EXPECT_TRUE(link.IsOpen());
}

TEST_P(PanelEventsTest, InternetShowsTheConnectionMessageOnlyWhenThePageCannotBeOpened) {
  Command(IDC_INTERNET);
  EXPECT_THAT(view.shown, IsEmpty());
  view.browserWorks = false;
  Command(IDC_INTERNET);
  EXPECT_THAT(view.opened, ElementsAre(WebPageAddress, WebPageAddress));
  EXPECT_THAT(view.shown, ElementsAre("Please check your internet connection..."));
  EXPECT_THAT(view.styles, ElementsAre(0x2030u));
}

TEST_P(PanelEventsTest, ControlsWithoutAnActionDoNothing) {
  Start();
  Toggle(IDC_F1, true);
  railway.writes.clear();

  const int ignored[] = {kIdOk, kIdCancel, IDC_SPEED_SLIDER, IDC_SPEED_VALUE, IDC_ADDRESS,
                         IDC_PORT_FRAME, IDC_CREDIT_LINE};
  for (int id : ignored) Command(id);

  EXPECT_TRUE(railway.writes.empty());
  EXPECT_THAT(view.texts, IsEmpty());
  EXPECT_THAT(view.shown, IsEmpty());
  EXPECT_EQ(view.ended, 0);
}

INSTANTIATE_TEST_SUITE_P(SpeedBox, PanelEventsTest, ::testing::Bool(),
                         [](const auto& info) {
                           return info.param ? "ReportsWrites" : "Silent";
                         });

// The trackbar's keys: one step, a page of a fifth of the range, the ends;
// clamped, so a key at an end leaves the position where it is.
TEST(SliderKeyTest, MovesAsTheTrackbarDoes) {
  struct Case {
    SliderKey key;
    int from;
    int to;
  };
  const Case cases[] = {
      {SliderKey::Right, 5, 6},   {SliderKey::Down, 5, 6},     {SliderKey::Left, 5, 4},
      {SliderKey::Up, 5, 4},      {SliderKey::PageDown, 5, 7}, {SliderKey::PageUp, 5, 3},
      {SliderKey::Home, 9, 0},    {SliderKey::End, 3, 14},     {SliderKey::Right, 14, 14},
      {SliderKey::Up, 0, 0},      {SliderKey::PageDown, 13, 14}, {SliderKey::PageUp, 1, 0},
  };
  for (const Case& c : cases)
    EXPECT_EQ(SliderKeyPosition(c.key, c.from), c.to)
        << "key " << int(c.key) << " from " << c.from;
}

}  // namespace
}  // namespace ferrox
