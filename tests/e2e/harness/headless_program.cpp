#include "tests/e2e/harness/headless_program.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/e2e/harness/session.h"

namespace ferrox::e2e {

HeadlessRun::HeadlessRun() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  std::replace(name.begin(), name.end(), '/', '_');
  work_ = Paths().buildDir + "/work/" + name;
  std::filesystem::remove_all(work_);
  std::filesystem::create_directories(work_);
}

void HeadlessRun::StartStation(const std::vector<std::string>& more) {
  std::vector<std::string> argv = {Paths().simulator, "--link", work_ + "/com1.pty", "--log", work_ + "/sim.jsonl",
                                   "--quiet"};
  argv.insert(argv.end(), more.begin(), more.end());
  sim_ = ChildProcess(argv, {}, {"", work_ + "/sim.err", true});
  while (auto line = sim_.ReadLine(20s))
    if (line->rfind("link ", 0) == 0) return;
  FAIL() << "ferrox-sim did not start";
}

ChildProcess HeadlessRun::Headless(uint16_t port, const std::string& device,
                                       const std::vector<std::string>& more) {
  std::vector<std::string> argv = {Paths().ferroxNative, "--headless", "--withrottle=" + std::to_string(port),
                                   "--listen", "127.0.0.1", "--no-announce", "--port", "COM1=" + device};
  argv.insert(argv.end(), more.begin(), more.end());
  return ChildProcess(argv, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                             {"XDG_CONFIG_HOME", work_ + "/config"}, {"FERROX_LAYOUT", std::nullopt}},
                      {work_ + "/ferrox.out", work_ + "/ferrox.err", false}, work_);
}

void HeadlessRun::Operate(const std::string& line) const {
  std::ofstream fifo(work_ + "/box");
  fifo << line << "\n";
}

}  // namespace ferrox::e2e
