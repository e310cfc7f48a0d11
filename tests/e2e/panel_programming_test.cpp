// The Program decoder window against ferrox-sim --p50x, opened from the
// panel's background menu: CVs read and written on the programming track,
// the long address, the question before a factory reset, a running read
// cancelled, no decoder on the track, a write on the main, and track power
// offered again once the window is closed, the menu's item greyed until
// the line runs, and Escape closing the window. Bytes and answers are
// checked at the simulated box; each test's commands land in the work
// folder as programming-transcript.txt. Both programs.

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "panel/control_ids.h"
#include "panel/panel_events.h"
#include "panel/programming_window.h"
#include "tests/e2e/harness/panel_test.h"
#include "tests/e2e/harness/session_parts.h"

namespace ferrox::e2e {
namespace {

using Lines = std::vector<std::string>;

constexpr const char* kQuestionCaption = "Program decoder";

class PanelProgramming : public PanelTest {
 protected:
  // The panel in P50X on a box whose programming tasks take `taskMs`,
  // started, with the Program decoder window open from the background menu.
  void OpenTheWindow(int taskMs) {
    OpenThePanel(taskMs);
    ASSERT_NO_FATAL_FAILURE(StartP50xLine());
    PickProgramDecoder();
    driver().Do("progwindow 10000");
  }
  void OpenThePanel(int taskMs) {
    SessionOptions options;
    options.simulatorArguments = {"--p50x", "--pt-ms", std::to_string(taskMs)};
    options.simulatorControl = true;
    options.programArguments = {"--protocol", "p50x"};
    Open(options);
  }
  // Every P50X command COM1 received, the polls left out, as "bytes -> answer".
  Lines Commands() { return CommandLines(com(1).Records()); }
  // Whether `wanted` came in this order among the commands (others between).
  bool CameInOrder(const Lines& wanted) {
    const Lines got = Commands();
    auto at = got.begin();
    for (const std::string& line : wanted) {
      at = std::find(at, got.end(), line);
      if (at == got.end()) return false;
      ++at;
    }
    return true;
  }
  void AwaitInOrder(const Lines& wanted) {
    EXPECT_TRUE(Poll(20s, [&] { return CameInOrder(wanted); }))
        << ::testing::PrintToString(wanted) << " in " << ::testing::PrintToString(Commands());
  }

  // Types `text` into an edit in place of what it holds.
  void Fill(int id, const std::string& text) {
    Click(id);
    Keys("end back back back back back back back back");
    if (!text.empty()) driver().Do("type " + text);
  }
  void AwaitStatus(const std::string& status) {
    std::string shown;
    EXPECT_TRUE(Poll(20s, [&] { return (shown = Text(IDC_PROG_STATUS)) == status; }))
        << "status \"" << shown << "\", wanted \"" << status << "\"";
  }
  // Picks entry `downs` places below the one chosen now in the drop-down.
  void PickSetting(const std::string& keys) {
    Click(IDC_PROG_WHAT);
    Keys(keys + " enter");
  }
  // The window's question: its text, answered with `button`.
  std::string Answer(int button) {
    const std::string box = driver().Do("msgbox 10000 " + std::string(kQuestionCaption));
    driver().Do("answer " + std::to_string(button) + " " + kQuestionCaption);
    return Field(box, "text");
  }

