#include "tests/e2e/harness/headless_program.h"

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "tests/e2e/harness/session.h"

namespace ferrox::e2e {

namespace {

std::string TestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  return std::string(info->test_suite_name()) + "." + info->name();
}

}  // namespace

HeadlessRun::HeadlessRun() : HeadlessRun(TestName()) {}

HeadlessRun::HeadlessRun(const std::string& name) {
  std::string folder = name;
  std::replace(folder.begin(), folder.end(), '/', '_');
  work_ = Paths().buildDir + "/work/" + folder;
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
  std::vector<std::string> servers = {"--withrottle=" + std::to_string(port)};
  servers.insert(servers.end(), more.begin(), more.end());
  return HeadlessServing(device, servers);
}

ChildProcess HeadlessRun::HeadlessPages(uint16_t port, const std::string& device,
                                        const std::vector<std::string>& more) {
  std::vector<std::string> servers = {"--web=" + std::to_string(port)};
  servers.insert(servers.end(), more.begin(), more.end());
  return HeadlessServing(device, servers);
}

ChildProcess HeadlessRun::HeadlessServing(const std::string& device, const std::vector<std::string>& more) {
  std::vector<std::string> argv = {Paths().ferroxNative, "--headless", "--listen", "127.0.0.1", "--no-announce",
                                   "--port", "COM1=" + device};
  argv.insert(argv.end(), more.begin(), more.end());
  return ChildProcess(argv, {{"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt},
                             {"XDG_CONFIG_HOME", work_ + "/config"}, {"FERROX_LAYOUT", std::nullopt},
                             {"FERROX_WEB_CODE_FILE", std::nullopt}},
                      {work_ + "/ferrox.out", work_ + "/ferrox.err", false}, work_);
}

void HeadlessRun::Operate(const std::string& line) const {
  std::ofstream fifo(work_ + "/box");
  fifo << line << "\n";
}

}  // namespace ferrox::e2e
