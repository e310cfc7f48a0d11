// The panel speaks the system's language: a message made in the core (the
// serial port that cannot be opened, a P50X box that does not answer)
// reaches the user in German when the system asks for German (LANG for the
// native program; under Wine the locale makes the Windows display language,
// which ferrox.exe reads), and word for word in English under LANG=C. Both
// programs.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "panel/control_ids.h"
#include "tests/e2e/harness/panel_test.h"

namespace ferrox::e2e {
namespace {

using namespace std::chrono_literals;

struct LanguageCase {
  const char* name;
  const char* lang;
  // The serial port message box: its caption, and words of its text.
  const char* portCaption;
  const char* portWords;
  // The command station's box, and words of the start that found no box.
  const char* stationCaption;
  const char* silentWords;
};

// The German texts are written out here, not looked up: a catalogue that
// lost them, or a program that does not find it, fails. (Words without
// umlauts: Wine's driver reads the box in the ANSI code page.)
const LanguageCase kLanguages[] = {
    {"German", "de_DE.UTF-8", "Fehler an der seriellen Schnittstelle...", "eine andere Schnittstelle...", "Zentrale",
     "Die Zentrale antwortet nicht mit 2400 Baud"},
    {"English", "C", "Serial port error...", "Please select another Commport...", "Command station",
     "The command station does not answer at 2400 baud. Check that the baud rate"},
};

class PanelLanguage : public PanelCaseTest<LanguageCase> {
 protected:
  SessionOptions InLanguage() const {
    SessionOptions options;
    options.programEnvironment = {{"LANG", Param().lang}, {"LC_ALL", std::nullopt}, {"LANGUAGE", std::nullopt}};
    return options;
  }
};

TEST_P(PanelLanguage, ThePortThatCannotBeOpenedIsToldInTheSystemsLanguage) {
  SessionOptions options = InLanguage();
  options.portsWithoutDevice = {2};
  Open(options);
  Click(IDC_COM2);
  Click(IDC_START);
  const std::string caption = Param().portCaption;
  const std::string box = driver().Do("msgbox 10000 " + caption);
  EXPECT_NE(Field(box, "text").find(Param().portWords), std::string::npos) << box;
  driver().Do("answer 1 " + caption);
  EXPECT_TRUE(com(1).AllBytes().empty()) << "COM1 was not chosen";
}

TEST_P(PanelLanguage, AP50xBoxThatDoesNotAnswerIsToldInTheSystemsLanguage) {
  SessionOptions options = InLanguage();
  options.simulatorArguments = {"--p50x"};
  options.simulatorControl = true;
  options.programArguments = {"--protocol", "p50x"};
  Open(options);
  session().Operate(1, "fault no-answer on");
  std::this_thread::sleep_for(200ms);
  Click(IDC_START);
  const std::string caption = Param().stationCaption;
  const std::string box = driver().Do("msgbox 20000 " + caption);
  EXPECT_NE(Field(box, "text").find(Param().silentWords), std::string::npos) << box;
  driver().Do("answer 1 " + caption);
  // The line on stderr is the same message, in the same language.
  EXPECT_NE(session().ProgramStderr().find(Param().silentWords), std::string::npos) << session().ProgramStderr();
}

INSTANTIATE_TEST_SUITE_P(Wine, PanelLanguage,
                         ::testing::Combine(::testing::Values(Program::Wine), ::testing::ValuesIn(kLanguages)),
                         CaseName<LanguageCase>);
INSTANTIATE_TEST_SUITE_P(Native, PanelLanguage,
                         ::testing::Combine(::testing::Values(Program::Native), ::testing::ValuesIn(kLanguages)),
                         CaseName<LanguageCase>);

}  // namespace
}  // namespace ferrox::e2e
