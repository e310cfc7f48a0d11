#include "tests/bench/native_desk.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "tests/bench/figures.h"
#include "tests/bench/x_screen.h"

namespace ferrox::bench {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// Reads the simulator's stdout until a line starts with `prefix`: "device
// /dev/pts/N", then "link PATH -> /dev/pts/N" once the link is there, then
// (with --control) "control PATH" once the FIFO is.
bool AwaitLine(ChildProcess& simulator, const std::string& prefix) {
  while (std::optional<std::string> line = simulator.ReadLine(20s))
    if (line->rfind(prefix, 0) == 0) return true;
  return false;
}

}  // namespace

NativeDesk::NativeDesk(const std::string& workDir) : work_(workDir) {
  try {
    fs::remove_all(work_);
    fs::create_directories(work_ + "/runtime");
    // Qt wants its runtime folder private.
    chmod((work_ + "/runtime").c_str(), 0700);

    // Xvfb picks a free display itself and writes its number once it takes
    // clients.
    xserver_ = ChildProcess({"Xvfb", "-displayfd", "1", "-noreset", "-screen", "0", "1024x768x24",
                             "-dpi", "96", "-nolisten", "tcp"},
                            {}, {"", work_ + "/xvfb.log", true});
    const std::optional<std::string> number = xserver_.ReadLine(30s);
    if (!number || number->empty())
      throw std::runtime_error("Xvfb did not start: " + ReadFile(work_ + "/xvfb.log"));
    display_ = ":" + *number;

    windowManager_ = ChildProcess({"openbox", "--sm-disable"}, {{"DISPLAY", display_}},
                                  {work_ + "/openbox.out", work_ + "/openbox.err", false});
    XScreen screen(display_);
    const auto end = std::chrono::steady_clock::now() + 30s;
    while (!screen.HasWindowManager()) {
      if (!windowManager_.Running() || std::chrono::steady_clock::now() > end)
        throw std::runtime_error("openbox did not take the screen: " +
                                 ReadFile(work_ + "/openbox.err"));
      std::this_thread::sleep_for(20ms);
    }
    // The pointer rests in a corner, away from every window.
    screen.MovePointer(1023, 767);

    link_ = work_ + "/com1.pty";
    simLog_ = work_ + "/sim.jsonl";
    simulator_ = ChildProcess({FERROX_BENCH_SIMULATOR, "--link", link_, "--log", simLog_, "--quiet"},
                              {}, {"", work_ + "/sim.err", true});
    if (!AwaitLine(simulator_, "link "))
      throw std::runtime_error("ferrox-sim did not start: " + ReadFile(work_ + "/sim.err"));

    p50xLink_ = work_ + "/com1x.pty";
    p50xLog_ = work_ + "/sim_p50x.jsonl";
    control_ = work_ + "/box.fifo";
    p50xSimulator_ = ChildProcess({FERROX_BENCH_SIMULATOR, "--p50x", "--link", p50xLink_, "--log",
                                   p50xLog_, "--control", control_, "--quiet"},
                                  {}, {"", work_ + "/sim_p50x.err", true});
    if (!AwaitLine(p50xSimulator_, "control "))
      throw std::runtime_error("ferrox-sim --p50x did not start: " + ReadFile(work_ + "/sim_p50x.err"));
  } catch (...) {
    Stop();
    throw;
  }
}

NativeDesk::~NativeDesk() { Stop(); }

void NativeDesk::Stop() {
  p50xSimulator_.Stop(5s);
  simulator_.Stop(5s);
  windowManager_.Stop(5s);
  xserver_.Stop(5s);
}

double NativeDesk::Operate(const std::string& line) const {
  // The simulator holds the FIFO open for reading (and writing), so this
  // open never waits.
  const int fd = open(control_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) throw std::runtime_error("cannot open " + control_ + ": " + std::strerror(errno));
  const std::string text = line + "\n";
  const double instant = MonotonicSeconds();
  const ssize_t written = write(fd, text.data(), text.size());
  close(fd);
  if (written != ssize_t(text.size())) throw std::runtime_error("cannot write to " + control_);
  return instant;
}

ChildProcess NativeDesk::Launch(const std::vector<std::string>& argv, const std::string& name) const {
  const Environment env = {
      {"DISPLAY", display_},
      {"QT_QPA_PLATFORM", "xcb"},
      {"WAYLAND_DISPLAY", std::nullopt},
      {"XDG_RUNTIME_DIR", work_ + "/runtime"},
      {"FERROX_COM1", link_},
      {"FERROX_COM2", std::nullopt},
      {"FERROX_COM3", std::nullopt},
      {"FERROX_COM4", std::nullopt},
  };
  return ChildProcess(argv, env, {work_ + "/" + name + ".out", work_ + "/" + name + ".err", false},
                      work_);
}

}  // namespace ferrox::bench
