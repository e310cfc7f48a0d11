#include "tests/e2e/harness/session.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace ferrox::e2e {

namespace fs = std::filesystem;

namespace {

constexpr char kPanelTitlePattern[] = "^Ferrox v\\.1\\.0b for the Intellibox$";

// Waits until `done` holds; false on timeout.
template <typename F>
bool Poll(Millis timeout, F done) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(20ms);
  }
}

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

void RequireFile(const std::string& path, const std::string& what, const std::string& hint) {
  if (!fs::is_regular_file(path))
    throw std::runtime_error(what + " not found at " + path + ": " + hint);
}

// The template prefix, made (or found up to date) once per process; the
// script serialises concurrent callers and returns at once when the prefix
// is there.
const std::string& TemplatePrefix() {
  static const std::string dir = [] {
    std::string path = Paths().buildDir + "/wine-template";
    std::string output;
    int code = Run({"bash", Paths().prefixScript, path}, {}, 600s, &output);
    if (code != 0)
      throw std::runtime_error("scripts/wine_prefix.sh failed (" + std::to_string(code) +
                               "): " + output);
    return path;
  }();
  return dir;
}

// Copies the template prefix. The system DLLs, which Wine only reads, are
// hard links (most of the 700 MB); everything that a session may write is a
// copy of its own.
void CopyPrefix(const fs::path& from, const fs::path& to) {
  fs::create_directories(to);
  for (auto it = fs::recursive_directory_iterator(from); it != fs::recursive_directory_iterator();
       ++it) {
    fs::path rel = it->path().lexically_relative(from);
    fs::path target = to / rel;
    std::string relText = rel.generic_string();
    if (it->is_symlink()) {
      fs::copy_symlink(it->path(), target);
    } else if (it->is_directory()) {
      fs::create_directory(target);
    } else {
      bool shared = relText.rfind("drive_c/windows/system32/", 0) == 0 ||
                    relText.rfind("drive_c/windows/syswow64/", 0) == 0 ||
                    relText.rfind("drive_c/windows/winsxs/", 0) == 0;
      std::error_code linkError;
      if (shared) fs::create_hard_link(it->path(), target, linkError);
      if (!shared || linkError) fs::copy_file(it->path(), target);
    }
  }
}

std::string Slug(const std::string& name) {
  std::string out;
  for (char c : name) out += (std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-') ? c : '_';
  return out;
}

}  // namespace

const E2ePaths& Paths() {
  static const E2ePaths paths = {
      FERROX_E2E_FERROX_EXE, FERROX_E2E_DRIVER_EXE, FERROX_E2E_SIMULATOR,
      FERROX_E2E_PREFIX_SCRIPT, FERROX_E2E_BUILD_DIR,
  };
  return paths;
}

Session::Session(const std::string& name, SessionOptions options)
    : name_(Slug(name)), options_(std::move(options)) {
  const std::string windowsHint =
      "build the Windows tree first (cmake --preset windows && cmake --build --preset windows), "
      "or point FERROX_WINDOWS_BUILD_DIR at it";
  RequireFile(Paths().ferroxExe, "ferrox.exe", windowsHint);
  RequireFile(Paths().driverExe, "e2e_driver.exe", windowsHint);
  RequireFile(Paths().simulator, "ferrox-sim", "build the Linux tree's ferrox-sim target");

  // A driver that has died must show as an error of the write, not end
  // this process.
  std::signal(SIGPIPE, SIG_IGN);
  work_ = Paths().buildDir + "/work/" + name_;
  prefix_ = work_ + "/prefix";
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
  CopyPrefix(TemplatePrefix(), prefix_);

  StartDisplay();
  StartWineServer();
  StartSimulators();
  Environment env = WineEnvironment();
  for (const auto& command : options_.wineSetup) {
    std::vector<std::string> argv = {"wine"};
    argv.insert(argv.end(), command.begin(), command.end());
    std::string output;
    if (int code = Run(argv, env, 120s, &output); code != 0)
      throw std::runtime_error("wine " + command.front() + " failed (" + std::to_string(code) +
                               "): " + output);
  }
  // ferrox.exe opens no port before Start / Initialize, so the port links
  // may be settled after it has started. It starts first so that Wine's
  // desktop comes up with the X display (see StartDriver).
  program_ = ChildProcess({"wine", Paths().ferroxExe}, env,
                          {work_ + "/ferrox.out", work_ + "/ferrox.err", false}, work_);
  if (!Poll(60s, [&] { return !PanelWindowId().empty() || !program_.Running(); }) ||
      !program_.Running())
    throw std::runtime_error(
        "ferrox.exe shows no panel (" +
        (program_.ExitCode() ? "exit code " + std::to_string(*program_.ExitCode()) : "running") +
        "): " + ReadFile(work_ + "/ferrox.err"));
  StartDriver();
  AwaitPortLinks();
  for (int port : options_.portsWithoutDevice)
    fs::remove(prefix_ + "/dosdevices/com" + std::to_string(port));
  try {
    driver_->Do("panel 60000", 70s);
  } catch (const DriverError& e) {
    std::optional<int> code = driverProcess_.WaitExit(1s);
    throw DriverError(std::string(e.what()) + " (driver " +
                      (code ? "ended with " + std::to_string(*code) : "running") +
                      "): " + ReadFile(work_ + "/driver.err"));
  }
}