  void TearDown() override {
    std::ofstream out(session().workDir() + "/programming-transcript.txt");
    for (const std::string& line : CommandLines(com(1).Records(), 0, true)) out << line << "\n";
    PanelTest::TearDown();
  }
};

// Read CV 29; write CV 3 = 10 and read it back; the long address 1234 as
// CV17/18 and bit 5 of CV29 show it; a factory reset asked about and not
// written.
TEST_P(PanelProgramming, ReadsAndWritesCVsAndTheLongAddressOnTheProgrammingTrack) {
  OpenTheWindow(300);
  Fill(IDC_PROG_CV, "29");
  Click(IDC_PROG_READ);
  AwaitStatus("CV 29 = 6.");
  EXPECT_EQ(Text(IDC_PROG_VALUE), "6");
  // Power was on: its status first, then the programming track, the read,
  // its result when the poll says it waits.
  AwaitInOrder({"58 A2 -> 08", "58 E1 -> 00", "58 F0 1D 00 -> 00", "58 CE -> 02 00 06"});

  Fill(IDC_PROG_CV, "3");
  Fill(IDC_PROG_VALUE, "10");
  Click(IDC_PROG_WRITE);
  AwaitStatus("Done: write CV 3 = 10.");
  Fill(IDC_PROG_VALUE, "");
  Click(IDC_PROG_READ);
  AwaitStatus("CV 3 = 10.");
  EXPECT_EQ(Text(IDC_PROG_VALUE), "10");
  // The box's result of a write carries the value written.
  AwaitInOrder({"58 F1 03 00 0A -> 00", "58 CE -> 02 00 0A", "58 F0 03 00 -> 00", "58 CE -> 02 00 0A"});

  // Any CV, Short address, Long address.
  PickSetting("down down");
  Fill(IDC_PROG_VALUE, "1234");
  Click(IDC_PROG_WRITE);
  EXPECT_EQ(Answer(kMessageOk),
            ProgrammingWindow::WriteQuestion({ProgrammingTask::Kind::kWriteLongAddress, 0, 1234, 0}).value());
  AwaitStatus("Done: write the long address 1234.");
  Click(IDC_PROG_READ);
  AwaitStatus("Long address 1234.");
  AwaitInOrder({"58 F6 D2 04 -> 00", "58 F5 -> 00", "58 CE -> 03 00 D2 04"});
  // As the decoder holds it: CV17 = 0xC0 | 4, CV18 = 0xD2, CV29 with bit 5.
  PickSetting("up up");
  for (const auto& [cv, value] : {std::pair{"17", "196"}, {"18", "210"}, {"29", "38"}}) {
    Fill(IDC_PROG_CV, cv);
    Click(IDC_PROG_READ);
    AwaitStatus(std::string("CV ") + cv + " = " + value + ".");
  }

  const std::size_t before = Commands().size();
  Fill(IDC_PROG_CV, "8");
  Fill(IDC_PROG_VALUE, "8");
  Click(IDC_PROG_WRITE);
  EXPECT_EQ(Answer(kMessageCancel), ProgrammingWindow::WriteQuestion({ProgrammingTask::Kind::kWrite, 8, 8, 0}).value());
  AwaitStatus("Nothing was written.");
  const Lines after = Commands();
  EXPECT_TRUE(std::none_of(after.begin() + std::ptrdiff_t(before), after.end(),
                           [](const std::string& line) { return line.rfind("58 F1", 0) == 0; }))
      << ::testing::PrintToString(after);
}

// A read cancelled while it runs; a read with no decoder on the track; a
// write on the main to the panel's locomotive, after the programming track
// went off and track power came back once asked.
TEST_P(PanelProgramming, CancelsAReadSaysWhyATaskFailedWritesOnTheMainAndGivesPowerBack) {
  OpenTheWindow(4000);
  Fill(IDC_PROG_CV, "1");
  Click(IDC_PROG_READ);
  AwaitStatus("Running: read CV 1...");
  Click(IDC_PROG_CANCEL);
  AwaitStatus("Cancelled.");
  AwaitInOrder({"58 F0 01 00 -> 00", "58 FE -> 00"});

  session().Operate(1, "pt no-decoder");
  Click(IDC_PROG_READ);
  AwaitStatus("No decoder on the programming track.");
  AwaitInOrder({"58 FE -> 00", "58 F0 01 00 -> 00", "58 CE -> 01 FC"});

  // Choosing the main switches the programming track off; power was on
  // before, and comes back once asked.
  Click(IDC_PROG_MAIN);
  EXPECT_NE(Answer(kMessageOk).find("Switch it on again?"), std::string::npos);
  AwaitInOrder({"58 E2 -> 00", "58 A2 -> 00", "58 A7 -> 00"});
  Fill(IDC_PROG_CV, "3");
  Fill(IDC_PROG_VALUE, "10");
  Click(IDC_PROG_WRITE);
  AwaitStatus("Sent: write CV 3 = 10 of locomotive 1 on the main (a decoder on the main does not confirm).");
  AwaitInOrder({"58 A7 -> 00", "58 DE 01 00 03 00 0A -> 00"});
}

// Until Start / Initialize has the P50X line running, the item is there
// but cannot be picked; then it opens the window for the panel's
// locomotive, on the programming track.
TEST_P(PanelProgramming, TheMenuOffersTheWindowOnlyOnARunningP50XLine) {
  OpenThePanel(300);
  // Up: the menu's last item. A menu that keys cannot leave on a greyed
  // item (Qt's) lands on P50X, which is chosen already; Windows' stays up
  // on the greyed item, and Escape closes it (once the window would have
  // opened: Escape would close that too).
  driver().Do("rightclickat 10 250");
  Keys("up enter");
  EXPECT_EQ(driver().Try("progwindow 1000"), std::nullopt) << "the window opened on a line that is not running";
  Keys("esc");
  ASSERT_NO_FATAL_FAILURE(StartP50xLine());
  EXPECT_EQ(Commands().front(), "58 C4 -> 00") << "P50X's start: the item's pick changed the command set";
  driver().Do("rightclickat 10 250");
  Keys("up enter");
  EXPECT_EQ(Field(driver().Do("progwindow 10000"), "title"), kProgrammingWindow.title);
  EXPECT_EQ(Text(IDC_PROG_MAIN), "On the main (locomotive 1)");
  EXPECT_EQ(driver().Do("check " + std::to_string(IDC_PROG_TRACK)), "1");
}

// Escape closes the window: the programming track goes off, track power,
// on before, is offered again and comes back once asked; the window opens
// again as it was left.
TEST_P(PanelProgramming, EscapeClosesTheWindowEndsTheProgrammingTrackAndItComesBackAsLeft) {
  OpenTheWindow(300);
  Fill(IDC_PROG_CV, "29");
  Click(IDC_PROG_READ);
  AwaitStatus("CV 29 = 6.");
  const std::size_t before = Commands().size();
  Keys("esc");
  EXPECT_EQ(driver().Try("progwindow 500"), std::nullopt) << "the window is still shown";
  EXPECT_NE(Answer(kMessageOk).find("Switch it on again?"), std::string::npos);
  AwaitInOrder({"58 F0 1D 00 -> 00", "58 E2 -> 00", "58 A2 -> 00", "58 A7 -> 00"});
  EXPECT_EQ(Commands().size(), before + 3) << ::testing::PrintToString(Commands());
  PickProgramDecoder();
  driver().Do("progwindow 10000");
  EXPECT_EQ(Text(IDC_PROG_CV), "29");
  EXPECT_EQ(Text(IDC_PROG_VALUE), "6");
}

FERROX_E2E_BOTH_PROGRAMS(PanelProgramming);

}  // namespace
}  // namespace ferrox::e2e
