// The panel opens: window, controls, initial state, keyboard order, and the
// ways it closes or stays open.

#include <gtest/gtest.h>

#include <strings.h>

#include <algorithm>
#include <ostream>
#include <sstream>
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

// The native panel: the Qt widget each kind of control is, and how it takes
// the focus and aligns its text.
struct NativeKind {
  const char* widget;
  bool tabStop;
  const char* align;  // horizontal alignment of its text, "-" where it has none to check
};

NativeKind ExpectedNativeKind(ControlStyle style) {
  switch (style) {
    case ControlStyle::Trackbar: return {"QSlider", false, "-"};
    case ControlStyle::Label: return {"QLabel", false, "left"};
    case ControlStyle::LabelCentred: return {"QLabel", false, "hcenter"};
    case ControlStyle::CheckBox: return {"QCheckBox", true, "-"};
    case ControlStyle::OptionButton: return {"QRadioButton", true, "-"};
    case ControlStyle::GroupBox: return {"QGroupBox", false, "left"};
    case ControlStyle::ImageButton: return {"QPushButton", true, "-"};
    case ControlStyle::Edit: return {"QLineEdit", true, "hcenter"};
  }
  return {"", false, "-"};
}

// Dialog units of the panel font to pixels, edge by edge and rounded as the
// dialog manager does, with the base units that 8-point "MS Sans Serif"
// has on a Windows screen of 96 dots per inch (6 by 13 pixels per 4 by 8
// units), which the Wine run measures too: the native panel must put every
// control on the same pixels as ferrox.exe.
Quad DialogPixels(int x, int y, int w, int h) {
  auto scale = [](int v, int base, int units) { return (v * base + units / 2) / units; };
  return {scale(x, 6, 4), scale(y, 13, 8), scale(x + w, 6, 4), scale(y + h, 13, 8)};
}

std::vector<std::string> Words(const std::string& list, char sep = ',') {
  std::vector<std::string> out;
  std::string word;
  for (std::istringstream in(list); std::getline(in, word, sep);) out.push_back(word);
  return out;
}

bool Has(const std::vector<std::string>& words, const std::string& word) {
  return std::find(words.begin(), words.end(), word) != words.end();
}

using PanelOpens = PanelTest;

// The window: a fixed size (the panel's units in pixels) that nobody can
// change, no maximise, a close box, a minimise box, centred on the screen.
void ExpectWindow(Program program, DriverClient& probe, const std::string& window) {
  Quad frame = ParseQuad(Field(window, "window"));
  Quad work = ParseQuad(Field(window, "work"));
  EXPECT_NEAR(frame.a - work.a, work.c - frame.c, 1) << "not centred horizontally";
  EXPECT_NEAR(frame.b - work.b, work.d - frame.d, 1) << "not centred vertically";

  if (program == Program::Wine) {
    // The client area is the panel's size in units of its font, and the
    // system centres the panel in the work area (DS_CENTER).
    Quad size = ParseQuad(Map(probe, 0, 0, kPanelWindow.w, kPanelWindow.h));
    EXPECT_EQ(Field(window, "client"), std::to_string(size.c) + "," + std::to_string(size.d));
    unsigned style = std::stoul(Field(window, "style"), nullptr, 16);
    EXPECT_EQ(style & (WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX),
              WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX);
    EXPECT_EQ(style & (WS_MAXIMIZEBOX | WS_THICKFRAME), 0u) << "the panel must not be resizable";
    unsigned exstyle = std::stoul(Field(window, "exstyle"), nullptr, 16);
    constexpr unsigned wantEx = WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT | WS_EX_STATICEDGE;
    EXPECT_EQ(exstyle & wantEx, wantEx);
    return;
  }
  // The same pixels as ferrox.exe; the window manager (openbox) says what
  // the user may do with the window.
  Quad size = DialogPixels(0, 0, kPanelWindow.w, kPanelWindow.h);
  std::string client = std::to_string(size.c) + "," + std::to_string(size.d);
  EXPECT_EQ(Field(window, "client"), client);
  EXPECT_EQ(Field(window, "minsize"), client) << "the panel must not be resizable";
  EXPECT_EQ(Field(window, "maxsize"), client) << "the panel must not be resizable";
  std::vector<std::string> actions = Words(Field(window, "actions"));
  for (const char* allowed : {"close", "minimize", "move"}) EXPECT_TRUE(Has(actions, allowed)) << allowed;
  for (const char* refused : {"resize", "maximize_horz", "maximize_vert"})
    EXPECT_FALSE(Has(actions, refused)) << refused << " allowed by the window manager";
  EXPECT_EQ(Field(window, "closebox"), "1") << "no close box on the frame";
}

