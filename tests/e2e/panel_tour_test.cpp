// The tour in the system's language: Start / Initialize, three speed
// steps, the light, F1, a change of direction, Stop! and Exit, once with the session's C.UTF-8 and once under
// de_DE.UTF-8 (natively the locale; under Wine the whole Wine session's,
// which makes German its display language). The command station receives
// the same bytes in either language; the window, its captions and its
// message boxes speak the language. The panel after Stop! is kept as
// screenshots/<test>-toured.png.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "panel/layout.h"
#include "tests/e2e/harness/panel_test.h"
#include "tests/e2e/harness/screen_check.h"

namespace ferrox::e2e {
namespace {

constexpr int IDOK = 1;

// What a person reads, in one language.
struct Language {
  const char* name;
  const char* lang;  // LANG of the program; empty: the session's C.UTF-8
  const char* title;
  const char* function;
  const char* addressCaption;
  const char* portFrame;
  const char* exitCaption;
  const char* exitText;
};

// clang-format off
const Language kLanguages[] = {
  {"English", "", "Ferrox v.1.0b for the Intellibox", "Function", "Decoder Address", "Comm Port",
   "Are you sure?", "Exit Ferrox?"},
  {"German", "de_DE.UTF-8", "Ferrox v.1.0b f\u00fcr die Intellibox", "Funktion", "Decoderadresse", "Anschluss",
   "Sind Sie sicher?", "Ferrox beenden?"},
};
// clang-format on

using PanelTours = PanelCaseTest<Language>;

TEST_P(PanelTours, TheTourSendsTheSameBytesInTheSystemsLanguage) {
  const Language& language = Param();
  SessionOptions options;
  if (*language.lang) options.programEnvironment = {{"LANG", language.lang}};
  Open(options);

  EXPECT_EQ(Field(session().probe().Do("window"), "title"), language.title);
  EXPECT_EQ(Text(IDC_FUNCTION), language.function);
  EXPECT_EQ(Text(IDC_ADDRESS_CAPTION), language.addressCaption);
  EXPECT_EQ(Text(IDC_PORT_FRAME), language.portFrame);

  Click(IDC_START);
  driver().Do("focusslider");
  Keys("right right right");
  Click(IDC_FUNCTION);
  Click(IDC_F1);
  Click(IDC_DIRECTION);
  Click(IDC_STOP);
  // Go; speed 1, 2 and 3; 3 with the light; F1; reverse with the light; Stop.
  const Bytes tour = {96, 1, 1, 2, 1, 3, 1, 19, 1, 65, 1, 31, 1, 97};
  EXPECT_EQ(AwaitBytes(1, tour.size()), tour);
  CaptureSteadyScreen(session().display(), Paths().buildDir + "/screenshots/" + TestName() + "-screen.png");
  session().Screenshot();

  Click(IDC_EXIT);
  const std::string exitBox = driver().Do("msgbox 20000 " + std::string(language.exitCaption));
  EXPECT_EQ(Field(exitBox, "text"), language.exitText);
  driver().Do("answer " + std::to_string(IDOK) + " " + language.exitCaption);
  const std::optional<int> code = session().WaitForExit(20s);
  ASSERT_TRUE(code) << "still running";
  EXPECT_EQ(*code, 0);
  EXPECT_EQ(com(1).AllBytes(), tour) << "nothing more on the way out";
}

INSTANTIATE_TEST_SUITE_P(Wine, PanelTours,
                         ::testing::Combine(::testing::Values(Program::Wine), ::testing::ValuesIn(kLanguages)),
                         CaseName<Language>);
INSTANTIATE_TEST_SUITE_P(Native, PanelTours,
                         ::testing::Combine(::testing::Values(Program::Native), ::testing::ValuesIn(kLanguages)),
                         CaseName<Language>);

}  // namespace
}  // namespace ferrox::e2e
