#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/driver_client.h"
#include "tests/e2e/harness/program.h"
#include "tests/e2e/harness/sim_log.h"

namespace ferrox::e2e {

// What one session needs beyond the default: a simulated command station on
// COM1.
struct SessionOptions {
  // COM numbers (1..4) with a simulated command station on the other end.
  std::set<int> simulatedPorts = {1};
  // COM numbers whose device is missing: opening such a port fails as for a
  // port that does not exist. (Under Wine the port is listed and its link
  // taken away once the session runs; natively FERROX_COMn names a path
  // that does not exist.)
  std::set<int> portsWithoutDevice = {};
  // A directory put first on PATH for the program (a fake xdg-open).
  std::string firstOnPath = {};
  // No program opens web pages: Wine has no association for https (and so
  // never runs xdg-open); the native program finds no xdg-open nor any
  // browser on its PATH, which then names an empty directory only.
  bool noProgramForWebPages = false;
  // Serve phones on 127.0.0.1 at this port (--withrottle=PORT --listen
  // 127.0.0.1 --no-announce): nothing leaves the machine and nothing is
  // announced. 0: no phone server.
  uint16_t phonePort = 0;
};

// One run of the program under test, as private as a test needs it: its own
// X server, a simulated command station per port, the program, and the
// driver attached to the panel. For ferrox.exe: its own copy of the
// template Wine prefix and its own Wine session, and e2e_driver.exe. For the
// native ferrox: openbox on the X server, the probe plugin loaded into the
// program, and ferrox_xdriver. The constructor returns once the panel is
// shown and throws with the reason when something cannot start (a missing
// program among them); the destructor ends everything it started, by
// process id (and the Wine session of its own prefix only).
class Session {
 public:
  Session(const std::string& name, SessionOptions options, Program program = Program::Wine);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  Program program() const { return program_; }
  // The driver that works the panel: input, state, message boxes.
  DriverClient& driver() { return *driver_; }
  // The driver for the layout questions ("window", "control", "map"). Under
  // Wine a second e2e_driver.exe with the X display, which sends no input;
  // natively the driver itself.
  DriverClient& probe();
  // The log of the simulated command station on COMn.
  const SimLog& sim(int port) const;

  // The program's exit code once it has ended within the timeout.
  std::optional<int> WaitForExit(Millis timeout);
  bool ProgramRunning() { return programProcess_.Running(); }

  // Saves the panel window as it is now as screenshots/<name>.png in the
  // test build folder; false if there is no panel window to take.
  bool Screenshot();
  bool screenshotTaken() const { return screenshotTaken_; }

  const std::string& workDir() const { return work_; }
  // The X display of the session, e.g. ":5".
  const std::string& display() const { return display_; }
  // Wine sessions only: the prefix, and the environment of a Wine program
  // in it (its prefix, its X display).
  const std::string& prefix() const { return prefix_; }
  Environment WineEnvironment() const;
  // The X window of the shown panel, or empty.
  std::string PanelWindowId() const;

 private:
  void Start();
  void Teardown();
  void StartDisplay();
  void StartSimulators(const std::string& linkDir);
  void AwaitPanel(const std::string& what);
  void AttachDriver();

  // Under Wine (wine_session.cpp).
  void StartWine();
  void TeardownWine();
  void StartWineServer();
  void StartWineDriver();
  void StartWineProbe();
  void AwaitPortLinks();

  // Native (native_session.cpp).
  void StartNative();
  void TeardownNative();
  void StartWindowManager();
  Environment NativeEnvironment() const;

  Program program_;
  std::string name_;
  SessionOptions options_;
  std::string work_;
  std::string prefix_;    // Wine
  std::string private_;   // native: the program's runtime folder, with the probe's socket
  std::string display_;
  ChildProcess xserver_;
  ChildProcess wineserver_;     // Wine
  ChildProcess windowManager_;  // native
  std::map<int, ChildProcess> simulators_;
  std::map<int, SimLog> logs_;
  ChildProcess driverProcess_;
  std::unique_ptr<DriverClient> driver_;
  ChildProcess probeProcess_;
  std::unique_ptr<DriverClient> probe_;
  ChildProcess programProcess_;
  bool screenshotTaken_ = false;
};

// Locations of the programs under test, from the build (CMake).
struct E2ePaths {
  std::string ferroxExe;
  std::string driverExe;
  std::string simulator;
  std::string prefixScript;
  std::string buildDir;  // this test's build folder: template prefix, work folders, screenshots
  std::string ferroxNative;
  std::string xdriver;
  std::string qtPlugins;  // the folder whose generic/ holds the probe plugin
};
const E2ePaths& Paths();

}  // namespace ferrox::e2e