// One control: its kind, text and place.
void ExpectControl(Program program, DriverClient& probe, const ControlSpec& c) {
  SCOPED_TRACE("control " + std::to_string(c.id));
  std::string a = probe.Do("control " + std::to_string(c.id));
  // Under Windows a control without a text of its own (an image button,
  // the slider) carries its name as its window text: panel_reader_test
  // checks those.
  if (c.text || program == Program::Native) {
    EXPECT_EQ(Field(a, "text"), c.text ? c.text : "");
  }
  if (program == Program::Wine) {
    EXPECT_EQ(strcasecmp(Field(a, "class").c_str(), ClassName(c.cls)), 0) << Field(a, "class");
    EXPECT_EQ(std::stoul(Field(a, "style"), nullptr, 16), ExpectedStyle(c.style));
    EXPECT_EQ(std::stoul(Field(a, "exstyle"), nullptr, 16), 0u);
    EXPECT_EQ(ParseQuad(Field(a, "du")), (Quad{c.x, c.y, c.w, c.h}));
    // The pixels are the table's edges converted one by one, with the base
    // units that the native panel uses too.
    Quad edges = ParseQuad(Map(probe, c.x, c.y, c.w, c.h));
    EXPECT_EQ(ParseQuad(Field(a, "px")), edges);
    EXPECT_EQ(edges, DialogPixels(c.x, c.y, c.w, c.h));
    return;
  }
  NativeKind kind = ExpectedNativeKind(c.style);
  EXPECT_EQ(Field(a, "class"), kind.widget);
  EXPECT_EQ(ParseQuad(Field(a, "px")), DialogPixels(c.x, c.y, c.w, c.h));
  std::string focus = Field(a, "focus");
  EXPECT_EQ(focus == "tab" || focus == "strong" || focus == "wheel", kind.tabStop) << "focus policy " << focus;
  if (std::string(kind.align) != "-") {
    EXPECT_EQ(Words(Field(a, "align")).at(0), kind.align);
  }
  EXPECT_EQ(Field(a, "icon"), c.style == ControlStyle::ImageButton ? "1" : "0") << "the picture of an image button";
  EXPECT_EQ(Field(a, "visible"), "1");
  EXPECT_EQ(Field(a, "enabled"), "1");
}

