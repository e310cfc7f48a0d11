// Every text fits its control: the panel's and the Program decoder
// window's, in English and in German, on screens of 100 %, 150 % and 200 %.
// The window cannot grow, so a word that is too long is cut off for good.
//
// The program measures itself: the driver asks inside it (ferrox.exe's
// thread through e2e_fence.dll, the native panel through the probe) how
// many pixels each text needs in the font the control draws it with, and
// how many the control leaves it (beside a check box's box, inside a
// group box's caption margins, a button's face, an edit's margins, a
// static's rectangle with its lines broken at words), by the toolkit's own
// layout. The controls come from the panel's and the window's tables, so
// a control added there is measured too, and one the measuring misses is
// a fault.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "panel/layout.h"
#include "panel/programming_window.h"
#include "tests/e2e/harness/panel_test.h"
#include "tests/e2e/harness/screen_check.h"

namespace ferrox::e2e {
namespace {

// One text as the program lays it out, in pixels of the screen: its cell,
// the rows of the cell that its letters colour, and the room the control
// leaves it.
struct Fit {
  int id = 0;
  std::string kind;  // static, check, option, group, push, edit, entry
  int needW = 0, needH = 0, inkTop = 0, inkBottom = 0, roomW = 0, roomH = 0;
  std::string text;

  int SpareW() const { return roomW - needW; }
  // Statics and group box captions stand at the top of their room; every
  // other text is centred in it, its cell by whole pixels, the extra pixel
  // below. What matters is the ink: a cell may reach past the room where
  // it draws nothing.
  int SpareH() const {
    const int cellTop = kind == "static" || kind == "group" ? 0 : (roomH - needH) / 2;
    if (inkBottom <= inkTop) return roomH;
    return std::min(cellTop + inkTop, roomH - (cellTop + inkBottom));
  }
};

// "<id>=<kind>,<need w>,<need h>,<ink top>,<ink bottom>,<room w>,<room h>,
// <text>" words.
std::vector<Fit> ParseFits(const std::string& answer) {
  std::vector<Fit> fits;
  std::istringstream words(answer);
  for (std::string word; words >> word;) {
    Fit f;
    char kind[16] = {};
    int textAt = 0;
    if (std::sscanf(word.c_str(), "%d=%15[a-z],%d,%d,%d,%d,%d,%d,%n", &f.id, kind, &f.needW, &f.needH,
                    &f.inkTop, &f.inkBottom, &f.roomW, &f.roomH, &textAt) != 8 ||
        textAt == 0)
      throw DriverError("not a measured text: " + word);
    f.kind = kind;
    f.text = Unescape(word.substr(static_cast<size_t>(textAt)));
    fits.push_back(f);
  }
  return fits;
}

struct Scale {
  const char* name;
  int percent;
};

const Scale kScales[] = {{"At100", 100}, {"At150", 150}, {"At200", 200}};

constexpr char kGerman[] = "de_DE.UTF-8";

class TextFit : public PanelCaseTest<Scale> {
 protected:
  // The panel in P50X on the case's screen, in `language`, its line
  // running, and the Program decoder window open beside it (its menu item
  // works only while the line runs).
  void OpenBoth(const std::string& language) {
    SessionOptions options;
    options.screenScale = Param().percent;
    if (!language.empty()) options.programEnvironment = {{"LANG", language}};
    options.simulatorArguments = {"--p50x"};
    options.programArguments = {"--protocol", "p50x"};
    Open(options);
    panel_ = ParseFits(driver().Do("textfit"));
    // The screen with the panel as it opens, at the scale and in the
    // language, and later with both windows: for a look.
    CaptureSteadyScreen(session().display(), Paths().buildDir + "/screenshots/" + TestName() + "-panel.png");
    ASSERT_NO_FATAL_FAILURE(StartP50xLine());
    PickProgramDecoder();
    driver().Do("progwindow 10000");
    window_ = ParseFits(driver().Do("textfit program"));
    CaptureSteadyScreen(session().display(), Paths().buildDir + "/screenshots/" + TestName() + "-screen.png");
  }

