// The panel's event handling, driven the way the window layer drives it:
// each user action arrives as the message the control reports, and writing
// the speed box's text reports EN_CHANGE at once, re-entering the handler.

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

constexpr uint32_t kInitDialog = 0x0110, kClose = 0x0010, kDestroy = 0x0002;
constexpr uint16_t kClicked = 0;  // BN_CLICKED
constexpr int kIdOk = 1, kIdCancel = 2;

// A command station line: every port that exists opens, and records each
// write as one entry.
struct Railway final : SerialPlatform {
  struct Port final : SerialPort {
    Port(Railway& r, std::string n) : railway(r), name(std::move(n)) {}
    bool ReadLine(LineSettings&) override { return true; }
    bool WriteLine(const LineSettings&) override { return true; }
    bool ReadQueues(QueueSizes&) override { return true; }
    bool SetQueues(const QueueSizes&) override { return true; }
    bool Write(std::span<const uint8_t> bytes, std::size_t& written) override {
      railway.writes[name].emplace_back(bytes.begin(), bytes.end());
      written = bytes.size();
      return true;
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
  int32_t SliderPosition() override { return slider; }
  void SetText(int id, const std::string& text) override {
    texts[id] = text;
    if (id == IDC_SPEED_VALUE) ReportEditChange();
  }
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

  void ReportEditChange() {
    HandlePanelEvent(*context, panel_msg::kCommand, uint64_t(panel_msg::kEditChange) << 16 | IDC_SPEED_VALUE, 0);
  }

  PanelContext* context = nullptr;
  std::set<int> checked;
  int32_t slider = 0;
  std::map<int, std::string> texts;
  std::vector<std::string> shown;
  std::vector<uint32_t> styles;
  int answer = kIdCancel;
  std::vector<std::string> opened;
  bool browserWorks = true;
  int ended = 0;
};

class PanelEventsTest : public ::testing::Test {
 protected:
  PanelEventsTest() { view.context = &context; }

  int32_t Command(int id, uint16_t code = kClicked) {
    return HandlePanelEvent(context, panel_msg::kCommand, uint64_t(code) << 16 | uint16_t(id), 0);
  }
  // A check box or option button clicked into the given state.
  void Toggle(int id, bool on) {
    if (on) view.checked.insert(id);
    else view.checked.erase(id);
    Command(id);
  }
  int32_t Slider(uint16_t code, uint16_t thumb = 0) {
    return HandlePanelEvent(context, panel_msg::kHScroll, uint64_t(thumb) << 16 | code, 0);
  }
  void Start() { Command(IDC_START); }
  std::vector<Bytes>& Sent(const std::string& port = "COM1") { return railway.writes[port]; }

