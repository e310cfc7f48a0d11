// The Wine half of Session: ferrox.exe and e2e_driver.exe in a copy of the
// template Wine prefix, with a Wine session of their own.

#include <sys/stat.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "tests/e2e/harness/session.h"
#include "tests/e2e/harness/session_parts.h"

namespace ferrox::e2e {

namespace fs = std::filesystem;

namespace {

// Makes `prefix` a working copy of the template prefix for a screen scale,
// whose system files it shares. The script makes the template first when it
// is missing or stale and serialises concurrent callers; a template at
// another scale than 100 % (Wine's own 96 dots per inch, the prefix that
// ctest's fixture makes) is made from that one.
void CopyTemplatePrefix(int screenScale, const std::string& prefix) {
  if (screenScale < 100 || screenScale > 400)
    throw std::runtime_error("no screen scale " + std::to_string(screenScale) + " %");
  const std::string& base = Paths().wineTemplate;
  std::vector<std::string> argv = {"bash", Paths().prefixScript, "--copy-to", prefix};
  std::string path = base;
  if (screenScale != 100) {
    const std::string dpi = std::to_string(96 * screenScale / 100);
    path += "-" + dpi + "dpi";
    argv.insert(argv.end(), {"--dpi", dpi, "--base", base});
  }
  argv.push_back(path);
  std::string output;
  int code = Run(argv, {}, 600s, &output);
  if (code != 0)
    throw std::runtime_error("scripts/wine_prefix.sh failed (" + std::to_string(code) + "): " + output);
}

// The processes that run a program under Wine in `prefix` under the name
// `name` ("ferrox.exe"): Wine names each process after its file
// (/proc/PID/comm, of which the kernel keeps 15 bytes), and each holds the
// WINEPREFIX it was started with in its environment (/proc/PID/environ), so
// the same program in another session's prefix is not taken. Processes
// that cannot be read (another user's, one that has just ended) are passed
// over.
std::vector<pid_t> WineProcessesNamed(const std::string& prefix, const std::string& name) {
  const std::string comm = name.substr(0, 15) + "\n";
  const std::string nul(1, '\0');
  const std::string variable = nul + "WINEPREFIX=" + prefix + nul;
  std::vector<pid_t> found;
  std::error_code error;
  for (fs::directory_iterator it("/proc", error), end; !error && it != end; it.increment(error)) {
    const std::string pid = it->path().filename().string();
    if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
    if (ReadFile("/proc/" + pid + "/comm") != comm) continue;
    if ((nul + ReadFile("/proc/" + pid + "/environ")).find(variable) == std::string::npos) continue;
    found.push_back(pid_t(std::stol(pid)));
  }
  if (error) throw std::runtime_error("cannot list /proc: " + error.message());
  return found;
}

}  // namespace

// `wine` runs start.exe /exec, which starts ferrox.exe as a process of its
// own and waits for it. ferrox.exe is there before its panel shows; the few
// seconds cover one that has just ended before a Restart.
pid_t Session::WineProgramPid() const {
  const std::string name = fs::path(Paths().ferroxExe).filename().string();
  std::vector<pid_t> found;
  if (Poll(10s, [&] { return (found = WineProcessesNamed(prefix_, name)).size() == 1; })) return found.front();
  std::ostringstream why;
  why << "no one process of " << name << " in this session: " << found.size()
      << " in /proc with that name and WINEPREFIX=" << prefix_;
  for (size_t i = 0; i < found.size(); ++i) why << (i ? ", " : ": pid ") << found[i];
  why << " (the session's `wine`, start.exe once it runs, is pid " << programProcess_.pid() << ")";
  throw std::runtime_error(why.str());
}

void Session::StartWine() {
  prefix_ = work_ + "/prefix";
  CopyTemplatePrefix(options_.screenScale, prefix_);

  StartDisplay();
  StartWineServer();
  StartSimulators();
  Environment env = WineEnvironment();
  StoreWineSettings();
  if (options_.noProgramForWebPages) {
    // Without an association for https, ShellExecute fails with no dialog
    // of its own.
    std::string output;
    if (int code = Run({"wine", "reg", "delete", "HKLM\\Software\\Classes\\https", "/f"}, env, 120s, &output);
        code != 0)
      throw std::runtime_error("wine reg delete failed (" + std::to_string(code) + "): " + output);
  }
  if (options_.recordWebPages) {
    std::string driver = "Z:" + Paths().driverExe;
    for (char& c : driver)
      if (c == '/') c = '\\';
    std::string output;
    const std::string command = "\"" + driver + "\" --record-open C:\\opened-pages.txt \"%1\"";
    if (int code = Run({"wine", "reg", "add", "HKLM\\Software\\Classes\\https\\shell\\open\\command", "/ve",
                        "/d", command, "/f"},
                       env, 120s, &output);
        code != 0)
      throw std::runtime_error("wine reg add failed (" + std::to_string(code) + "): " + output);
  }
  // ferrox.exe opens no port before Start / Initialize, so the port links
  // may be settled after it has started. It starts first so that Wine's
  // desktop comes up with the X display (see StartWineDriver).
  LaunchFerroxExe(env);
  StartWineDriver();
  AwaitPortLinks();
  for (int port : options_.portsWithoutDevice) fs::remove(prefix_ + "/dosdevices/com" + std::to_string(port));
  AttachDriver();
}

// A later run in the same prefix and Wine session: the port links are
// settled already.
void Session::StartWineProgram() {
  LaunchFerroxExe(WineEnvironment());
  StartWineDriver();
  AttachDriver();
}

// Starts ferrox.exe and waits for its panel. Wine's loader now and then
// fails to start a program at all on a loaded machine ("Application could
// not be started", exit code 1, before any of the program's code ran): that
// one failure of Wine's own gets a second start.
void Session::LaunchFerroxExe(const Environment& env) {
  std::vector<std::string> command = {"wine", Paths().ferroxExe};
  AddPhoneArguments(command);
  command.insert(command.end(), options_.programArguments.begin(), options_.programArguments.end());
  for (int attempt = 1;; ++attempt) {
    programProcess_ = ChildProcess(command, env, {work_ + "/ferrox.out", work_ + "/ferrox.err", false}, work_);
    try {
      AwaitPanel("ferrox.exe");
      return;
    } catch (const std::runtime_error&) {
      const bool loaderFailed = programProcess_.ExitCode() == 1 &&
                                ReadFile(work_ + "/ferrox.out").find("Application could not be started") !=
                                    std::string::npos;
      if (attempt == 2 || !loaderFailed) throw;
      std::cerr << "[ harness  ] Wine could not start ferrox.exe; once more\n";
    }
  }
}

void Session::StoreWineSettings() {
  for (const auto& [name, value] : options_.storedSettings) {
    std::string output;
    if (int code = Run({"wine", "reg", "add", "HKCU\\Software\\Ferrox", "/v", name, "/t", "REG_SZ", "/d", value,
                        "/f"},
                       WineEnvironment(), 120s, &output);
        code != 0)
      throw std::runtime_error("wine reg add failed (" + std::to_string(code) + "): " + output);
  }
}

void Session::TeardownWine() {
  if (wineserver_.Started()) {
    try {
      Run({"wineserver", "-k"}, WineEnvironment(), 20s);
    } catch (const std::exception&) {
    }
    if (!wineserver_.WaitExit(10s)) wineserver_.Stop(1s);
    std::error_code error;
    if (!wineServerFolder_.empty()) fs::remove_all(wineServerFolder_, error);
  }
  if (programProcess_.Started() && !programProcess_.WaitExit(10s)) programProcess_.Stop(1s);
}

Environment Session::WineEnvironment() const {
  Environment env = {
      {"WINEPREFIX", prefix_},
      {"WINEDEBUG", std::getenv("FERROX_E2E_WINEDEBUG") ? std::getenv("FERROX_E2E_WINEDEBUG") : "-all"},
      {"WINEDLLOVERRIDES", "mscoree,mshtml="},
      {"DISPLAY", display_},
  };
  if (!options_.firstOnPath.empty()) {
    env["PATH"] = options_.firstOnPath + ":" + *ChildBaseEnvironment().at("PATH");
  }
  // The session's Wine server too: Wine takes the display language from
  // the locale it starts in.
  for (const auto& [name, value] : options_.programEnvironment) env[name] = value;
  return env;
}

void Session::StartWineServer() {
  // In the foreground (-f) it stays this process's child and dies with it;
  // persistent (-p), it keeps the session, and with it the port links, alive
  // between programs.
  wineserver_ = ChildProcess({"wineserver", "-f", "-p"}, WineEnvironment(), {"", work_ + "/wineserver.log", false});
  // The server listens in a folder named after the prefix's device and
  // inode: /tmp/.wine-<uid>/server-<dev>-<ino> upstream, /tmp/wine-XXXXXX/...
  // in Debian's build.
  struct stat st = {};
  if (stat(prefix_.c_str(), &st) != 0) throw std::runtime_error("no prefix at " + prefix_);
  char serverDir[64];
  std::snprintf(serverDir, sizeof serverDir, "server-%llx-%llx", static_cast<unsigned long long>(st.st_dev),
                static_cast<unsigned long long>(st.st_ino));
  auto listening = [&] {
    std::error_code error;
    for (const auto& tmp : fs::directory_iterator("/tmp", error)) {
      std::string name = tmp.path().filename().string();
      if ((name.rfind(".wine-", 0) == 0 || name.rfind("wine-", 0) == 0) &&
          fs::exists(tmp.path() / serverDir / "socket", error)) {
        // Debian's folder is made for this server alone; the shared one
        // upstream keeps all but this server's own folder.
        wineServerFolder_ = (name[0] == '.' ? tmp.path() / serverDir : tmp.path()).string();
        return true;
      }
    }
    return false;
  };
  if (!Poll(30s, [&] { return listening() || !wineserver_.Running(); }) || !wineserver_.Running())
    throw std::runtime_error("wineserver did not start: " + ReadFile(work_ + "/wineserver.log"));
}

// The driver runs without the X display. Wine moves the X pointer along
// with the mouse input of a process that has a display, and the panel's
// process takes the X pointer's motion as mouse input of its own, late: a
// stale motion could drag the pointer back between a move and a click. With
// no display in the driver, its input (SendInput) is the only mouse the
// panel sees; the X pointer rests in a corner, away from every window.
void Session::StartWineDriver() {
  Environment env = WineEnvironment();
  env["DISPLAY"] = std::nullopt;
  if (!std::getenv("FERROX_E2E_WINEDEBUG")) env["WINEDEBUG"] = "-all,err+all";
  driverProcess_ = ChildProcess({"wine", Paths().driverExe}, env, {"", work_ + "/driver.err", true}, work_);
}

void Session::StartWineProbe() {
  probeProcess_ =
      ChildProcess({"wine", Paths().driverExe}, WineEnvironment(), {"", work_ + "/probe.err", true}, work_);
  probe_ = std::make_unique<DriverClient>(probeProcess_);
  probe_->Do("panel 60000", 70s);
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

}  // namespace ferrox::e2e
