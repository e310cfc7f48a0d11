// The panel looks as designed, on a screenshot of the whole screen: each
// coloured control in its colours, the panel grey between them, the speed
// box invisible, and each image button with its picture; at start and after
// the controls have redrawn. On screens of 100 %, 150 % and 200 % the panel
// is the same panel, larger: its client area grows by the scale and each
// button shows the bitmap drawn for that scale, pixel for pixel.

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <map>
#include <string>
#include <vector>

#include "panel/layout.h"
#include "tests/e2e/harness/panel_test.h"
#include "tests/e2e/harness/screen_check.h"

namespace ferrox::e2e {
namespace {

// The panel's palette as a person sees it, written out here rather than
// taken from the program's colour table, so that a wrong entry there shows.
constexpr Pixel kPanelGrey = {49, 48, 49};
constexpr Pixel kLabelGrey = {192, 192, 192};
constexpr Pixel kBandAmber = {255, 207, 0};
constexpr Pixel kCreditGrey = {128, 128, 128};

enum class Shows {
  Background,  // its background colour, nothing to read (the slider)
  Text,        // text in its text colour on its background colour
  Nothing,     // panel grey on panel grey: it cannot be seen
  Picture,     // an image button: its bitmap from resources/
};

struct Look {
  int id;
  const char* name;
  Shows shows;
  Pixel text;
  Pixel background;
  const char* picture;
};

// clang-format off
const Look kLooks[] = {
  // id                   name               shows               text          background   picture
  {IDC_SPEED_SLIDER,    "speed slider",    Shows::Background, {},           kPanelGrey,  nullptr},
  {IDC_MINUS_LABEL,     "-",               Shows::Text,       kLabelGrey,   kPanelGrey,  nullptr},
  {IDC_F1,              "F1",              Shows::Text,       kLabelGrey,   kPanelGrey,  nullptr},
  {IDC_F2,              "F2",              Shows::Text,       kLabelGrey,   kPanelGrey,  nullptr},
  {IDC_F3,              "F3",              Shows::Text,       kLabelGrey,   kPanelGrey,  nullptr},
  {IDC_F4,              "F4",              Shows::Text,       kLabelGrey,   kPanelGrey,  nullptr},
  {IDC_FUNCTION,        "Function",        Shows::Text,       kLabelGrey,   kPanelGrey,  nullptr},
  {IDC_SPEED_VALUE,     "speed box",       Shows::Nothing,    kPanelGrey,   kPanelGrey,  nullptr},
  {IDC_CREDIT_LINE,     "credit band",     Shows::Text,       kCreditGrey,  kBandAmber,  nullptr},
  {IDC_PLUS_LABEL,      "+",               Shows::Text,       kLabelGrey,   kPanelGrey,  nullptr},
  {IDC_DIRECTION,       "Direction",       Shows::Picture,    {},           {},          "direction.bmp"},
  {IDC_ADDRESS_UP,      "address up",      Shows::Picture,    {},           {},          "address_up.bmp"},
  {IDC_ADDRESS_DOWN,    "address down",    Shows::Picture,    {},           {},          "address_down.bmp"},
  {IDC_ADDRESS,         "address",         Shows::Text,       kPanelGrey,   kBandAmber,  nullptr},
  {IDC_ADDRESS_CAPTION, "Decoder Address", Shows::Text,       kLabelGrey,   kPanelGrey,  nullptr},
  {IDC_STOP,            "Stop",            Shows::Picture,    {},           {},          "stop.bmp"},
  {IDC_START,           "Start",           Shows::Picture,    {},           {},          "start.bmp"},
  {IDC_EXIT,            "Exit",            Shows::Picture,    {},           {},          "exit.bmp"},
  {IDC_LICENCE_LINE,    "licence line",    Shows::Text,       kCreditGrey,  kBandAmber,  nullptr},
  {IDC_INTERNET,        "Internet",        Shows::Picture,    {},           {},          "internet.bmp"},
  {IDC_WEB_ADDRESS,     "web address",     Shows::Text,       kCreditGrey,  kBandAmber,  nullptr},
  {IDC_COM1,            "COM 1",           Shows::Text,       kLabelGrey,   kPanelGrey,  nullptr},
  {IDC_COM2,            "COM 2",           Shows::Text,       kLabelGrey,   kPanelGrey,  nullptr},
  {IDC_PORT_FRAME,      "Comm Port",       Shows::Text,       kLabelGrey,   kPanelGrey,  nullptr},
  {IDC_COM3,            "COM 3",           Shows::Text,       kLabelGrey,   kPanelGrey,  nullptr},
  {IDC_COM4,            "COM 4",           Shows::Text,       kLabelGrey,   kPanelGrey,  nullptr},
};
// clang-format on

// A screen scale: Wine's prefix at 96, 144 or 192 dots per inch; Qt with
// QT_SCALE_FACTOR 1, 1.5 or 2.
struct Scale {
  const char* name;
  int percent;
  const char* ending;  // of the bitmaps' file names in resources/
};

const Scale kScales[] = {
    {"At100", 100, ""},
    {"At150", 150, "_150"},
    {"At200", 200, "_200"},
};

// The client area at 100 %, in pixels: 262 by 161 dialog units of 6 by 13
// pixel cells.
constexpr int kClientWidth = 393;
constexpr int kClientHeight = 262;

// The pictures are drawn for each scale and shown unchanged: a picture that
// the program scales, even by a pixel (a 22-pixel picture shown 21 wide),
// blurs its edges and words and matches well below this share.
constexpr PictureRules kPixelForPixel = {.tolerance = 24, .search = 4, .share = 0.98};

// "x,y" from a driver's answer.
Point ParsePair(const std::string& text) {
  Point p;
  if (std::sscanf(text.c_str(), "%d,%d", &p.x, &p.y) != 2)
    throw DriverError("not two numbers: " + text);
  return p;
}

class PanelLooks : public PanelCaseTest<Scale> {
 protected:
  // Starts the program on a screen of the test's scale and learns where its
  // client area and controls are, in pixels of the screen.
  void OpenAndMeasure() {
    OpenAt(Param().percent);
    Measure();
  }