Session::~Session() { Teardown(); }

// Ends what was started, in reverse order; never throws.
void Session::Teardown() {
  for (ChildProcess* driver : {&probeProcess_, &driverProcess_}) {
    driver->CloseInput();  // a driver ends at the end of its input
    if (driver->Started() && !driver->WaitExit(5s)) driver->Stop(1s);
  }
  if (wineserver_.Started()) {
    try {
      Run({"wineserver", "-k"}, WineEnvironment(), 20s);
    } catch (const std::exception&) {
    }
    if (!wineserver_.WaitExit(10s)) wineserver_.Stop(1s);
  }
  if (program_.Started() && !program_.WaitExit(10s)) program_.Stop(1s);
  for (auto& [port, sim] : simulators_) sim.Stop(5s);
  xserver_.Stop(5s);
  if (!std::getenv("FERROX_E2E_KEEP_PREFIX")) {
    std::error_code ignored;
    fs::remove_all(prefix_, ignored);
  }
}

void Session::StartDisplay() {
  // Xvfb picks a free display itself and writes its number once it is
  // ready to take clients. Without -noreset it would start afresh whenever
  // its last client leaves, and put the pointer back in the middle of the
  // screen, where the panel and every message box are.
  xserver_ = ChildProcess({"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "1024x768x24",
                           "-nolisten", "tcp"},
                          {}, {"", work_ + "/xvfb.log", true});
  std::optional<std::string> number = xserver_.ReadLine(30s);
  if (!number || number->empty())
    throw std::runtime_error("Xvfb did not start: " + ReadFile(work_ + "/xvfb.log"));
  display_ = ":" + *number;
  if (!Poll(30s, [&] { return Run({"xdpyinfo", "-display", display_}, {}, 10s) == 0; }))
    throw std::runtime_error("X server " + display_ + " does not answer");
  // The X pointer rests in a corner, away from every window (StartDriver).
  std::string where;
  Run({"xdotool", "mousemove", "1023", "767", "getmouselocation"}, {{"DISPLAY", display_}}, 10s,
      &where);
  if (where.rfind("x:1023 y:767", 0) != 0)
    throw std::runtime_error("cannot move the X pointer aside: " + where);
}

Environment Session::WineEnvironment() const {
  Environment env = {
      {"WINEPREFIX", prefix_},
      {"WINEDEBUG", std::getenv("FERROX_E2E_WINEDEBUG") ? std::getenv("FERROX_E2E_WINEDEBUG") : "-all"},
      {"WINEDLLOVERRIDES", "mscoree,mshtml="},
      {"DISPLAY", display_},
  };
  if (!options_.firstOnPath.empty()) {
    const char* path = std::getenv("PATH");
    env["PATH"] = options_.firstOnPath + ":" + (path ? path : "/usr/bin:/bin");
  }
  return env;
}