  // One line per text that does not fit, or per control of the tables
  // that shows a text and was not measured.
  std::vector<std::string> Faults() const {
    std::vector<std::string> faults;
    for (const std::vector<Fit>* fits : {&panel_, &window_})
      for (const Fit& f : *fits)
        if (f.SpareW() < 0 || f.SpareH() < 0)
          faults.push_back(Describe(f) + ": needs " + std::to_string(f.needW) + "x" + std::to_string(f.needH) +
                           " px (ink in rows " + std::to_string(f.inkTop) + " to " + std::to_string(f.inkBottom) +
                           "), has " + std::to_string(f.roomW) + "x" + std::to_string(f.roomH));
    for (const ControlSpec& c : PanelControls())
      if (c.text && *c.text && !Has(panel_, c.id))
        faults.push_back(std::to_string(c.id) + " \"" + c.text + "\": the panel's control was not measured");
    for (const ProgrammingControlSpec& c : ProgrammingControls())
      if (c.text && !Has(window_, c.id))
        faults.push_back(std::to_string(c.id) + " \"" + c.text + "\": the window's control was not measured");
    // The option for the main gets its text (the locomotive) as the window
    // opens, and the drop-down its entries.
    if (!Has(window_, IDC_PROG_MAIN)) faults.push_back("the option for the main was not measured");
    const auto entries = std::count_if(window_.begin(), window_.end(), [](const Fit& f) { return f.kind == "entry"; });
    if (entries != static_cast<long>(ProgrammingShortcuts().size()))
      faults.push_back("the drop-down's entries measured: " + std::to_string(entries) + " of " +
                       std::to_string(ProgrammingShortcuts().size()));
    return faults;
  }

  // The tightest fits, across and down, for the test's output: what a
  // slightly longer word would cost.
  void PrintTightest(const char* language) const {
    const Fit* across = nullptr;
    const Fit* down = nullptr;
    for (const std::vector<Fit>* fits : {&panel_, &window_})
      for (const Fit& f : *fits) {
        if (!across || f.SpareW() < across->SpareW()) across = &f;
        if (!down || f.SpareH() < down->SpareH()) down = &f;
      }
    if (!across) return;
    std::cout << "[ fit      ] " << traits().name << " " << language << " " << Param().percent
              << " %: tightest across " << Describe(*across) << " " << across->SpareW() << " px to spare; down "
              << Describe(*down) << " " << down->SpareH() << " px\n";
  }

  // Texts shown that the English tables do not have: the German ones.
  int TextsNotEnglish() const {
    int count = 0;
    for (const Fit& f : panel_)
      if (const ControlSpec* c = FindControl(f.id); c && c->text && f.text != c->text) ++count;
    for (const Fit& f : window_)
      for (const ProgrammingControlSpec& c : ProgrammingControls())
        if (c.id == f.id && c.text && f.text != c.text) ++count;
    return count;
  }

 private:
  static bool Has(const std::vector<Fit>& fits, int id) {
    return std::any_of(fits.begin(), fits.end(), [id](const Fit& f) { return f.id == id; });
  }
  static std::string Describe(const Fit& f) { return std::to_string(f.id) + " " + f.kind + " \"" + f.text + "\""; }

  std::vector<Fit> panel_;
  std::vector<Fit> window_;
};

TEST_P(TextFit, EnglishTextsFitTheirControls) {
  ASSERT_NO_FATAL_FAILURE(OpenBoth(""));
  const std::vector<std::string> faults = Faults();
  EXPECT_TRUE(faults.empty()) << FaultLines(faults);
  EXPECT_EQ(TextsNotEnglish(), 0) << "the English panel shows texts of another language";
  PrintTightest("English");
}

TEST_P(TextFit, GermanTextsFitTheirControls) {
  ASSERT_NO_FATAL_FAILURE(OpenBoth(kGerman));
  // Measured in German indeed: the captions are not the English ones.
  EXPECT_GT(TextsNotEnglish(), 0) << "the panel under " << kGerman << " shows its English texts";
  const std::vector<std::string> faults = Faults();
  EXPECT_TRUE(faults.empty()) << FaultLines(faults);
  PrintTightest("German");
}

INSTANTIATE_TEST_SUITE_P(Wine, TextFit,
                         ::testing::Combine(::testing::Values(Program::Wine), ::testing::ValuesIn(kScales)),
                         CaseName<Scale>);
INSTANTIATE_TEST_SUITE_P(Native, TextFit,
                         ::testing::Combine(::testing::Values(Program::Native), ::testing::ValuesIn(kScales)),
                         CaseName<Scale>);

}  // namespace
}  // namespace ferrox::e2e
