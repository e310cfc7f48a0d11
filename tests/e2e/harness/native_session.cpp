// The native half of Session: ferrox on Qt under openbox, with the probe
// plugin loaded into it, and ferrox_xdriver giving it real X input.

#include <stdlib.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "tests/e2e/harness/session.h"
#include "tests/e2e/harness/session_parts.h"

namespace ferrox::e2e {

namespace fs = std::filesystem;

void Session::StartNative() {
  // The program's runtime folder, which holds the probe's socket: a short
  // path (a socket's name has 108 bytes at most), private to this session.
  char folder[] = "/tmp/ferrox-e2e-XXXXXX";
  if (!mkdtemp(folder)) throw std::runtime_error("cannot make a folder in /tmp");
  private_ = folder;
  fs::create_directories(work_ + "/config");

  StartDisplay();
  StartWindowManager();
  StartSimulators();
  StoreNativeSettings();
  StartNativeProgram();
}

// The program, and the driver once its panel is shown.
void Session::StartNativeProgram() {
  std::vector<std::string> argv = {Paths().ferroxNative};
  AddPhoneArguments(argv);
  argv.insert(argv.end(), options_.programArguments.begin(), options_.programArguments.end());
  if (options_.portsOnCommandLine)
    for (int port = 1; port <= 4; ++port)
      argv.insert(argv.end(), {"--port", "COM" + std::to_string(port) + "=" + PortLink(port)});
  programProcess_ =
      ChildProcess(argv, NativeEnvironment(), {work_ + "/ferrox.out", work_ + "/ferrox.err", false}, work_);
  AwaitPanel("ferrox");
  driverProcess_ = ChildProcess({Paths().xdriver},
                                {{"DISPLAY", display_}, {"FERROX_PROBE_SOCKET", private_ + "/probe"}},
                                {"", work_ + "/driver.err", true}, work_);
  AttachDriver();
}

// The QSettings file that the program reads from the session's
// XDG_CONFIG_HOME (the values are plain texts: no quoting needed).
void Session::StoreNativeSettings() {
  if (options_.storedSettings.empty()) return;
  fs::create_directories(work_ + "/config/Ferrox");
  std::ofstream file(work_ + "/config/Ferrox/ferrox.conf");
  file << "[General]\n";
  for (const auto& [name, value] : options_.storedSettings) file << name << "=" << value << "\n";
  if (!file.flush()) throw std::runtime_error("cannot write the settings file in " + work_ + "/config");
}

void Session::TeardownNative() {
  if (programProcess_.Started() && !programProcess_.WaitExit(1s)) programProcess_.Stop(2s);
  windowManager_.Stop(5s);
}

// openbox with Debian's default configuration (a folder of our own stands
// for the user's ~/.config): it frames and focuses new windows, gives a
// click on a window the focus, closes the active window on Alt+F4 and on
// its frame's close button.
void Session::StartWindowManager() {
  windowManager_ = ChildProcess({"openbox", "--sm-disable"},
                                {{"DISPLAY", display_}, {"XDG_CONFIG_HOME", work_ + "/config"}},
                                {work_ + "/openbox.out", work_ + "/openbox.err", false}, work_);
  // It announces itself on the root window once it manages the screen.
  auto managing = [&] {
    std::string out;
    return Run({"xprop", "-display", display_, "-root", "_NET_SUPPORTING_WM_CHECK"}, {}, 10s, &out) == 0 &&
           out.find("window id") != std::string::npos;
  };
  if (!Poll(30s, [&] { return managing() || !windowManager_.Running(); }) || !windowManager_.Running())
    throw std::runtime_error("openbox did not start: " + ReadFile(work_ + "/openbox.err"));
  // It names itself there before it has finished starting, and a window
  // mapped in between may never be shown (seen on a loaded machine: the
  // panel's window made, never framed, never mapped). So a window of the
  // session's own comes first, again until openbox shows one.
  for (int round = 1;; ++round) {
    ChildProcess check({"xmessage", "-title", "ferrox-wm-check", "-timeout", "60", "ready"}, {{"DISPLAY", display_}},
                       {"", work_ + "/wm-check.err", false}, work_);
    const bool shown =
        Poll(3s, [&] { return !ShownWindowId("^ferrox-wm-check$").empty() || !check.Running(); }) && check.Running();
    const bool couldRun = check.Running();
    check.Stop(2s);
    if (shown) return;
    // Without xmessage the check cannot be made; the session goes on as
    // it did before there was one.
    if (!couldRun) return;
    if (round == 10 || !windowManager_.Running())
      throw std::runtime_error("openbox shows no window: " + ReadFile(work_ + "/openbox.err"));
  }
}

Environment Session::NativeEnvironment() const {
  Environment env = {
      {"DISPLAY", display_},
      {"QT_QPA_PLATFORM", "xcb"},
      // The probe: Qt looks for generic plugins under QT_PLUGIN_PATH too.
      {"QT_PLUGIN_PATH", Paths().qtPlugins},
      {"QT_QPA_GENERIC_PLUGINS", "ferroxprobe"},
      {"FERROX_PROBE_SOCKET", private_ + "/probe"},
      {"XDG_RUNTIME_DIR", private_},
      {"XDG_CONFIG_HOME", work_ + "/config"},
  };
  if (options_.screenScale != 100) {
    // Qt scales the whole window, fonts and pictures too, by this factor
    // ("1.5", "2"); the X server keeps its 96 dots per inch.
    char factor[16];
    std::snprintf(factor, sizeof factor, "%g", options_.screenScale / 100.0);
    env["QT_SCALE_FACTOR"] = factor;
  }
  // Every port names a path in the work folder: the simulated station's
  // link, or nothing at all (no device); never the machine's own ports.
  // With the ports on the command line no FERROX_COMn is set at all, not
  // even one from the test's own environment.
  for (int port = 1; port <= 4; ++port)
    env["FERROX_COM" + std::to_string(port)] =
        options_.portsOnCommandLine ? std::nullopt : std::optional<std::string>(PortLink(port));
  if (options_.noProgramForWebPages) {
    // Qt opens a web page with the first of xdg-open and a few browsers
    // that it finds on PATH; here it finds none.
    fs::create_directories(work_ + "/no-programs");
    env["PATH"] = work_ + "/no-programs";
  } else if (!options_.firstOnPath.empty()) {
    env["PATH"] = options_.firstOnPath + ":" + *ChildBaseEnvironment().at("PATH");
  }
  for (const auto& [name, value] : options_.programEnvironment) env[name] = value;
  return env;
}

}  // namespace ferrox::e2e
