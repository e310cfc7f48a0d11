// The panel opens: window, controls, initial state, keyboard order, and the
// ways it closes or stays open.

#include <gtest/gtest.h>

#include <strings.h>

#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include "panel/layout.h"
#include "tests/e2e/harness/panel_test.h"

namespace ferrox::e2e {
namespace {

// Window style bits, as Windows defines them.
constexpr unsigned WS_CHILD = 0x40000000, WS_VISIBLE = 0x10000000, WS_BORDER = 0x00800000,
                   WS_TABSTOP = 0x00010000, WS_SYSMENU = 0x00080000, WS_MINIMIZEBOX = 0x00020000,
                   WS_MAXIMIZEBOX = 0x00010000, WS_THICKFRAME = 0x00040000,
                   WS_CAPTION = 0x00C00000, WS_POPUP = 0x80000000;
constexpr unsigned WS_EX_WINDOWEDGE = 0x100, WS_EX_CONTROLPARENT = 0x10000,
                   WS_EX_STATICEDGE = 0x20000;
constexpr unsigned SS_LEFT = 0, SS_CENTER = 1;
constexpr unsigned BS_PUSHBUTTON = 0, BS_AUTOCHECKBOX = 3, BS_GROUPBOX = 7,
                   BS_AUTORADIOBUTTON = 9, BS_BITMAP = 0x80, BS_LEFT = 0x100, BS_TOP = 0x400;
constexpr unsigned ES_CENTER = 1, ES_AUTOHSCROLL = 0x80;

// The complete style each kind of control must carry.
unsigned ExpectedStyle(ControlStyle style) {
  constexpr unsigned base = WS_CHILD | WS_VISIBLE;
  switch (style) {
    case ControlStyle::Trackbar: return base | WS_BORDER;
    case ControlStyle::Label: return base | SS_LEFT;
    case ControlStyle::LabelCentred: return base | SS_CENTER;
    case ControlStyle::CheckBox: return base | WS_TABSTOP | BS_AUTOCHECKBOX;
    case ControlStyle::OptionButton: return base | WS_TABSTOP | BS_AUTORADIOBUTTON;
    case ControlStyle::GroupBox: return base | BS_GROUPBOX | BS_LEFT | BS_TOP;
    case ControlStyle::ImageButton: return base | WS_TABSTOP | BS_PUSHBUTTON | BS_BITMAP;
    case ControlStyle::Edit: return base | WS_TABSTOP | ES_CENTER | ES_AUTOHSCROLL;
  }
  return 0;
}

const char* ClassName(ControlClass cls) {
  switch (cls) {
    case ControlClass::Trackbar: return "msctls_trackbar32";
    case ControlClass::Static: return "STATIC";
    case ControlClass::Button: return "BUTTON";
    case ControlClass::Edit: return "EDIT";
  }
  return "";
}

bool IsTabStop(const ControlSpec& c) { return ExpectedStyle(c.style) & WS_TABSTOP; }

std::string Map(DriverClient& d, int x, int y, int w, int h) {
  return d.Do("map " + std::to_string(x) + " " + std::to_string(y) + " " + std::to_string(w) +
              " " + std::to_string(h));
}

using PanelOpens = PanelTest;

TEST_F(PanelOpens, ShowsEveryControlOfTheTableInItsInitialState) {
  Open();
  DriverClient& probe = session().probe();
  std::string window = probe.Do("window");
  EXPECT_EQ(Field(window, "title"), kPanelWindow.title);

  // The client area is the panel's size in units of its font, and the
  // system centres the panel in the work area (DS_CENTER).
  Quad size = ParseQuad(Map(probe, 0, 0, kPanelWindow.w, kPanelWindow.h));
  EXPECT_EQ(Field(window, "client"), std::to_string(size.c) + "," + std::to_string(size.d));
  Quad frame = ParseQuad(Field(window, "window"));
  Quad work = ParseQuad(Field(window, "work"));
  EXPECT_NEAR(frame.a - work.a, work.c - frame.c, 1) << "not centred horizontally";
  EXPECT_NEAR(frame.b - work.b, work.d - frame.d, 1) << "not centred vertically";

  unsigned style = std::stoul(Field(window, "style"), nullptr, 16);
  EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
            WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
  EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0u) << "the panel must not be resizable";
  unsigned exstyle = std::stoul(Field(window, "exstyle"), nullptr, 16);
  constexpr unsigned wantEx = WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT | WS_EX_STATICEDGE;
  EXPECT_EQ(exstyle & wantEx, wantEx);

  // The children in Z order are the controls in the order they were made.
  std::string expectedIds;
  for (const ControlSpec& c : PanelControls())
    expectedIds += (expectedIds.empty() ? "" : " ") + std::to_string(c.id);
  EXPECT_EQ(driver().Do("children"), expectedIds);

