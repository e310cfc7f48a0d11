// A screen reader can tell every control of the panel by its name: the image
// buttons by what they do (with the same words as their tooltips), the
// slider as "Speed", the address display with the address it shows, the
// port options with their ports. Under Windows a control's name is its
// window text; natively the widget's accessible name, also read here the
// way a screen reader reads it, through AT-SPI.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "panel/layout.h"
#include "tests/e2e/harness/panel_test.h"

namespace ferrox::e2e {
namespace {

namespace fs = std::filesystem;

// Where the programs give a control different words: ferrox.exe names the
// control by what its window shows.
enum class Windows { SameName, ShowsItsValue, ShowsItsNumber };

struct NamedControl {
  int id;
  const char* name;
  Windows windows;
  const char* windowsText;  // with ShowsItsValue and ShowsItsNumber
};

// clang-format off
const NamedControl kNames[] = {
    {IDC_SPEED_SLIDER,    "Speed",              Windows::SameName,       nullptr},
    {IDC_MINUS_LABEL,     "-",                  Windows::SameName,       nullptr},
    {IDC_F1,              "F1",                 Windows::SameName,       nullptr},
    {IDC_F2,              "F2",                 Windows::SameName,       nullptr},
    {IDC_F3,              "F3",                 Windows::SameName,       nullptr},
    {IDC_F4,              "F4",                 Windows::SameName,       nullptr},
    {IDC_FUNCTION,        "Function",           Windows::SameName,       nullptr},
    // A Windows edit box's text is its value; the box shows no step yet.
    {IDC_SPEED_VALUE,     "Speed step",         Windows::ShowsItsValue,  ""},
    {IDC_CREDIT_LINE,     kCreditText,          Windows::SameName,       nullptr},
    {IDC_PLUS_LABEL,      "+",                  Windows::SameName,       nullptr},
    {IDC_DIRECTION,       "Change Direction",   Windows::SameName,       nullptr},
    {IDC_ADDRESS_UP,      "Address up",         Windows::SameName,       nullptr},
    {IDC_ADDRESS_DOWN,    "Address down",       Windows::SameName,       nullptr},
    {IDC_ADDRESS,         "Decoder address 1",  Windows::ShowsItsValue,  "1"},
    {IDC_ADDRESS_CAPTION, "Decoder Address",    Windows::SameName,       nullptr},
    {IDC_STOP,            "Stop!",              Windows::SameName,       nullptr},
    {IDC_START,           "Start / Initialize", Windows::SameName,       nullptr},
    {IDC_EXIT,            "Exit",               Windows::SameName,       nullptr},
    {IDC_LICENCE_LINE,    kLicenceText,         Windows::SameName,       nullptr},
    {IDC_INTERNET,        "Internet",           Windows::SameName,       nullptr},
    {IDC_WEB_ADDRESS,     kWebAddressText,      Windows::SameName,       nullptr},
    // Natively followed by the device that stands for the port.
    {IDC_COM1,            "COM1",               Windows::ShowsItsNumber, "1"},
    {IDC_COM2,            "COM2",               Windows::ShowsItsNumber, "2"},
    {IDC_PORT_FRAME,      "Comm Port",          Windows::SameName,       nullptr},
    {IDC_COM3,            "COM3",               Windows::ShowsItsNumber, "3"},
    {IDC_COM4,            "COM4",               Windows::ShowsItsNumber, "4"},
};
// clang-format on

const std::set<int> kImageButtons = {IDC_DIRECTION, IDC_ADDRESS_UP, IDC_ADDRESS_DOWN, IDC_STOP,
                                     IDC_START,     IDC_EXIT,       IDC_INTERNET};

// TTS_ALWAYSTIP; TTF_IDISHWND and TTF_SUBCLASS.
constexpr unsigned kAlwaysTip = 0x1, kToolIsWindow = 0x1, kToolSubclasses = 0x10;

class ControlNames : public PanelTest {
 protected:
  // The device that stands for COMn natively: the session's path for it.
  std::string Device(int port) { return session().workDir() + "/com" + std::to_string(port) + ".pty"; }