void Session::StartWineServer() {
  // In the foreground (-f) it stays this process's child and dies with it;
  // persistent (-p), it keeps the session, and with it the port links, alive
  // between programs.
  wineserver_ = ChildProcess({"wineserver", "-f", "-p"}, WineEnvironment(),
                             {"", work_ + "/wineserver.log", false});
  // The server listens in a folder named after the prefix's device and
  // inode: /tmp/.wine-<uid>/server-<dev>-<ino> upstream, /tmp/wine-XXXXXX/...
  // in Debian's build.
  struct stat st = {};
  if (stat(prefix_.c_str(), &st) != 0) throw std::runtime_error("no prefix at " + prefix_);
  char serverDir[64];
  std::snprintf(serverDir, sizeof serverDir, "server-%llx-%llx",
                static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  auto listening = [&] {
    std::error_code error;
    for (const auto& tmp : fs::directory_iterator("/tmp", error)) {
      std::string name = tmp.path().filename().string();
      if ((name.rfind(".wine-", 0) == 0 || name.rfind("wine-", 0) == 0) &&
          fs::exists(tmp.path() / serverDir / "socket", error))
        return true;
    }
    return false;
  };
  if (!Poll(30s, [&] { return listening() || !wineserver_.Running(); }) || !wineserver_.Running())
    throw std::runtime_error("wineserver did not start: " + ReadFile(work_ + "/wineserver.log"));
}

void Session::StartSimulators() {
  for (int port : options_.simulatedPorts) {
    std::string n = std::to_string(port);
    std::string log = work_ + "/sim-port" + n + ".jsonl";
    ChildProcess sim({Paths().simulator, "--link", prefix_ + "/com" + n + ".pty", "--log", log,
                      "--quiet"},
                     {}, {"", work_ + "/sim-port" + n + ".err", true});
    // "device /dev/pts/N", then "link PATH -> /dev/pts/N" once the link is there.
    bool linked = false;
    while (auto line = sim.ReadLine(20s)) {
      if (line->rfind("link ", 0) == 0) {
        linked = true;
        break;
      }
    }
    if (!linked)
      throw std::runtime_error("ferrox-sim for COM" + n + " did not start: " +
                               ReadFile(work_ + "/sim-port" + n + ".err"));
    simulators_.emplace(port, std::move(sim));
    logs_.emplace(port, SimLog(log));
  }
}

// The driver runs without the X display. Wine moves the X pointer along
// with the mouse input of a process that has a display, and the panel's
// process takes the X pointer's motion as mouse input of its own, late: a
// stale motion could drag the pointer back between a move and a click. With
// no display in the driver, its input (SendInput) is the only mouse the
// panel sees; the X pointer rests in a corner, away from every window.
void Session::StartDriver() {
  Environment env = WineEnvironment();
  env["DISPLAY"] = std::nullopt;
  if (!std::getenv("FERROX_E2E_WINEDEBUG")) env["WINEDEBUG"] = "-all,err+all";
  driverProcess_ = ChildProcess({"wine", Paths().driverExe}, env,
                                {"", work_ + "/driver.err", true}, work_);
  driver_ = std::make_unique<DriverClient>(driverProcess_);
}

DriverClient& Session::probe() {
  if (!probe_) {
    probeProcess_ = ChildProcess({"wine", Paths().driverExe}, WineEnvironment(),
                                 {"", work_ + "/probe.err", true}, work_);
    probe_ = std::make_unique<DriverClient>(probeProcess_);
    probe_->Do("panel 60000", 70s);
  }
  return *probe_;
}

// The first program of a session has Wine make the dosdevices/comN links
// from the Ports key; ferrox.exe must not start before, or it might meet a
// missing port (or, without the key, the machine's own serial port).
void Session::AwaitPortLinks() {
  for (int port = 1; port <= 4; ++port) {
    std::string link = prefix_ + "/dosdevices/com" + std::to_string(port);
    std::string want = "../com" + std::to_string(port) + ".pty";
    if (!Poll(60s, [&] {
          std::error_code error;
          return fs::read_symlink(link, error).string() == want;
        }))
      throw std::runtime_error("Wine made no link " + link + " -> " + want);
  }
}

const SimLog& Session::sim(int port) const {
  auto it = logs_.find(port);
  if (it == logs_.end())
    throw std::runtime_error("no simulated command station on COM" + std::to_string(port));
  return it->second;
}

std::optional<int> Session::WaitForExit(Millis timeout) { return program_.WaitExit(timeout); }

std::string Session::PanelWindowId() const {
  std::string ids;
  if (Run({"xdotool", "search", "--onlyvisible", "--name", kPanelTitlePattern},
          {{"DISPLAY", display_}}, 10s, &ids) != 0)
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
