#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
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
  // Under Wine: e2e_driver.exe --record-open is the prefix's program for
  // https, and writes each address it is given, with the show command it
  // was started with, to <prefix>/drive_c/opened-pages.txt (Wine's own
  // browser launcher would drop the show command). Natively ignored.
  bool recordWebPages = false;
  // The screen's scale in percent, 100 for 96 dots per inch: under Wine the
  // prefix reports 96 * scale / 100 dots per inch (a template prefix of its
  // own per scale); natively Qt scales the panel by QT_SCALE_FACTOR.
  int screenScale = 100;
  // Variables set in the program's environment on top of the session's own
  // (a session bus for a screen reader, LANG for the language). Under Wine
  // also in the Wine server's and the drivers'.
  Environment programEnvironment = {};
  // Native only: the program gets its ports on the command line, as
  // --port COMn=LINK for COM1 to COM4, and no FERROX_COMn at all.
  bool portsOnCommandLine = false;
  // Native only: bytes put into the name of each port's link in the work
  // folder, com<n><portLinkTag>.pty (any bytes but '/' and NUL: a newline,
  // bytes that are not UTF-8). Under Wine the links keep the names that the
  // prefix lists.
  std::string portLinkTag = {};
  // Values put into the program's own settings store before it first
  // starts, as texts: name and value. (Natively the QSettings file in the
  // session's XDG_CONFIG_HOME; under Wine REG_SZ values under the prefix's
  // HKEY_CURRENT_USER\Software\Ferrox.) Without any, the store starts
  // empty: each session has its own.
  std::vector<std::pair<std::string, std::string>> storedSettings = {};
  // Serve phones on 127.0.0.1 at this port (--withrottle=PORT --listen
  // 127.0.0.1 --no-announce): nothing leaves the machine and nothing is
  // announced. 0: no phone server.
  uint16_t phonePort = 0;
  // More arguments for every simulated station's ferrox-sim ("--p50x").
  std::vector<std::string> simulatorArguments = {};
  // Each simulated station also reads operator lines (the box's knob and
  // keys, faults) from a FIFO of its own: see Session::Operate.
  bool simulatorControl = false;
  // More arguments for the program ("--protocol", "p50x"). A path in them
  // reaches ferrox.exe as it is: a test gives Wine's name for it (Z:...).
  std::vector<std::string> programArguments = {};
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
  // Flow control on COMn's line, as a command station that stops taking
  // bytes: while held, the program's writes to the port cannot go out.
  // Each returns once the simulated station has done it.
  void HoldLine(int port);
  void ReleaseLine(int port);
  // Hands one operator line ("loco 3 speed 50", "power off") to COMn's
  // simulated station, which must have been started with simulatorControl.
  void Operate(int port, const std::string& line);
  // What the program has written on its stderr so far.
  std::string ProgramStderr() const;

  // The program's exit code once it has ended within the timeout.
  std::optional<int> WaitForExit(Millis timeout);
  // Whether the process the session started for the program runs: natively
  // ferrox; under Wine `wine`, which runs start.exe, which waits for
  // ferrox.exe and ends with its exit code.
  bool ProgramRunning() { return programProcess_.Running(); }
  // The process of the program under test. Natively ferrox, the session's
  // child. Under Wine the process of ferrox.exe, which is none of the
  // session's children: `wine` becomes start.exe /exec, and ferrox.exe a
  // process of its own (its parent pid 1), found in /proc by the name Wine
  // gives it and this session's WINEPREFIX in its environment. Throws
  // std::runtime_error, naming what it found, when there is not exactly
  // one such process within a few seconds.
  pid_t ProgramPid() const;
  // The processes whose processor time is the program's: natively ferrox;
  // under Wine the process of ferrox.exe (ProgramPid) and the session's
  // wineserver, which answers each of its calls for messages, timers and
  // the port. Throws as ProgramPid does.
  std::vector<pid_t> ProgramProcesses() const;
  // Starts the program again in this session once it has ended (the test
  // ends it: Exit, the close box, Alt+F4): the same Wine prefix and Wine
  // session, or the same XDG_CONFIG_HOME, and the same simulated stations,
  // which keep what they received. Returns, as the constructor does, once
  // the panel is shown and a new driver holds it; throws if the program is
  // still running after a few seconds. The program's output files start
  // afresh.
  void Restart();
  // The path of COMn's device as the program is told it (natively) or as
  // the prefix lists it (Wine): a simulated station's link, or nothing.
  std::string PortLink(int port) const;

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
  // The first shown window whose name matches `pattern`; empty if none.
  std::string ShownWindowId(const char* pattern) const;

 private:
  void Start();
  void Teardown();
  void StartDisplay();
  void StartSimulators();
  // The phone server's options, bound to the loopback and unannounced,
  // when the session asks for one.
  void AddPhoneArguments(std::vector<std::string>& command) const;
  void SignalLine(int port, int signal, const std::string& answer);
  void AwaitPanel(const std::string& what);
  void LaunchFerroxExe(const Environment& env);
  void AttachDriver();

  void StopDrivers();

  // Under Wine (wine_session.cpp).
  void StartWine();
  void StartWineProgram();
  void StoreWineSettings();
  void TeardownWine();
  void StartWineServer();
  void StartWineDriver();
  void StartWineProbe();
  void AwaitPortLinks();
  pid_t WineProgramPid() const;

  // Native (native_session.cpp).
  void StartNative();
  void StartNativeProgram();
  void StoreNativeSettings();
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
  std::string wineServerFolder_;  // the server's folder under /tmp, removed after it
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
  std::string wineTemplate;  // the template prefix at 96 dots per inch, beside which the others are made
  std::string buildDir;      // this test's build folder: work folders, screenshots
  std::string ferroxNative;
  std::string xdriver;
  std::string qtPlugins;  // the folder whose generic/ holds the probe plugin
};
const E2ePaths& Paths();

}  // namespace ferrox::e2e