  void OpenAt(int percent) {
    SessionOptions options;
    options.screenScale = percent;
    Open(options);
  }

  // Learns where the client area and the controls are now.
  void Measure() {
    ids_.clear();
    rects_.clear();
    std::string window = session().probe().Do("window");
    Point origin = ParsePair(Field(window, "origin"));  // of the client area, on the screen
    Point client = ParsePair(Field(window, "client"));
    place_ = {origin, client.x, client.y};
    // Qt gives the controls' places in device-independent pixels: the
    // screen's pixels are these times its device pixel ratio. A control
    // covers every pixel it reaches into.
    const double ratio =
        program() == Program::Native ? IntField(window, "dpr") / 100.0 : 1.0;
    auto down = [ratio](int v) { return int(std::floor(v * ratio + 1e-9)); };
    auto up = [ratio](int v) { return int(std::ceil(v * ratio - 1e-9)); };
    // The controls in the order they were made, which is the order in which
    // they lie on one another.
    for (const ControlSpec& c : PanelControls()) {
      Quad px = ParseQuad(Field(session().probe().Do("control " + std::to_string(c.id)), "px"));
      ids_.push_back(c.id);
      rects_.push_back({down(px.a), down(px.b), up(px.c), up(px.d)});
    }
  }

  const PanelPlace& place() const { return place_; }

  // The whole screen once it has stopped changing, kept as
  // screenshots/<test>-<step>.png.
  Image Screen(const std::string& step) {
    return CaptureSteadyScreen(session().display(),
                               Paths().buildDir + "/screenshots/" + TestName() + "-" + step + ".png");
  }

  // The colour checks of every control and of the panel between them; one
  // line per fault.
  std::vector<std::string> ColourFaults(const Image& screen) {
    std::vector<std::string> faults;
    auto note = [&](const std::string& fault) {
      if (!fault.empty()) faults.push_back(fault);
    };
    for (size_t i = 0; i < ids_.size(); ++i) {
      const Look* look = Find(ids_[i]);
      if (!look) {
        faults.push_back(std::to_string(ids_[i]) + ": a control this test does not know");
        continue;
      }
      std::string name = std::to_string(look->id) + " " + look->name;
      Area area = {rects_[i], HiddenParts(rects_, i)};
      switch (look->shows) {
        case Shows::Background:
        case Shows::Text: {
          ControlLook expected = {name, area, look->background, look->shows == Shows::Text,
                                  look->text};
          note(CheckColours(screen, place_, expected));
          break;
        }
        case Shows::Nothing:
          note(CheckPlain(screen, place_, name, area, look->background));
          break;
        case Shows::Picture:
          break;
      }
    }
    note(CheckPlain(screen, place_, "panel between the controls",
                    {{0, 0, place_.width, place_.height}, rects_}, kPanelGrey));
    return faults;
  }

  std::vector<std::string> PictureFaults(const Image& screen) {
    std::vector<std::string> faults;
    for (size_t i = 0; i < ids_.size(); ++i) {
      const Look* look = Find(ids_[i]);
      if (!look || look->shows != Shows::Picture) continue;
      const std::string file = PictureFile(look->picture);
      std::string fault = CheckPicture(screen, place_, std::to_string(look->id) + " " + look->name,
                                       rects_[i], Picture(file), file, kPixelForPixel);
      if (!fault.empty()) faults.push_back(fault);
    }
    return faults;
  }

 private:
  // "direction.bmp" at 100 %, "direction_150.bmp" at 150 %.
  std::string PictureFile(const std::string& picture) const {
    const size_t dot = picture.rfind('.');
    return picture.substr(0, dot) + Param().ending + picture.substr(dot);
  }
  static const Look* Find(int id) {
    for (const Look& look : kLooks)
      if (look.id == id) return &look;
    return nullptr;
  }
  const Image& Picture(const std::string& file) {
    auto it = pictures_.find(file);
    if (it == pictures_.end())
      it = pictures_.emplace(file, Image::Load(FERROX_E2E_RESOURCES_DIR "/" + file)).first;
    return it->second;
  }

