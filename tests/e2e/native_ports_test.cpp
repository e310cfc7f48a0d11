// What only the native program has: its ports given on the command line,
// and the reason for a port that fails, printed on stderr beside the
// message box.

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "panel/control_ids.h"
#include "tests/e2e/harness/panel_test.h"

namespace ferrox::e2e {
namespace {

constexpr char kPortErrorCaption[] = "Serial port error...";
constexpr int IDOK = 1;

using NativePorts = PanelTest;

// With no FERROX_COMn set, --port COMn=DEVICE alone says where each port
// is. The links' names hold a byte that is no UTF-8, a newline and a space:
// the program must open them as they are.
TEST_P(NativePorts, GivenOnTheCommandLineReachTheirDevices) {
  Open({.simulatedPorts = {1, 3}, .portsOnCommandLine = true, .portLinkTag = "-\xE9\xFF\nlink one"});
  Click(IDC_START);
  Click(IDC_DIRECTION);
  EXPECT_EQ(AwaitBytes(1, 3), (Bytes{96, 15, 1}));

  Click(IDC_COM3);
  Click(IDC_START);
  Click(IDC_DIRECTION);
  EXPECT_EQ(AwaitBytes(3, 3), (Bytes{96, 15, 1}));
  EXPECT_EQ(driver().Do("boxes " + std::string(kPortErrorCaption)), "0");
}

// Start on a port without a device: the box shows, and stderr names the
// device and why it could not be opened, with a hint.
TEST_P(NativePorts, FailureNamesTheDeviceAndTheReasonOnStderr) {
  Open({.simulatedPorts = {1}, .portsWithoutDevice = {2}});
  Click(IDC_COM2);
  Click(IDC_START);
  const std::string box = driver().Do("msgbox 20000 " + std::string(kPortErrorCaption));
  EXPECT_EQ(Field(box, "count"), "1");
  driver().Do("answer " + std::to_string(IDOK) + " " + kPortErrorCaption);

  const std::string errors = session().ProgramStderr();
  EXPECT_NE(errors.find("Serial port error... Please select another Commport...\n"), std::string::npos)
      << errors;
  EXPECT_NE(errors.find("  " + session().PortLink(2) + ": no such device. "), std::string::npos) << errors;
  EXPECT_NE(errors.find("--port COM1=/dev/ttyUSB0"), std::string::npos) << "the hint: " << errors;
}

// Started from a bare console (a login over ssh with X forwarding, a
// service): no session bus to reach and no runtime folder. The toolkit's
// accessibility bridge finds no bus and gives up; closing the panel still
// ends it with exit code 0, also in the sanitizer build, where a leak at
// the exit would make that 1.
TEST_P(NativePorts, EndsCleanlyWithNoSessionBusAndNoRuntimeFolder) {
  Open({.programEnvironment = {{"DBUS_SESSION_BUS_ADDRESS", std::nullopt},
                               {"DBUS_SYSTEM_BUS_ADDRESS", std::nullopt},
                               {"XDG_RUNTIME_DIR", std::nullopt}}});
  Click(IDC_START);
  ASSERT_EQ(AwaitBytes(1, 1), (Bytes{96}));
  driver().Do("key alt+f4");
  std::optional<int> code = session().WaitForExit(20s);
  ASSERT_TRUE(code) << "still running";
  EXPECT_EQ(*code, 0) << session().ProgramStderr();
}

INSTANTIATE_TEST_SUITE_P(Native, NativePorts, ::testing::Values(Program::Native));

}  // namespace
}  // namespace ferrox::e2e