  LocoState state;
  Railway railway;
  SerialLink link{railway};
  FakePanel view;
  PanelContext context{state, link, view};
};

TEST_F(PanelEventsTest, CommandsBeforeTheFirstStartGoNowhereButTheTextsFollow) {
  Toggle(IDC_FUNCTION, true);
  Toggle(IDC_F1, true);
  Command(IDC_DIRECTION);
  Command(IDC_STOP);
  view.slider = 4;
  Slider(panel_msg::kPageDown);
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


TEST_F(PanelEventsTest, FunctionBoxSendsSpeedWithTheLightBit) {
  Start();
  Toggle(IDC_FUNCTION, true);
  view.slider = 14;
  Slider(panel_msg::kBottom);
  Toggle(IDC_FUNCTION, false);
  EXPECT_THAT(Sent(), ElementsAre(Bytes{96}, Bytes{16, 1}, Bytes{30, 1}, Bytes{14, 1}));
}

TEST_F(PanelEventsTest, EveryFunctionsCommandCarriesAllFourBoxes) {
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

TEST_F(PanelEventsTest, DirectionKeepsTheLightAndStopHasNoAddress) {
  Start();
  Command(IDC_DIRECTION);
  Toggle(IDC_FUNCTION, true);
  Command(IDC_DIRECTION);
  Command(IDC_STOP);
  EXPECT_THAT(Sent(), ElementsAre(Bytes{96}, Bytes{15, 1}, Bytes{16, 1}, Bytes{31, 1}, Bytes{97}));
  EXPECT_EQ(state.FunctionBit(), 16);
}

// Each handled slider event stores the step, shows it in the speed box and
// sends exactly one Speed command, through the box's change report.
TEST_F(PanelEventsTest, SliderEventsSendOneSpeedEachAndIgnoreTheEndOfAMove) {
  struct Case {
    uint16_t code;
    int32_t position;  // what TBM_GETPOS answers
    uint16_t thumb;    // the position that comes with a thumb move
    std::vector<Bytes> sent;
    const char* text;  // the speed box afterwards
  };
  const Case cases[] = {
      {panel_msg::kLineDown, 6, 0, {{6, 1}}, "6"},
      {panel_msg::kLineUp, 4, 0, {{4, 1}}, "4"},
      {panel_msg::kPageDown, 9, 0, {{9, 1}}, "9"},
      {panel_msg::kPageUp, 1, 0, {{1, 1}}, "1"},
      {panel_msg::kBottom, 14, 0, {{14, 1}}, "14"},
      {panel_msg::kTop, 0, 0, {{0, 1}}, "0"},
      {panel_msg::kThumbTrack, 7, 3, {{3, 1}}, "3"},
      {panel_msg::kThumbPosition, 3, 3, {}, ""},
      {panel_msg::kEndTrack, 3, 0, {}, ""},
      // Only the low 16 bits of the position are the step.
      {panel_msg::kLineDown, 0x10005, 0, {{5, 1}}, "5"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << "scroll code " << c.code);
    LocoState fresh;
    state = fresh;
    view.texts.clear();
    railway.writes.clear();
    Start();
    view.slider = c.position;

    EXPECT_EQ(Slider(c.code, c.thumb), 0);

    std::vector<Bytes> expected{{96}};
    expected.insert(expected.end(), c.sent.begin(), c.sent.end());
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(view.texts[IDC_SPEED_VALUE], c.text);
  }
}

TEST_F(PanelEventsTest, TypingIntoTheSpeedBoxResendsTheStoredStep) {
  Start();
  Toggle(IDC_FUNCTION, true);
  Slider(panel_msg::kThumbTrack, 3);
  view.ReportEditChange();  // the user typed a digit
  view.ReportEditChange();  // and another
  EXPECT_THAT(Sent(), ElementsAre(Bytes{96}, Bytes{16, 1}, Bytes{19, 1}, Bytes{19, 1}, Bytes{19, 1}));
  EXPECT_EQ(state.SpeedStep(), 3);
}

TEST_F(PanelEventsTest, AddressButtonsClampAndWriteTheSpacedLabelWithoutSending) {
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

TEST_F(PanelEventsTest, PortChoiceOnlyNamesThePortTheNextStartOpens) {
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

TEST_F(PanelEventsTest, StartOnAMissingPortReportsOnceAndLeavesNoPortOpen) {
  railway.missing.insert("COM2");
  Start();
  Toggle(IDC_COM2, true);
  Start();
  Command(IDC_STOP);
  EXPECT_EQ(railway.failures, 1);
  EXPECT_FALSE(link.IsOpen());
  EXPECT_THAT(Sent("COM1"), ElementsAre(Bytes{96}));
}

TEST_F(PanelEventsTest, ExitAsksAndEndsOnlyOnOk) {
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

TEST_F(PanelEventsTest, InternetShowsTheConnectionMessageOnlyWhenThePageCannotBeOpened) {
  Command(IDC_INTERNET);
  EXPECT_THAT(view.shown, IsEmpty());
  view.browserWorks = false;
  Command(IDC_INTERNET);
  EXPECT_THAT(view.opened, ElementsAre(WebPageAddress, WebPageAddress));
  EXPECT_THAT(view.shown, ElementsAre("Please check your internet connection..."));
  EXPECT_THAT(view.styles, ElementsAre(0x2030u));
}

TEST_F(PanelEventsTest, KeyboardAndWindowMessagesAreLeftToTheWindowLayer) {
  Start();
  Toggle(IDC_F1, true);
  railway.writes.clear();

  const int ignored[] = {kIdOk, kIdCancel, IDC_SPEED_SLIDER, IDC_SPEED_VALUE, IDC_ADDRESS,
                         IDC_PORT_FRAME, IDC_CREDIT_LINE};
  for (int id : ignored) EXPECT_EQ(Command(id), 0);
  for (uint32_t message : {kInitDialog, kClose, kDestroy})
    EXPECT_EQ(HandlePanelEvent(context, message, IDC_STOP, 0), 0);

  EXPECT_TRUE(railway.writes.empty());
  EXPECT_THAT(view.texts, IsEmpty());
  EXPECT_EQ(view.ended, 0);
}

}  // namespace
}  // namespace ferrox
