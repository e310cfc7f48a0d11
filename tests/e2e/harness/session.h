#pragma once

#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/driver_client.h"
#include "tests/e2e/harness/sim_log.h"

namespace ferrox::e2e {

// What one session needs beyond the default: a simulated command station on
// COM1.
struct SessionOptions {
  // COM numbers (1..4) with a simulated command station on the other end.
  std::set<int> simulatedPorts = {1};
  // COM numbers whose device is taken away once the session runs: the port
  // is listed, but opening it fails as on Windows for a port that does not
  // exist.
  std::set<int> portsWithoutDevice = {};
  // A directory put first on PATH for the Wine programs (a fake xdg-open).
  std::string firstOnPath = {};
  // Wine commands run in the prefix before ferrox.exe starts, e.g.
  // {"reg", "delete", "HKLM\\Software\\Classes\\https", "/f"}.
  std::vector<std::vector<std::string>> wineSetup = {};
};

// One run of ferrox.exe, as private as a test needs it: its own copy of the
// template Wine prefix, its own X server, its own Wine session, a simulated
// command station per port, the program, and e2e_driver.exe attached to the
// panel. The constructor returns once the panel is shown and throws with the
// reason when something cannot start (a missing program among them); the
// destructor ends everything it started, by process id, and the Wine session
// of its own prefix only.
class Session {
 public:
  Session(const std::string& name, SessionOptions options);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // The driver that works the panel: input, state, message boxes.
  DriverClient& driver() { return *driver_; }
  // A second driver, with the X display, for the layout questions that need
  // a window of its own ("map", "control", "window"); it sends no input.
  DriverClient& probe();
  // The log of the simulated command station on COMn.
  const SimLog& sim(int port) const;

  // ferrox.exe's exit code once it has ended within the timeout.
  std::optional<int> WaitForExit(Millis timeout);
  bool ProgramRunning() { return program_.Running(); }

  // Saves the panel window as it is now as screenshots/<name>.png in the
  // test build folder; false if there is no panel window to take.
  bool Screenshot();
  bool screenshotTaken() const { return screenshotTaken_; }

  const std::string& workDir() const { return work_; }
  const std::string& prefix() const { return prefix_; }
  // The environment of a Wine program in this session: its prefix, its X
  // display.
  Environment WineEnvironment() const;
  // The X window of the shown panel, or empty.
  std::string PanelWindowId() const;

 private:
  void Start();
  void Teardown();
  void StartDisplay();
  void StartWineServer();
  void StartSimulators();
  void StartDriver();
  void AwaitPortLinks();

  std::string name_;
  SessionOptions options_;
  std::string work_;
  std::string prefix_;
  std::string display_;
  ChildProcess xserver_;
  ChildProcess wineserver_;
  std::map<int, ChildProcess> simulators_;
  std::map<int, SimLog> logs_;
  ChildProcess driverProcess_;
  std::unique_ptr<DriverClient> driver_;
  ChildProcess probeProcess_;
  std::unique_ptr<DriverClient> probe_;
  ChildProcess program_;
  bool screenshotTaken_ = false;
};

// Locations of the programs under test, from the build (CMake).
struct E2ePaths {
  std::string ferroxExe;
  std::string driverExe;
  std::string simulator;
  std::string prefixScript;
  std::string buildDir;  // this test's build folder: template prefix, work folders, screenshots
};
const E2ePaths& Paths();

}  // namespace ferrox::e2e