TEST_P(PanelOpens, ShowsEveryControlOfTheTableInItsInitialState) {
  Open();
  DriverClient& probe = session().probe();
  std::string window = probe.Do("window");
  EXPECT_EQ(Field(window, "title"), kPanelWindow.title);
  ExpectWindow(program(), probe, window);

  // The children in Z order are the controls in the order they were made.
  std::string expectedIds;
  for (const ControlSpec& c : PanelControls())
    expectedIds += (expectedIds.empty() ? "" : " ") + std::to_string(c.id);
  EXPECT_EQ(driver().Do("children"), expectedIds);
  for (const ControlSpec& c : PanelControls()) ExpectControl(program(), probe, c);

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
// order of the table, each of the four option buttons whichever is
// selected, and comes round again. Tab only moves the focus and selects no
// option button.
TEST_P(PanelOpens, TabVisitsTheTabStopsInTableOrder) {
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

FERROX_E2E_BOTH_PROGRAMS(PanelOpens);

// Ways of closing that end the program at once: exit code 0, no question,
// nothing written. The close box is the window's own under Wine, openbox's
// on the frame natively; Alt+F4 goes to the system, or to openbox.
struct CloseCase {
  const char* name;
  const char* command;
  friend std::ostream& operator<<(std::ostream& out, const CloseCase& c) { return out << c.name; }
};

const CloseCase kCloseCases[] = {{"CloseBox", "closebox"}, {"AltF4", "key alt+f4"}};

using PanelCloses = PanelCaseTest<CloseCase>;

TEST_P(PanelCloses, AtOnceWithExitCodeZeroAndWritesNothing) {
  Open();
  Click(IDC_START);
  ASSERT_EQ(AwaitBytes(1, 1), (Bytes{96}));
  session().Screenshot();

  driver().Do(Param().command);
  std::optional<int> code = session().WaitForExit(20s);
  if (!code)
    FAIL() << "still running; exit question shown: " << driver().Do("boxes Are you sure?");
  EXPECT_EQ(*code, 0);
  // The program has gone, so no later command can serve as a marker; a
  // byte written on the way out would have reached the station by now.
  std::this_thread::sleep_for(300ms);
  EXPECT_EQ(com(1).AllBytes(), (Bytes{96}));
}

INSTANTIATE_TEST_SUITE_P(Wine, PanelCloses,
                         ::testing::Combine(::testing::Values(Program::Wine), ::testing::ValuesIn(kCloseCases)),
                         CaseName<CloseCase>);
INSTANTIATE_TEST_SUITE_P(Native, PanelCloses,
                         ::testing::Combine(::testing::Values(Program::Native), ::testing::ValuesIn(kCloseCases)),
                         CaseName<CloseCase>);

// Ways of closing that the panel declines: it stays open and writes
// nothing. The marker (Stop!, 97) shows that the panel still takes input and
// that nothing was written between the two commands.
struct StayCase {
  const char* name;
  std::vector<const char*> commands;
  bool windowsMessages;  // sent by another program to a Windows dialog
  friend std::ostream& operator<<(std::ostream& out, const StayCase& c) { return out << c.name; }
};

const StayCase kStayCases[] = {
    {"Esc", {"key esc"}, false},
    // The slider has the focus, so no button does.
    {"EnterWithNoButtonFocused", {"focusslider", "key enter"}, false},
    {"WmCloseFromOutside", {"wmclose"}, true},
    {"WmQuitPostedToTheThread", {"postquit"}, true},
};

std::vector<StayCase> StayCasesOf(Program program) {
  std::vector<StayCase> cases;
  for (const StayCase& c : kStayCases)
    if (!c.windowsMessages || TraitsOf(program).takesWindowsMessages) cases.push_back(c);
  return cases;
}

using PanelStaysOpen = PanelCaseTest<StayCase>;

TEST_P(PanelStaysOpen, AndWritesNothing) {
  Open();
  Click(IDC_START);
  ASSERT_EQ(AwaitBytes(1, 1), (Bytes{96}));

  for (const char* command : Param().commands) driver().Do(command);
  Click(IDC_STOP);
  EXPECT_EQ(AwaitBytes(1, 2), (Bytes{96, 97}));
  EXPECT_EQ(driver().Do("open"), "1");
  EXPECT_TRUE(session().ProgramRunning());
  EXPECT_EQ(driver().Do("boxes Are you sure?"), "0");
}

INSTANTIATE_TEST_SUITE_P(Wine, PanelStaysOpen,
                         ::testing::Combine(::testing::Values(Program::Wine),
                                            ::testing::ValuesIn(StayCasesOf(Program::Wine))),
                         CaseName<StayCase>);
INSTANTIATE_TEST_SUITE_P(Native, PanelStaysOpen,
                         ::testing::Combine(::testing::Values(Program::Native),
                                            ::testing::ValuesIn(StayCasesOf(Program::Native))),
                         CaseName<StayCase>);

}  // namespace
}  // namespace ferrox::e2e
