#include "tests/e2e/harness/session.h"

#include <cctype>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <stdexcept>

#include "tests/e2e/harness/session_parts.h"

namespace ferrox::e2e {

namespace fs = std::filesystem;

namespace {

// The panel's title in English or German.
constexpr char kPanelTitlePattern[] = "^Ferrox v\\.1\\.0b (for the|f[^ ]+r die) Intellibox$";

std::string Slug(const std::string& name) {
  std::string out;
  for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
  return out;
}

}  // namespace

const ProgramTraits& TraitsOf(Program program) {
  static const ProgramTraits wine = {
      .name = "Wine",
      .file = "ferrox.exe",
      .sliderReportsKeysAtTheEnds = false,
      .takesWindowsMessages = true,
      .sliderRepeatsHeldPages = false,
      .idleFloorPercent = 25,
  };
  static const ProgramTraits native = {
      .name = "Native",
      .file = "ferrox",
      .sliderReportsKeysAtTheEnds = true,
      .takesWindowsMessages = false,
      .sliderRepeatsHeldPages = true,
      .idleFloorPercent = 5,
  };
  return program == Program::Wine ? wine : native;
}

const E2ePaths& Paths() {
  static const E2ePaths paths = {
      FERROX_E2E_FERROX_EXE,    FERROX_E2E_DRIVER_EXE,    FERROX_E2E_SIMULATOR,
      FERROX_E2E_PREFIX_SCRIPT, FERROX_E2E_WINE_TEMPLATE, FERROX_E2E_BUILD_DIR,
      FERROX_E2E_FERROX_NATIVE, FERROX_E2E_XDRIVER,       FERROX_E2E_QT_PLUGINS,
  };
  return paths;
}

Session::Session(const std::string& name, SessionOptions options, Program program)
    : program_(program), name_(Slug(name)), options_(std::move(options)) {
  if (program_ == Program::Wine) {
    const std::string windowsHint =
        "build the Windows tree first (cmake --preset windows && cmake --build --preset windows), "
        "or point FERROX_WINDOWS_BUILD_DIR at it";
    RequireFile(Paths().ferroxExe, "ferrox.exe", windowsHint);
    RequireFile(Paths().driverExe, "e2e_driver.exe", windowsHint);
  } else {
    const std::string linuxHint = "build the Linux tree's ferrox_e2e_tests target";
    RequireFile(Paths().ferroxNative, "ferrox", linuxHint);
    RequireFile(Paths().xdriver, "ferrox_xdriver", linuxHint);
    RequireFile(Paths().qtPlugins + "/generic/libferroxprobe.so", "the probe plugin", linuxHint);
  }
  RequireFile(Paths().simulator, "ferrox-sim", "build the Linux tree's ferrox-sim target");

  // A driver that has died must show as an error of the write, not end
  // this process.
  std::signal(SIGPIPE, SIG_IGN);
  work_ = Paths().buildDir + "/work/" + name_;
  try {
    Start();
  } catch (...) {
    Teardown();
    throw;
  }
}

void Session::Start() {
  fs::remove_all(work_);
  fs::create_directories(work_);
  if (program_ == Program::Wine)
    StartWine();
  else
    StartNative();
}

Session::~Session() { Teardown(); }

void Session::StopDrivers() {
  for (ChildProcess* driver : {&probeProcess_, &driverProcess_}) {
    driver->CloseInput();  // a driver ends at the end of its input
    if (driver->Started() && !driver->WaitExit(5s)) driver->Stop(1s);
  }
}

// Ends what was started, in reverse order; never throws.
void Session::Teardown() {
  StopDrivers();
  if (program_ == Program::Wine)
    TeardownWine();
  else
    TeardownNative();
  for (auto& [port, sim] : simulators_) sim.Stop(5s);
  xserver_.Stop(5s);
  std::error_code ignored;
  if (!prefix_.empty() && !std::getenv("FERROX_E2E_KEEP_PREFIX")) fs::remove_all(prefix_, ignored);
  if (!private_.empty()) fs::remove_all(private_, ignored);
}

void Session::StartDisplay() {
  // Xvfb picks a free display itself and writes its number once it is
  // ready to take clients. Without -noreset it would start afresh whenever
  // its last client leaves, and put the pointer back in the middle of the
  // screen, where the panel and every message box are.
  std::vector<std::string> argv = {"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "1024x768x24",
                                   "-nolisten", "tcp"};
  // Qt takes its scale from the screen: 96 dots per inch is one pixel per
  // pixel of the panel's layout. (Wine takes its own from the prefix.)
  if (program_ == Program::Native) argv.insert(argv.end(), {"-dpi", "96"});
  xserver_ = ChildProcess(argv, {}, {"", work_ + "/xvfb.log", true});
  std::optional<std::string> number = xserver_.ReadLine(30s);
  if (!number || number->empty()) throw std::runtime_error("Xvfb did not start: " + ReadFile(work_ + "/xvfb.log"));
  display_ = ":" + *number;
  if (!Poll(30s, [&] { return Run({"xdpyinfo", "-display", display_}, {}, 10s) == 0; }))
    throw std::runtime_error("X server " + display_ + " does not answer");
  // The X pointer rests in a corner, away from every window (see
  // StartWineDriver).
  std::string where;
  Run({"xdotool", "mousemove", "1023", "767", "getmouselocation"}, {{"DISPLAY", display_}}, 10s, &where);
  if (where.rfind("x:1023 y:767", 0) != 0) throw std::runtime_error("cannot move the X pointer aside: " + where);
}

std::string Session::PortLink(int port) const {
  const std::string n = std::to_string(port);
  if (program_ == Program::Wine) return prefix_ + "/com" + n + ".pty";
  return work_ + "/com" + n + options_.portLinkTag + ".pty";
}

void Session::AddPhoneArguments(std::vector<std::string>& command) const {
  if (options_.phonePort)
    command.insert(command.end(), {"--withrottle=" + std::to_string(options_.phonePort), "--listen",
                                   "127.0.0.1", "--no-announce"});
}

void Session::StartSimulators() {
  for (int port : options_.simulatedPorts) {
    std::string n = std::to_string(port);
    std::string log = work_ + "/sim-port" + n + ".jsonl";
    std::vector<std::string> argv = {Paths().simulator, "--link", PortLink(port), "--log", log, "--quiet"};
    argv.insert(argv.end(), options_.simulatorArguments.begin(), options_.simulatorArguments.end());
    if (options_.simulatorControl) argv.insert(argv.end(), {"--control", work_ + "/box" + n});
    ChildProcess sim(argv, {}, {"", work_ + "/sim-port" + n + ".err", true});
    // "device /dev/pts/N", then "link PATH -> /dev/pts/N" once the link is there.
    bool linked = false;
    while (auto line = sim.ReadLine(20s)) {
      if (line->rfind("link ", 0) == 0) {
        linked = true;
        break;
      }
    }
    if (!linked)
      throw std::runtime_error("ferrox-sim for COM" + n + " did not start: " + ReadFile(work_ + "/sim-port" + n + ".err"));
    simulators_.emplace(port, std::move(sim));
    logs_.emplace(port, SimLog(log));
  }
}

// Waits until the program shows its panel on the X server.
void Session::AwaitPanel(const std::string& what) {
  if (Poll(60s, [&] { return !PanelWindowId().empty() || !programProcess_.Running(); }) &&
      programProcess_.Running())
    return;
  const bool running = programProcess_.Running();
  std::string why = what + " shows no panel (" +
                    (running ? std::string("running")
                             : "exit code " + std::to_string(programProcess_.ExitCode().value_or(-1))) +
                    "): " + ReadFile(work_ + "/ferrox.err");
  if (running) {
    // Where a program that runs and shows nothing is: the windows the X
    // server has and the program's threads, kept beside the test's other
    // files and told in part.
    std::string windows, threads;
    Run({"xwininfo", "-root", "-tree"}, {{"DISPLAY", display_}}, 10s, &windows);
    try {
      Run({"gdb", "-batch", "-p", std::to_string(ProgramPid()), "-ex", "thread apply all bt 12"}, {}, 60s, &threads);
    } catch (const std::runtime_error& e) {
      threads = e.what();
    }
    std::ofstream(work_ + "/no-panel.txt") << windows << "\n" << threads;
    why += "\nwindows: " + windows.substr(0, 1500) + "\nthreads: " + threads.substr(0, 4000);
  }
  throw std::runtime_error(why);
}

// The driver takes hold of the panel.
void Session::AttachDriver() {
  driver_ = std::make_unique<DriverClient>(driverProcess_);
  try {
    driver_->Do("panel 60000", 70s);
  } catch (const DriverError& e) {
    std::optional<int> code = driverProcess_.WaitExit(1s);
    throw DriverError(std::string(e.what()) + " (driver " +
                      (code ? "ended with " + std::to_string(*code) : "running") +
                      "): " + ReadFile(work_ + "/driver.err"));
  }
}

DriverClient& Session::probe() {
  if (program_ == Program::Native) return driver();
  if (!probe_) StartWineProbe();
  return *probe_;
}

const SimLog& Session::sim(int port) const {
  auto it = logs_.find(port);
  if (it == logs_.end()) throw std::runtime_error("no simulated command station on COM" + std::to_string(port));
  return it->second;
}

void Session::HoldLine(int port) { SignalLine(port, SIGUSR1, "line held"); }
void Session::ReleaseLine(int port) { SignalLine(port, SIGUSR2, "line released"); }

// ferrox-sim answers each of these signals with one line on its stdout.
void Session::SignalLine(int port, int signal, const std::string& answer) {
  auto it = simulators_.find(port);
  if (it == simulators_.end()) throw std::runtime_error("no simulated command station on COM" + std::to_string(port));
  it->second.Signal(signal);
  while (auto line = it->second.ReadLine(20s)) {
    if (*line == answer) return;
  }
  throw std::runtime_error("ferrox-sim on COM" + std::to_string(port) + " did not answer '" + answer + "'");
}

void Session::Operate(int port, const std::string& line) {
  if (!options_.simulatorControl || !simulators_.count(port))
    throw std::runtime_error("no simulated station with operator lines on COM" + std::to_string(port));
  // The simulator keeps its FIFO open for reading: this open does not wait.
  std::ofstream fifo(work_ + "/box" + std::to_string(port));
  fifo << line << "\n";
  if (!fifo.flush()) throw std::runtime_error("cannot write to COM" + std::to_string(port) + "'s operator FIFO");
}

// Under Wine the stream is shared with the processes that Wine starts for
// the program (its desktop and services), and Wine's loader writes its own
// lines there, "wine: ..." about any one of them. Those are left out of what
// the program wrote and shown in the test's output instead.
std::string Session::ProgramStderr() const {
  const std::string all = ReadFile(work_ + "/ferrox.err");
  if (program_ != Program::Wine) return all;
  std::istringstream lines(all);
  std::string line, own;
  while (std::getline(lines, line)) {
    if (line.rfind("wine: ", 0) == 0) {
      std::cerr << "(Wine wrote on the program's stderr) " << line << "\n";
      continue;
    }
    own += line;
    if (!lines.eof()) own += '\n';
  }
  return own;
}

pid_t Session::ProgramPid() const {
  return program_ == Program::Wine ? WineProgramPid() : programProcess_.pid();
}

std::vector<pid_t> Session::ProgramProcesses() const {
  if (program_ == Program::Wine) return {WineProgramPid(), wineserver_.pid()};
  return {programProcess_.pid()};
}

std::optional<int> Session::WaitForExit(Millis timeout) { return programProcess_.WaitExit(timeout); }

void Session::Restart() {
  if (!programProcess_.WaitExit(10s)) throw std::runtime_error("Restart: the program is still running");
  StopDrivers();
  probe_.reset();
  driver_.reset();
  if (program_ == Program::Wine)
    StartWineProgram();
  else
    StartNativeProgram();
}


std::string Session::PanelWindowId() const { return ShownWindowId(kPanelTitlePattern); }

std::string Session::ShownWindowId(const char* pattern) const {
  std::string ids;
  if (Run({"xdotool", "search", "--onlyvisible", "--name", pattern}, {{"DISPLAY", display_}}, 10s, &ids) != 0)
    return "";
  std::istringstream first(ids);
  std::string id;
  first >> id;
  return id;
}

bool Session::Screenshot() {
  Environment env = {{"DISPLAY", display_}};
  std::string id = PanelWindowId();
  if (id.empty()) return false;
  std::string dir = Paths().buildDir + "/screenshots";
  fs::create_directories(dir);
  if (Run({"import", "-window", id, dir + "/" + name_ + ".png"}, env, 20s) != 0) return false;
  screenshotTaken_ = true;
  return true;
}

}  // namespace ferrox::e2e
