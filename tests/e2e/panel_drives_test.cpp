// The panel drives the locomotive: every control, with real input, checked
// by the bytes that the simulated command station receives. "Writes
// nothing" is shown with a marker: a later command with known bytes, and
// the whole stream compared, so that nothing can have slipped in before.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

#include "panel/layout.h"
#include "tests/e2e/harness/panel_test.h"

namespace ferrox::e2e {
namespace {

namespace fs = std::filesystem;

constexpr char kPortErrorCaption[] = "Serial port error...";
constexpr char kPortErrorText[] = "Please select another Commport...";
constexpr char kExitCaption[] = "Are you sure?";
constexpr char kExitText[] = "Exit Ferrox?";
constexpr char kInternetCaption[] = "Error connecting to the Internet...";
constexpr char kInternetText[] = "Please check your internet connection...";

constexpr int IDOK = 1, IDCANCEL = 2;

class PanelDrives : public PanelTest {
 protected:
  // Waits for the message box with that caption and checks that it is the
  // only one, modal (the panel takes no input while it is up), with that
  // text and buttons.
  void ExpectMessageBox(const std::string& caption, const std::string& text,
                        const std::string& buttons) {
    std::string box = driver().Do("msgbox 20000 " + caption);
    EXPECT_EQ(Field(box, "count"), "1") << caption;
    EXPECT_EQ(Field(box, "text"), text);
    EXPECT_EQ(Field(box, "buttons"), buttons);
    EXPECT_EQ(Field(box, "panel_enabled"), "0") << "a modal box keeps input from the panel";
  }
  void Answer(int button, const std::string& caption) {
    driver().Do("answer " + std::to_string(button) + " " + caption);
  }
  int Boxes(const std::string& caption) { return std::stoi(driver().Do("boxes " + caption)); }
  void Drag(const std::string& positions) {
    EXPECT_EQ(driver().Do("drag " + positions), positions) << "positions the slider reported";
  }
};

TEST_P(PanelDrives, StartWritesGoAndSetsTheLineEachTime) {
  Open();
  Click(IDC_START);
  EXPECT_EQ(AwaitBytes(1, 1), (Bytes{96}));
  EXPECT_EQ(com(1).Line(), "2400 8N2");

  Click(IDC_START);
  EXPECT_EQ(AwaitBytes(1, 2), (Bytes{96, 96}));
  EXPECT_EQ(com(1).Line(), "2400 8N2");
  EXPECT_EQ(Boxes(kPortErrorCaption), 0);
}

// The Function box carries the light with the speed step; Direction keeps
// the light bit too (15 + 16), so that reversing does not switch it off.
TEST_P(PanelDrives, FunctionBoxSendsTheSpeedStepWithTheLightBit) {
  Open();
  Click(IDC_START);
  Click(IDC_FUNCTION);
  EXPECT_EQ(AwaitBytes(1, 3), (Bytes{96, 16, 1}));
  Click(IDC_DIRECTION);
  Click(IDC_FUNCTION);
  Click(IDC_DIRECTION);
  EXPECT_EQ(AwaitBytes(1, 9), (Bytes{96, 16, 1, 31, 1, 0, 1, 15, 1}));
  EXPECT_FALSE(State().function);
}

TEST_P(PanelDrives, FunctionsCarryAllFourBoxesForTheChosenAddress) {
  Open();
  Click(IDC_START);
  Click(IDC_ADDRESS_UP);
  Click(IDC_ADDRESS_UP);
  EXPECT_EQ(Text(IDC_ADDRESS), " 3");
  Click(IDC_F1);
  Click(IDC_F2);
  Click(IDC_F1);
  EXPECT_EQ(AwaitBytes(1, 7), (Bytes{96, 65, 3, 67, 3, 66, 3}));
  Click(IDC_F3);
  Click(IDC_F4);
  EXPECT_EQ(AwaitBytes(1, 11), (Bytes{96, 65, 3, 67, 3, 66, 3, 70, 3, 78, 3}));
  PanelState s = State();
  EXPECT_EQ((std::vector<bool>{s.f1, s.f2, s.f3, s.f4}), (std::vector<bool>{false, true, true, true}));
}

// Each key the slider reports sends one Speed command with the new step,
// and the speed box shows the step.
TEST_P(PanelDrives, SliderKeysSendOneSpeedCommandEach) {
  Open();
  Click(IDC_START);
  driver().Do("focusslider");
  Keys("right");
  EXPECT_EQ(AwaitBytes(1, 3), (Bytes{96, 1, 1}));
  EXPECT_EQ(Text(IDC_SPEED_VALUE), "1");
  Keys("end");
  EXPECT_EQ(AwaitBytes(1, 5), (Bytes{96, 1, 1, 14, 1}));
  EXPECT_EQ(Text(IDC_SPEED_VALUE), "14");
  Keys("home");
  EXPECT_EQ(AwaitBytes(1, 7), (Bytes{96, 1, 1, 14, 1, 0, 1}));
  EXPECT_EQ(Text(IDC_SPEED_VALUE), "0");

  // With the light on, at step 5: right gives 6 + 16.
  Click(IDC_FUNCTION);
  driver().Do("focusslider");
  Keys("right right right right right");
  ASSERT_EQ(AwaitBytes(1, 19).size(), 19u);
  Keys("right");
  Bytes after = AwaitBytes(1, 21);
  EXPECT_EQ(Bytes(after.begin() + 19, after.end()), (Bytes{22, 1}));
  EXPECT_EQ(Text(IDC_SPEED_VALUE), "6");
  EXPECT_EQ(State().slider, 6);
}

// A drag reports each new position once while the thumb moves, and the
// release reports nothing that changes the step: one Speed command per
// reported position (the Stop marker shows that none came after).
TEST_P(PanelDrives, DragSendsOneSpeedCommandPerReportedPosition) {
  Open();
  Click(IDC_START);
  Drag("1 2 3");
  Click(IDC_STOP);
  EXPECT_EQ(AwaitBytes(1, 8), (Bytes{96, 1, 1, 2, 1, 3, 1, 97}));
  EXPECT_EQ(State().slider, 3);
  EXPECT_EQ(Text(IDC_SPEED_VALUE), "3");
}

// Typing changes the box's text; each change sends the step held, not the
// text typed, and the slider stays where it was.
TEST_P(PanelDrives, TypingIntoTheSpeedBoxSendsTheHeldStepPerChange) {
  Open();
  Click(IDC_START);
  Drag("3");
  Click(IDC_SPEED_VALUE);
  driver().Do("type 9");
  EXPECT_EQ(AwaitBytes(1, 5), (Bytes{96, 3, 1, 3, 1}));
  Click(IDC_FUNCTION);  // 19, 1
  Click(IDC_SPEED_VALUE);
  driver().Do("type 12");
  EXPECT_EQ(AwaitBytes(1, 11), (Bytes{96, 3, 1, 3, 1, 19, 1, 19, 1, 19, 1}));
  EXPECT_EQ(State().slider, 3);
}

// The address buttons clamp at 1 and 99, write the label with a leading
// space and send nothing: the next command carries the address.
TEST_P(PanelDrives, AddressClampsAtOneAndNinetyNine) {
  Open();
  Click(IDC_START);
  Click(IDC_ADDRESS_DOWN);
  EXPECT_EQ(Text(IDC_ADDRESS), " 1");
  Click(IDC_DIRECTION);
  EXPECT_EQ(AwaitBytes(1, 3), (Bytes{96, 15, 1}));

  for (int i = 0; i < 98; ++i) Click(IDC_ADDRESS_UP);
  EXPECT_EQ(Text(IDC_ADDRESS), " 99");
  Click(IDC_ADDRESS_UP);
  EXPECT_EQ(Text(IDC_ADDRESS), " 99");
  Click(IDC_DIRECTION);
  EXPECT_EQ(AwaitBytes(1, 5), (Bytes{96, 15, 1, 15, 99}));
}

// Before the first Start / Initialize no port is open: every command goes
// nowhere and nothing is shown, while the panel still follows the user.
TEST_P(PanelDrives, EveryCommandBeforeTheFirstStartWritesAndShowsNothing) {
  Open();
  Click(IDC_DIRECTION);
  Click(IDC_STOP);
  Click(IDC_F2);
  Click(IDC_FUNCTION);
  Click(IDC_ADDRESS_UP);
  driver().Do("focusslider");
  Keys("end");
  Drag("13 12");
  Click(IDC_SPEED_VALUE);
  driver().Do("type 5");
  EXPECT_EQ(Boxes(kPortErrorCaption), 0);
  EXPECT_EQ(Boxes(kExitCaption), 0);
  EXPECT_EQ(Boxes(kInternetCaption), 0);
  PanelState s = State();
  EXPECT_TRUE(s.f2 && s.function);
  EXPECT_EQ(s.slider, 12);
  EXPECT_EQ(s.address, " 2");

  Click(IDC_START);
  EXPECT_EQ(AwaitBytes(1, 1), (Bytes{96}));
}

// Choosing a port only names the port that the next Start opens.
TEST_P(PanelDrives, ChosenPortIsOpenedByTheNextStart) {
  Open({.simulatedPorts = {1, 3}});
  Click(IDC_START);
  Click(IDC_COM3);
  EXPECT_EQ(State().ports, "3");
  Click(IDC_DIRECTION);
  EXPECT_EQ(AwaitBytes(1, 3), (Bytes{96, 15, 1}));

  Click(IDC_START);
  Click(IDC_DIRECTION);
  EXPECT_EQ(AwaitBytes(3, 3), (Bytes{96, 15, 1}));
  EXPECT_EQ(com(3).Line(), "2400 8N2");
  EXPECT_EQ(com(1).AllBytes(), (Bytes{96, 15, 1}));
}

// COM2 is listed but has no device: Start shows the port message once,
// and the port opened before is closed too.
TEST_P(PanelDrives, PortWithNoDeviceShowsTheMessageOnceAndLeavesNoPortOpen) {
  Open({.simulatedPorts = {1}, .portsWithoutDevice = {2}});
  Click(IDC_START);
  ASSERT_EQ(AwaitBytes(1, 1), (Bytes{96}));

  Click(IDC_COM2);
  Click(IDC_START);
  ExpectMessageBox(kPortErrorCaption, kPortErrorText, "1");
  session().Screenshot();
  Answer(IDOK, kPortErrorCaption);
  Click(IDC_DIRECTION);  // goes nowhere: no port is open
  EXPECT_EQ(Boxes(kPortErrorCaption), 0) << "shown once";

  Click(IDC_COM1);
  Click(IDC_START);
  EXPECT_EQ(AwaitBytes(1, 2), (Bytes{96, 96}));
}

TEST_P(PanelDrives, ExitCancelledKeepsThePanelAndSendsNothing) {
  Open();
  Click(IDC_START);
  Click(IDC_EXIT);
  ExpectMessageBox(kExitCaption, kExitText, "1,2");
  Answer(IDCANCEL, kExitCaption);
  Click(IDC_STOP);
  EXPECT_EQ(AwaitBytes(1, 2), (Bytes{96, 97}));
  EXPECT_EQ(driver().Do("open"), "1");
}

// OK ends the program with exit code 0 and sends nothing, no Stop either:
// the locomotive keeps running.
TEST_P(PanelDrives, ExitConfirmedEndsWithExitCodeZeroAndSendsNothing) {
  Open();
  Click(IDC_START);
  Drag("4");
  ASSERT_EQ(AwaitBytes(1, 3), (Bytes{96, 4, 1}));
  Click(IDC_EXIT);
  ExpectMessageBox(kExitCaption, kExitText, "1,2");
  session().Screenshot();
  Answer(IDOK, kExitCaption);
  std::optional<int> code = session().WaitForExit(20s);
  ASSERT_TRUE(code) << "still running";
  EXPECT_EQ(*code, 0);
  std::this_thread::sleep_for(300ms);  // no marker after the end
  EXPECT_EQ(com(1).AllBytes(), (Bytes{96, 4, 1}));
}

// A stand-in browser launcher, first on PATH, that records its arguments.
std::string FakeBrowser(const std::string& name) {
  std::string dir = Paths().buildDir + "/fakes/" + name;
  fs::remove_all(dir);
  fs::create_directories(dir);
  std::ofstream script(dir + "/xdg-open");
  script << "#!/bin/sh\nprintf '%s\\n' \"$@\" >> '" << dir << "/opened'\n";
  script.close();
  fs::permissions(dir + "/xdg-open", fs::perms::owner_all | fs::perms::group_read |
                                         fs::perms::group_exec | fs::perms::others_read |
                                         fs::perms::others_exec);
  return dir;
}

std::string Opened(const std::string& fakeDir) {
  std::ifstream in(fakeDir + "/opened");
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

TEST_P(PanelDrives, InternetHandsThePageToTheBrowserAndShowsNothing) {
  std::string fake = FakeBrowser(TestName());
  Open({.firstOnPath = fake});
  Click(IDC_INTERNET);
  auto end = std::chrono::steady_clock::now() + 30s;
  while (Opened(fake).empty() && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(50ms);
  EXPECT_EQ(Opened(fake), std::string(WebPageAddress) + "\n");
  EXPECT_EQ(Boxes(kInternetCaption), 0);
  EXPECT_EQ(driver().Do("open"), "1");
}

TEST_P(PanelDrives, InternetWithNoProgramForThePageShowsTheConnectionMessageOnce) {
  std::string fake = FakeBrowser(TestName());
  Open({.firstOnPath = fake, .noProgramForWebPages = true});
  Click(IDC_INTERNET);
  ExpectMessageBox(kInternetCaption, kInternetText, "1");
  session().Screenshot();
  Answer(IDOK, kInternetCaption);
  Click(IDC_ADDRESS_UP);
  EXPECT_EQ(Boxes(kInternetCaption), 0) << "shown once";
  EXPECT_EQ(Text(IDC_ADDRESS), " 2") << "the panel takes input again";
  EXPECT_EQ(Opened(fake), "") << "no browser was started";
}

FERROX_E2E_BOTH_PROGRAMS(PanelDrives);

}  // namespace
}  // namespace ferrox::e2e