  PanelPlace place_;
  std::vector<int> ids_;
  std::vector<Rect> rects_;
  std::map<std::string, Image> pictures_;
};

TEST_P(PanelLooks, TheWholePanelGrowsWithTheScreen) {
  OpenAndMeasure();
  const int percent = Param().percent;
  // Each edge is rounded once at the scale: a pixel or two either way.
  EXPECT_NEAR(place().width, kClientWidth * percent / 100.0, 2.0);
  EXPECT_NEAR(place().height, kClientHeight * percent / 100.0, 2.0);
}

TEST_P(PanelLooks, AtStartEveryControlShowsItsColours) {
  OpenAndMeasure();
  std::vector<std::string> faults = ColourFaults(Screen("start"));
  EXPECT_TRUE(faults.empty()) << FaultLines(faults);
}

TEST_P(PanelLooks, AtStartEveryImageButtonShowsItsPicture) {
  OpenAndMeasure();
  std::vector<std::string> faults = PictureFaults(Screen("start"));
  EXPECT_TRUE(faults.empty()) << FaultLines(faults);
}

// Changes that make controls draw themselves again: the check box with its
// tick and focus, the address display with a new number, the speed box with
// a new step (still unseen) and the pressed buttons.
struct Redraw {
  const char* name;
  std::vector<std::string> commands;
  // What the panel must show afterwards, so that the change is known to
  // have happened.
  void (*expect)(const PanelState&);
};

const Redraw kRedraws[] = {
    {"F1Ticked",
     {"click " + std::to_string(IDC_F1)},
     [](const PanelState& s) { EXPECT_TRUE(s.f1); }},
    {"NewAddress",
     {"click " + std::to_string(IDC_ADDRESS_UP)},
     [](const PanelState& s) { EXPECT_EQ(s.address, " 2"); }},
    {"SpeedStep",
     {"click " + std::to_string(IDC_START), "focusslider", "key right"},
     [](const PanelState& s) { EXPECT_EQ(s.speedBox, "1"); }},
};

// The redraws at the scales whose clicks land: the X driver places its
// clicks by Qt's device-independent positions, which are the screen's
// pixels at 100 % only.
using PanelLooksAfterRedraw = PanelLooks;

TEST_P(PanelLooksAfterRedraw, ControlsKeepTheirLooksWhenTheyRedraw) {
  OpenAndMeasure();
  for (const Redraw& step : kRedraws) {
    SCOPED_TRACE(step.name);
    for (const std::string& command : step.commands) driver().Do(command);
    step.expect(State());
    Image screen = Screen(step.name);
    std::vector<std::string> faults = ColourFaults(screen);
    std::vector<std::string> pictures = PictureFaults(screen);
    faults.insert(faults.end(), pictures.begin(), pictures.end());
    EXPECT_TRUE(faults.empty()) << FaultLines(faults);
  }
}

// ferrox.exe moved from a screen of 100 % to one of the case's scale:
// Windows tells it so with WM_DPICHANGED (which Wine never sends, so the
// driver does), and it is then the panel drawn for that scale.
using PanelLooksOnAnotherScreen = PanelLooks;

TEST_P(PanelLooksOnAnotherScreen, FollowsTheScreenItMovesTo) {
  OpenAt(100);
  driver().Do("dpichanged " + std::to_string(96 * Param().percent / 100));
  Measure();
  EXPECT_NEAR(place().width, kClientWidth * Param().percent / 100.0, 2.0);
  EXPECT_NEAR(place().height, kClientHeight * Param().percent / 100.0, 2.0);
  Image screen = Screen("moved");
  std::vector<std::string> faults = ColourFaults(screen);
  std::vector<std::string> pictures = PictureFaults(screen);
  faults.insert(faults.end(), pictures.begin(), pictures.end());
  EXPECT_TRUE(faults.empty()) << FaultLines(faults);
}

INSTANTIATE_TEST_SUITE_P(Wine, PanelLooks,
                         ::testing::Combine(::testing::Values(Program::Wine), ::testing::ValuesIn(kScales)),
                         CaseName<Scale>);
INSTANTIATE_TEST_SUITE_P(Native, PanelLooks,
                         ::testing::Combine(::testing::Values(Program::Native), ::testing::ValuesIn(kScales)),
                         CaseName<Scale>);
INSTANTIATE_TEST_SUITE_P(Wine, PanelLooksAfterRedraw,
                         ::testing::Combine(::testing::Values(Program::Wine),
                                            ::testing::Values(kScales[0], kScales[2])),
                         CaseName<Scale>);
INSTANTIATE_TEST_SUITE_P(Native, PanelLooksAfterRedraw,
                         ::testing::Combine(::testing::Values(Program::Native), ::testing::Values(kScales[0])),
                         CaseName<Scale>);

INSTANTIATE_TEST_SUITE_P(Wine, PanelLooksOnAnotherScreen,
                         ::testing::Combine(::testing::Values(Program::Wine),
                                            ::testing::Values(kScales[1], kScales[2])),
                         CaseName<Scale>);

}  // namespace
}  // namespace ferrox::e2e
