// What each program's frame does with the panel's tables and with the
// toolkit, as a person at the panel notices it: the fonts, the window icon,
// the slider's ticks, where the focus is, the message boxes (their icons,
// that they block the panel), Enter on a focused button, the speed box
// when Tab enters it, an idle program that leaves the processor alone, and,
// for ferrox.exe, how the web page is asked to open and the slider's
// reports at the ends of its range.

#include <gtest/gtest.h>

#include <strings.h>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "panel/layout.h"
#include "panel/panel_events.h"
#include "tests/e2e/harness/idle_guard.h"
#include "tests/e2e/harness/panel_test.h"
#include "tests/e2e/harness/screen_check.h"
#include "tests/e2e/harness/session_parts.h"

namespace ferrox::e2e {
namespace {

// The first control that Tab stops at, in the table's order: a dialog gives
// it the focus when the panel opens and whenever the panel becomes active
// again.
int FirstTabStop() {
  for (const ControlSpec& c : PanelControls())
    if (IsTabStop(c.style)) return c.id;
  return 0;
}

std::vector<std::string> Split(const std::string& text, char sep) {
  std::vector<std::string> out;
  std::string word;
  for (std::istringstream in(text); std::getline(in, word, sep);) out.push_back(word);
  return out;
}

// A font as a Windows font names it: face, LOGFONT height (negative: the
// character height in pixels), weight.
struct Font {
  std::string face;
  int height = 0;
  int weight = 0;
};

// "<id>=<face>,<height>,<weight> ..." (the drivers' "fonts" answer) by
// control; a control given no font reads "none".
std::map<int, std::string> FontsById(const std::string& answer) {
  std::map<int, std::string> out;
  for (const std::string& word : Split(answer, ' ')) {
    size_t eq = word.find('=');
    if (eq == std::string::npos) continue;
    out[std::stoi(word.substr(0, eq))] = word.substr(eq + 1);
  }
  return out;
}

std::string Describe(const Font& f) {
  return f.face + " " + std::to_string(f.height) + " " + (f.weight >= 600 ? "bold" : "normal");
}

// What the table asks of a control's font on a screen of 96 dots per inch.
// The controls without a font of their own have the panel's template font,
// 8-point "MS Sans Serif", whose height the dialog manager rounds:
// 8 * 96 / 72 = 10.7 is 11 pixels.
Font ExpectedFont(const ControlSpec& c) {
  if (c.font == FONT_NONE) return {"MS Sans Serif", -(8 * 96 + 36) / 72, 400};
  const FontSpec& f = kPanelFonts[c.font];
  return {f.face, FontHeight(96, f.points), f.weight};
}

// The control's font against the table; empty when it matches.
std::string FontFault(const ControlSpec& c, const std::string& reported) {
  const Font want = ExpectedFont(c);
  const std::string name = std::to_string(c.id) + " \"" + (c.text ? c.text : "") + "\"";
  std::vector<std::string> parts = Split(reported, ',');
  if (parts.size() != 3)
    return name + ": drawn with no font of its own (" + reported + "), wanted " + Describe(want);
  Font got{Unescape(parts[0]), std::stoi(parts[1]), std::stoi(parts[2])};
  const bool sameFace = strcasecmp(got.face.c_str(), want.face.c_str()) == 0;
  // Bold or not is what shows: 400 and 0 (the dialog's "don't care") are
  // both normal.
  const bool sameWeight = (got.weight >= 600) == (want.weight >= 600);
  if (sameFace && got.height == want.height && sameWeight) return "";
  return name + ": " + Describe(got) + ", wanted " + Describe(want);
}

// The speed box with the focus shows panel grey only, but for the caret
// (one column of pixels): a selection in the highlight colour covers a
// block of columns. Empty when nothing is shown.
std::string SelectionShown(const Image& screen, const PanelPlace& place, const Rect& box) {
  constexpr Pixel kPanelGrey = {49, 48, 49};
  std::set<int> columns;
  int count = 0;
  for (int y = box.top; y < box.bottom; ++y)
    for (int x = box.left; x < box.right; ++x)
      if (Distance(screen.At(place.origin.x + x, place.origin.y + y), kPanelGrey) > 10) {
        columns.insert(x);
        ++count;
      }
  if (columns.size() <= 1) return "";
  return "the speed box with the focus shows " + std::to_string(count) + " pixels in " +
         std::to_string(columns.size()) + " columns that are not panel grey (a selection?)";
}

using PanelFrame = PanelTest;

// One look at the opened panel: the focus on the first tab stop, every
// control's font as the table has it, the window's icon, ticks at the two
// ends of the slider only; then the idle panel uses little processor time
// beside a busy loop's.
TEST_P(PanelFrame, OpensWithTheTablesFontsIconTicksAndFocusAndThenIdles) {
  Open();
  driver().Do("sync");
  std::string focus;
  Poll(5s, [&] { return (focus = driver().Do("focus")) != "0"; });
  EXPECT_EQ(focus, std::to_string(FirstTabStop())) << "the focus when the panel opens";

  // Each control that shows text: the slider and the image buttons show
  // none.
  std::map<int, std::string> fonts = FontsById(driver().Do("fonts"));
  std::vector<std::string> faults;
  for (const ControlSpec& c : PanelControls()) {
    if (c.style == ControlStyle::Trackbar || c.style == ControlStyle::ImageButton) continue;
    auto it = fonts.find(c.id);
    if (it == fonts.end()) {
      faults.push_back(std::to_string(c.id) + ": not reported");
      continue;
    }
    if (std::string fault = FontFault(c, it->second); !fault.empty()) faults.push_back(fault);
  }
  std::string list;
  for (const std::string& f : faults) list += "\n  " + f;
  EXPECT_TRUE(faults.empty()) << "fonts not as in the table:" << list;

  EXPECT_EQ(driver().Do("ticks"), std::to_string(kSliderMin) + "," + std::to_string(kSliderMax))
      << "tick marks at the two ends only";

  std::string icons = driver().Do("icons");
  if (program() == Program::Wine) {
    // The title bar shows the small icon, Alt+Tab the big one.
    EXPECT_EQ(Field(icons, "big"), "32x32");
    EXPECT_EQ(Field(icons, "small"), "16x16");
  } else {
    // What the window manager shows: every picture of the program's icon,
    // each as drawn for its size.
    const std::string file = std::string(FERROX_E2E_RESOURCES_DIR) + "/panel.ico";
    std::vector<Image> pictures;
    std::string sizes;
    for (int i = 0;; ++i) {
      try {
        pictures.push_back(Image::Load(file + "[" + std::to_string(i) + "]"));
      } catch (const std::runtime_error&) {
        break;  // no picture with that index: all read
      }
      if (i) sizes += ',';
      sizes.append(std::to_string(pictures.back().width())).append("x");
      sizes.append(std::to_string(pictures.back().height()));
    }
    ASSERT_FALSE(pictures.empty()) << file;
    ASSERT_EQ(Field(icons, "sizes"), sizes) << "the window's icon";
    for (const Image& picture : pictures) {
      const int w = picture.width(), h = picture.height();
      const std::string size = std::to_string(w) + "x" + std::to_string(h);
      const std::string pixels = Field(driver().Do("icons " + size), "picture");
      ASSERT_EQ(pixels.size(), size_t(w * h * 8)) << size;
      int differ = 0, opaque = 0;
      for (int i = 0; i < w * h; ++i) {
        const unsigned long argb = std::stoul(pixels.substr(size_t(i) * 8, 8), nullptr, 16);
        if ((argb >> 24) != 0xFF) continue;
        ++opaque;
        const Pixel shown = {int(argb >> 16 & 0xFF), int(argb >> 8 & 0xFF), int(argb & 0xFF)};
        if (Distance(shown, picture.At(i % w, i / w)) > 8) ++differ;
      }
      EXPECT_GT(opaque, w * h / 2) << size << ": the icon is mostly transparent";
      EXPECT_EQ(differ, 0) << size << ": pixels of the window's icon that are not panel.ico's";
    }
  }

  // Idle: the panel right after its start, no port open (the harness's
  // guard: its share of a core beside a busy thread's; under Wine with the
  // session's wineserver, which answers its calls).
  ExpectIdle(program(), std::string(traits().file) + ", the panel with no port open", session().ProgramProcesses());
}

// Real input around the message boxes and the keyboard:
// - Tab into the speed box after some speed steps leaves it as unseen as
//   before (no highlighted selection);
// - a click gives an image button the focus and Enter presses it again;
// - each kind of box shows its icon, keeps every click from the panel while
//   it is up (nothing is sent, no second box) and closes on its button;
// - once the panel is active again after Exit -> Cancel, the focus is on
//   the first tab stop, so Space there does not press Exit again.
TEST_P(PanelFrame, MessageBoxesBlockThePanelAndTheKeyboardGoesWhereADialogSendsIt) {
  SessionOptions options;
  options.portsWithoutDevice = {2};
  options.noProgramForWebPages = true;
  Open(options);

  Click(IDC_START);
  driver().Do("focusslider");
  Keys("right");
  Keys("right");
  ASSERT_EQ(AwaitBytes(1, 5), (Bytes{96, 1, 1, 2, 1}));
  for (const ControlSpec& c : PanelControls())
    if (IsTabStop(c.style) && c.id != IDC_SPEED_VALUE) {
      Keys("tab");
      if (driver().Do("focus") == std::to_string(IDC_SPEED_VALUE)) break;
    }
  ASSERT_EQ(driver().Do("focus"), std::to_string(IDC_SPEED_VALUE));
  if (program() == Program::Native) {
    // ferrox.exe shows the selection in the system's colours, as a Windows
    // edit control does; the native speed box stays panel grey throughout.
    std::string window = session().probe().Do("window");
    int ox = 0, oy = 0, cw = 0, ch = 0;
    std::sscanf(Field(window, "origin").c_str(), "%d,%d", &ox, &oy);
    std::sscanf(Field(window, "client").c_str(), "%d,%d", &cw, &ch);
    const PanelPlace place{{ox, oy}, cw, ch};
    const Quad px = ParseQuad(Field(session().probe().Do("control " + std::to_string(IDC_SPEED_VALUE)), "px"));
    const Image screen = CaptureSteadyScreen(
        session().display(), Paths().buildDir + "/screenshots/" + TestName() + "-speed-box.png");
    EXPECT_EQ(SelectionShown(screen, place, {px.a, px.b, px.c, px.d}), "");
  }

  // A click gives the button the focus; Enter then presses it.
  Click(IDC_START);
  Keys("enter");
  EXPECT_EQ(AwaitBytes(1, 7), (Bytes{96, 1, 1, 2, 1, 96, 96}));
  Keys("tab");
  ASSERT_EQ(driver().Do("focus"), std::to_string(IDC_EXIT));
  Keys("enter");

  struct Box {
    const char* caption;
    const char* icon;
    int closeWith;
  };
  const Box exitQuestion = {kExitQuestion.caption, "question", kMessageCancel};
  const Box connection = {kConnectionMessage.caption, "warning", kMessageOk};
  const Box portFailure = {kPortFailureMessage.caption, "warning", kMessageOk};
  // The box is up: its icon; a real click on Stop! does nothing at all.
  auto blocks = [&](const Box& box) {
    SCOPED_TRACE(box.caption);
    driver().Do("msgbox 10000 " + std::string(box.caption));
    EXPECT_EQ(Field(driver().Do("boxicon " + std::string(box.caption)), "icon"), box.icon);
    const Bytes before = com(1).AllBytes();
    Click(IDC_STOP);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(com(1).AllBytes(), before) << "a click on the panel behind the box was taken";
    EXPECT_EQ(driver().Do("boxes " + std::string(box.caption)), "1");
    driver().Do("answer " + std::to_string(box.closeWith) + " " + box.caption);
    EXPECT_EQ(driver().Do("boxes " + std::string(box.caption)), "0") << "the box did not close";
  };

  blocks(exitQuestion);
  driver().Do("foreground");
  // The activation reaches the panel after the foreground change: wait
  // until the focus has gone somewhere, then ask where.
  std::string focus;
  Poll(5s, [&] { return (focus = driver().Do("focus")) != "0"; });
  EXPECT_EQ(focus, std::to_string(FirstTabStop())) << "the focus once the panel is active again";
  Keys("space");
  EXPECT_EQ(driver().Do("boxes " + std::string(exitQuestion.caption)), "0") << "Space pressed Exit again";
  EXPECT_TRUE(State().f1);

  Click(IDC_INTERNET);
  blocks(connection);

  Click(IDC_COM2);
  Click(IDC_START);
  blocks(portFailure);
  EXPECT_TRUE(session().ProgramRunning());
}

FERROX_E2E_BOTH_PROGRAMS(PanelFrame);

// ferrox.exe only: what Windows does and Wine does not.
class PanelFrameWindows : public PanelTest {};

// The Internet button asks for the page maximised, with the panel's
// address. Wine's own browser launcher drops the show command, so the
// prefix's program for https is a recorder.
TEST_P(PanelFrameWindows, InternetPageOpensMaximised) {
  SessionOptions options;
  options.recordWebPages = true;
  Open(options);
  Click(IDC_INTERNET);
  const std::string record = session().prefix() + "/drive_c/opened-pages.txt";
  std::string line;
  for (auto until = std::chrono::steady_clock::now() + 30s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(100ms)) {
    std::ifstream in(record);
    if (std::getline(in, line) && !line.empty()) break;
  }
  ASSERT_FALSE(line.empty()) << "no program was asked to open a page";
  constexpr int kShowMaximized = 3;  // SW_SHOWMAXIMIZED
  EXPECT_EQ(IntField(line, "show"), kShowMaximized) << line;
  EXPECT_EQ(Field(line, "address"), WebPageAddress);
  EXPECT_EQ(driver().Do("boxes " + std::string(kConnectionMessage.caption)), "0");
}

// At an end of the range, Windows' trackbar reports End, Home, Right and
// Left although the thumb stays, and the panel sends the Speed command
// again. Wine's trackbar reports nothing there, so the test sends the panel
// the report that Windows would.
TEST_P(PanelFrameWindows, SliderReportsAtTheEndsSendTheSpeedAgain) {
  Open();
  Click(IDC_START);
  driver().Do("focusslider");
  Keys("end");
  ASSERT_EQ(AwaitBytes(1, 3), (Bytes{96, 14, 1}));
  struct Report {
    const char* code;  // what the trackbar reports for the key
    const char* key;   // the key that brings the thumb to that end first
    uint8_t step;
  };
  const Report reports[] = {{"bottom", "end", 14}, {"linedown", "end", 14}, {"top", "home", 0}, {"lineup", "home", 0}};
  Bytes want = {96, 14, 1};
  for (const Report& r : reports) {
    SCOPED_TRACE(r.code);
    if (State().slider != r.step) {
      Keys(r.key);
      want.insert(want.end(), {r.step, 1});
    }
    driver().Do(std::string("hscroll ") + r.code);
    want.insert(want.end(), {r.step, 1});
    EXPECT_EQ(AwaitBytes(1, want.size()), want);
    EXPECT_EQ(State().speedBox, std::to_string(r.step));
  }
}

INSTANTIATE_TEST_SUITE_P(Wine, PanelFrameWindows, ::testing::Values(Program::Wine));

}  // namespace
}  // namespace ferrox::e2e