  for (const ControlSpec& c : PanelControls()) {
    SCOPED_TRACE("control " + std::to_string(c.id));
    std::string a = probe.Do("control " + std::to_string(c.id));
    EXPECT_EQ(strcasecmp(Field(a, "class").c_str(), ClassName(c.cls)), 0) << Field(a, "class");
    EXPECT_EQ(Field(a, "text"), c.text ? c.text : "");
    EXPECT_EQ(std::stoul(Field(a, "style"), nullptr, 16), ExpectedStyle(c.style));
    EXPECT_EQ(std::stoul(Field(a, "exstyle"), nullptr, 16), 0u);
    EXPECT_EQ(ParseQuad(Field(a, "du")), (Quad{c.x, c.y, c.w, c.h}));
    // The pixels are the table's edges converted one by one.
    Quad edges = ParseQuad(Map(probe, c.x, c.y, c.w, c.h));
    EXPECT_EQ(ParseQuad(Field(a, "px")), edges);
  }

  std::string slider = driver().Do("slider");
  EXPECT_EQ(IntField(slider, "min"), 0);
  EXPECT_EQ(IntField(slider, "max"), 14);
  PanelState start;
  start.ports = "1";
  start.address = "1";
  EXPECT_EQ(State(), start);
  session().Screenshot();

  // Nothing was written at start: the first bytes the port ever sees are
  // those of the first Start / Initialize.
  Click(IDC_START);
  EXPECT_EQ(AwaitBytes(1, 1), (Bytes{96}));
}

// From the slider, which is no tab stop, Tab walks the tab stops in the
// order of the table and comes round again. Tab only moves the focus: Wine
// visits every one of the four option buttons, whichever is selected, and
// selects none of them.
TEST_F(PanelOpens, TabVisitsTheTabStopsInTableOrder) {
  Open();
  std::vector<std::string> expected, seen;
  for (const ControlSpec& c : PanelControls())
    if (IsTabStop(c)) expected.push_back(std::to_string(c.id));
  expected.push_back(expected.front());

  driver().Do("focusslider");
  ASSERT_EQ(driver().Do("focus"), std::to_string(IDC_SPEED_SLIDER));
  for (size_t i = 0; i < expected.size(); ++i) {
    Keys("tab");
    seen.push_back(driver().Do("focus"));
  }
  EXPECT_EQ(seen, expected);

  Keys("shift+tab");
  EXPECT_EQ(driver().Do("focus"), expected[expected.size() - 2]) << "Shift+Tab goes back";
  EXPECT_EQ(State().ports, "1");
}

// Ways of closing that end the program at once: exit code 0, no question,
// nothing written.
struct CloseCase {
  const char* name;
  const char* command;
  friend std::ostream& operator<<(std::ostream& out, const CloseCase& c) { return out << c.name; }
};

class PanelCloses : public PanelTest, public ::testing::WithParamInterface<CloseCase> {};

TEST_P(PanelCloses, AtOnceWithExitCodeZeroAndWritesNothing) {
  Open();
  Click(IDC_START);
  ASSERT_EQ(AwaitBytes(1, 1), (Bytes{96}));
  session().Screenshot();

  driver().Do(GetParam().command);
  std::optional<int> code = session().WaitForExit(20s);
  if (!code)
    FAIL() << "still running; exit question shown: " << driver().Do("boxes Are you sure?");
  EXPECT_EQ(*code, 0);
  // The program has gone, so no later command can serve as a marker; a
  // byte written on the way out would have reached the station by now.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(com(1).AllBytes(), (Bytes{96}));
}

INSTANTIATE_TEST_SUITE_P(Panel, PanelCloses,
                         ::testing::Values(CloseCase{"CloseBox", "closebox"},
                                           CloseCase{"AltF4", "key alt+f4"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Ways of closing that the panel declines: it stays open and writes
// nothing. The marker (Stop!, 97) shows that the panel still takes input and
// that nothing was written between the two commands.
struct StayCase {
  const char* name;
  std::vector<const char*> commands;
  friend std::ostream& operator<<(std::ostream& out, const StayCase& c) { return out << c.name; }
};

class PanelStaysOpen : public PanelTest, public ::testing::WithParamInterface<StayCase> {};

TEST_P(PanelStaysOpen, AndWritesNothing) {
  Open();
  Click(IDC_START);
  ASSERT_EQ(AwaitBytes(1, 1), (Bytes{96}));

  for (const char* command : GetParam().commands) driver().Do(command);
  Click(IDC_STOP);
  EXPECT_EQ(AwaitBytes(1, 2), (Bytes{96, 97}));
  EXPECT_EQ(driver().Do("open"), "1");
  EXPECT_TRUE(session().ProgramRunning());
  EXPECT_EQ(driver().Do("boxes Are you sure?"), "0");
}

INSTANTIATE_TEST_SUITE_P(
    Panel, PanelStaysOpen,
    ::testing::Values(
        StayCase{"Esc", {"key esc"}},
        // The slider has the focus, so no button does.
        StayCase{"EnterWithNoButtonFocused", {"focusslider", "key enter"}},
        StayCase{"WmCloseFromOutside", {"wmclose"}},
        StayCase{"WmQuitPostedToTheThread", {"postquit"}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace ferrox::e2e
