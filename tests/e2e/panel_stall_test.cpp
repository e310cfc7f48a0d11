// The panel while the command station takes no bytes: flow control holds the
// line at the simulated station. The panel must keep answering every action
// (no write may wait for the line), drop what the line cannot take whole,
// and drive the locomotive again as soon as the line moves.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "panel/layout.h"
#include "tests/e2e/harness/panel_test.h"

namespace ferrox::e2e {
namespace {

constexpr char kExitCaption[] = "Are you sure?";
constexpr char kPortErrorCaption[] = "Serial port error...";
constexpr int IDOK = 1, IDCANCEL = 2;
constexpr char kStallNotice[] = "is not taking bytes";

long Occurrences(const std::string& text, const std::string& part) {
  long n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class PanelStall : public PanelTest {
 protected:
  // Waits until the station has decoded a command with these bytes after
  // the first `mark` records of its log; false when none came.
  bool AwaitCommandAfter(std::size_t mark, const Bytes& bytes) {
    const auto deadline = std::chrono::steady_clock::now() + 20s;
    while (std::chrono::steady_clock::now() < deadline) {
      const std::vector<SimRecord> records = com(1).Records();
      for (std::size_t i = mark; i < records.size(); ++i) {
        if (records[i].bytes == bytes && records[i].kind == "functions") return true;
      }
      std::this_thread::sleep_for(50ms);
    }
    return false;
  }
};

// Start / Initialize, then the station holds the line. Slider keys, F1 and
// Stop! all come back at once (each driver command returns only once the
// panel has handled its input), F1's tick follows each click, and Exit still
// asks and Cancel still closes its question. Once released, the next F1
// command arrives whole, and the station never saw a command cut in two.
// The native panel says once on stderr why the clicks did nothing.
TEST_P(PanelStall, AHeldLineLeavesThePanelAnsweringAndNoCommandCutInTwo) {
  Open();
  Click(IDC_START);
  ASSERT_EQ(AwaitBytes(1, 1), (Bytes{96}));

  session().HoldLine(1);
  driver().Do("focusslider");
  for (int i = 0; i < 8; ++i) Keys("right");
  EXPECT_EQ(Text(IDC_SPEED_VALUE), "8");
  for (int i = 0; i < 5; ++i) {
    Click(IDC_F1);
    EXPECT_EQ(State().f1, i % 2 == 0) << "after click " << i + 1;
  }
  Click(IDC_STOP);
  driver().Do("focusslider");
  Keys("end");
  EXPECT_EQ(Text(IDC_SPEED_VALUE), "14");
  Click(IDC_EXIT);
  const std::string box = driver().Do("msgbox 20000 " + std::string(kExitCaption));
  EXPECT_EQ(Field(box, "count"), "1");
  driver().Do("answer " + std::to_string(IDCANCEL) + " " + kExitCaption);
  EXPECT_EQ(driver().Do("boxes " + std::string(kExitCaption)), "0");
  EXPECT_EQ(driver().Do("open"), "1");

  const std::size_t mark = com(1).Records().size();
  session().ReleaseLine(1);
  Click(IDC_F1);  // F1 was on after five clicks: now off, at address 1
  EXPECT_TRUE(AwaitCommandAfter(mark, {64, 1})) << "no whole F1 command after the release";

  for (const SimRecord& record : com(1).Records()) {
    EXPECT_NE(record.kind, "half") << "the station saw a command cut in two";
    EXPECT_NE(record.kind, "bad_address");
    EXPECT_NE(record.kind, "unknown");
  }
  if (program() == Program::Native) {
    // The termios driver takes nothing while the line is held: every action
    // in between was dropped.
    EXPECT_EQ(com(1).AllBytes(), (Bytes{96, 64, 1}));
    EXPECT_EQ(Occurrences(session().ProgramStderr(), kStallNotice), 1) << session().ProgramStderr();
  }
}

// Start / Initialize while the line is held closes the port without waiting
// for the line, and the command that the line still held is dropped with the
// port: once the line moves, only Go bytes reach the station. (A terminal
// whose output is stopped takes no byte at all, so the native panel cannot
// write the Go byte either and shows the serial port message; ferrox.exe
// queues it in the new port's output queue.)
TEST_P(PanelStall, InitializeWhileTheLineIsHeldDropsWhatItHeld) {
  Open();
  Click(IDC_START);
  ASSERT_EQ(AwaitBytes(1, 1), (Bytes{96}));

  session().HoldLine(1);
  Click(IDC_F1);
  Click(IDC_START);
  if (driver().Do("boxes " + std::string(kPortErrorCaption)) != "0") {
    driver().Do("answer " + std::to_string(IDOK) + " " + kPortErrorCaption);
  }
  EXPECT_EQ(driver().Do("open"), "1");

  session().ReleaseLine(1);
  Click(IDC_START);
  AwaitBytes(1, 2);
  std::this_thread::sleep_for(300ms);  // anything held would follow the release at once
  const Bytes all = com(1).AllBytes();
  EXPECT_GE(all.size(), 2u);
  for (int byte : all) EXPECT_EQ(byte, 96) << "a held command reached the station after its port was closed";
}

FERROX_E2E_BOTH_PROGRAMS(PanelStall);

}  // namespace
}  // namespace ferrox::e2e