  std::string ExpectedName(const NamedControl& c) {
    if (program() == Program::Wine) return c.windows == Windows::SameName ? c.name : c.windowsText;
    if (c.windows == Windows::ShowsItsNumber) return std::string(c.name) + ": " + Device(c.windowsText[0] - '0');
    return c.name;
  }

  // A control's name as a screen reader gets it: the window text under
  // Windows, the accessible name natively.
  std::string NameOf(int id) {
    if (program() == Program::Wine) return Text(id);
    return Field(driver().Do("accessible " + std::to_string(id)), "name");
  }

  // Each control's tooltip, by identifier, as the user sees it on resting
  // the pointer on the control; controls without one are left out.
  std::map<int, std::string> Tooltips() {
    std::map<int, std::string> tips;
    if (program() == Program::Native) {
      for (const ControlSpec& c : PanelControls()) {
        std::string tip = Field(driver().Do("accessible " + std::to_string(c.id)), "tooltip");
        if (!tip.empty()) tips[c.id] = tip;
      }
      return tips;
    }
    const std::string a = driver().Do("tooltips");
    EXPECT_EQ(IntField(a, "count"), 1) << "one tooltip control for the panel";
    EXPECT_TRUE(std::stoul(Field(a, "style"), nullptr, 16) & kAlwaysTip) << "tips also when the panel is inactive";
    std::istringstream tools(Field(a, "tools"));
    for (std::string tool; std::getline(tools, tool, ',');) {
      const size_t first = tool.find(':'), second = tool.find(':', first + 1);
      if (second == std::string::npos) {
        ADD_FAILURE() << "a tool without id, flags and text: " << tool;
        continue;
      }
      const int id = std::stoi(tool.substr(0, first));
      const unsigned flags = std::stoul(tool.substr(first + 1, second - first - 1), nullptr, 16);
      EXPECT_EQ(flags & (kToolIsWindow | kToolSubclasses), kToolIsWindow | kToolSubclasses) << tool;
      EXPECT_FALSE(tips.count(id)) << "two tools for control " << id;
      tips[id] = Unescape(tool.substr(second + 1));
    }
    return tips;
  }
};

TEST_P(ControlNames, EveryControlHasANameThatSaysWhatItDoes) {
  Open();
  std::set<int> named;
  for (const NamedControl& c : kNames) {
    EXPECT_EQ(NameOf(c.id), ExpectedName(c)) << "control " << c.id;
    named.insert(c.id);
  }
  for (const ControlSpec& c : PanelControls()) EXPECT_TRUE(named.count(c.id)) << "control " << c.id << " unchecked";
}

// The image buttons carry their names as tooltips; the port options name
// their ports (natively their devices) and the command set there too, and
// nothing else has a tooltip.
TEST_P(ControlNames, ImageButtonsShowTheirNamesAsTooltips) {
  Open();
  std::map<int, std::string> expected;
  for (const NamedControl& c : kNames) {
    if (kImageButtons.count(c.id)) expected[c.id] = c.name;
    // The port options also say which command set the line speaks; the
    // Windows panel names the port where the option shows its number.
    if (c.windows == Windows::ShowsItsNumber)
      expected[c.id] = (program() == Program::Wine ? std::string(c.name) : ExpectedName(c)) +
                       ". Command set: P50 (14 steps) at 2400 baud";
  }
  EXPECT_EQ(Tooltips(), expected);
}

// The address display's name follows the address it shows.
TEST_P(ControlNames, TheAddressDisplaysNameFollowsTheAddress) {
  Open();
  const bool windows = program() == Program::Wine;
  Click(IDC_ADDRESS_UP);
  Click(IDC_ADDRESS_UP);
  EXPECT_EQ(NameOf(IDC_ADDRESS), windows ? " 3" : "Decoder address 3");
  Click(IDC_ADDRESS_DOWN);
  EXPECT_EQ(NameOf(IDC_ADDRESS), windows ? " 2" : "Decoder address 2");
}

FERROX_E2E_BOTH_PROGRAMS(ControlNames);

// The native panel read through AT-SPI, as a screen reader reads it: the
// program on a private session bus with its accessibility bridge on, and
// tests/e2e/read_panel.py walking the panel's controls. Each run's reading
// is kept in the test's work folder.
class ScreenReader : public PanelTest {
 protected:
  void SetUp() override {
    // No X display for the bus: the accessibility bus it starts on demand
    // is then found through the session bus alone.
    bus_ = ChildProcess({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {{"DISPLAY", std::nullopt}},
                        Streams{"", "", true});
    std::optional<std::string> address = bus_.ReadLine(10s);
    ASSERT_TRUE(address && !address->empty()) << "dbus-daemon gave no address";
    address_ = *address;
  }

  void TearDown() override {
    PanelTest::TearDown();
    bus_.Stop(2s);
  }

  void OpenWithReader() {
    SessionOptions options;
    options.programEnvironment = {{"DBUS_SESSION_BUS_ADDRESS", address_},
                                  {"QT_LINUX_ACCESSIBILITY_ALWAYS_ON", "1"}};
    Open(options);
  }

  // The reader's lines; its output is saved as <work>/reader-<label>.txt.
  std::vector<std::string> Read(const std::string& label) {
    const std::string pid = Field(driver().Do("panel 10000"), "pid");
    std::string output;
    const int code = e2e::Run({FERROX_E2E_SYSTEM_PYTHON, FERROX_E2E_READER, "--pid", pid, "--title", kPanelWindow.title},
                         {{"DBUS_SESSION_BUS_ADDRESS", address_}, {"DISPLAY", std::nullopt}}, 60s, &output);
    std::ofstream(session().workDir() + "/reader-" + label + ".txt") << output;
    EXPECT_EQ(code, 0) << output;
    std::vector<std::string> lines;
    std::istringstream in(output);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  std::string Device(int port) { return session().workDir() + "/com" + std::to_string(port) + ".pty"; }
  std::string PortLine(int port) {
    const std::string name = "COM" + std::to_string(port) + ": " + Device(port);
    // The tooltip, read as the description, also says how the line is spoken.
    return "radio button: " + name + " | " + name + ". Command set: P50 (14 steps) at 2400 baud";
  }

 private:
  ChildProcess bus_;
  std::string address_;
};

TEST_P(ScreenReader, ReadsEveryControlByRoleAndName) {
  OpenWithReader();
  std::vector<std::string> expected = {
      "slider: Speed",
      "label: -",
      "check box: F1",
      "check box: F2",
      "check box: F3",
      "check box: F4",
      "check box: Function",
      "text: Speed step",
      std::string("label: ") + kCreditText,
      "label: +",
      "push button: Change Direction | Change Direction",
      "push button: Address up | Address up",
      "push button: Address down | Address down",
      "label: Decoder address 1",
      "label: Decoder Address",
      "push button: Stop! | Stop!",
      "push button: Start / Initialize | Start / Initialize",
      "push button: Exit | Exit",
      std::string("label: ") + kLicenceText,
      "push button: Internet | Internet",
      std::string("label: ") + kWebAddressText,
      PortLine(1),
      PortLine(2),
      "panel: Comm Port",
      PortLine(3),
      PortLine(4),
  };
  EXPECT_EQ(Read("start"), expected);

  Click(IDC_ADDRESS_UP);
  expected[13] = "label: Decoder address 2";
  EXPECT_EQ(Read("after-address-up"), expected);
}

INSTANTIATE_TEST_SUITE_P(Native, ScreenReader, ::testing::Values(Program::Native));

}  // namespace
}  // namespace ferrox::e2e
