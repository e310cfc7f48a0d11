#include "tests/bench/wine_process.h"

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>
#include <sstream>

namespace ferrox::bench {
namespace {

std::string ReadAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

bool HasVariable(pid_t pid, const std::string& entry) {
  const std::string environment = ReadAll("/proc/" + std::to_string(pid) + "/environ");
  std::size_t start = 0;
  for (std::size_t end; (end = environment.find('\0', start)) != std::string::npos; start = end + 1)
    if (environment.compare(start, end - start, entry) == 0) return true;
  return false;
}

std::optional<pid_t> FindByName(const std::string& name, const std::string& prefix) {
  const std::string comm = name.substr(0, 15);
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
    const std::string dir = entry.path().filename().string();
    if (dir.find_first_not_of("0123456789") != std::string::npos) continue;
    const pid_t pid = pid_t(std::atoi(dir.c_str()));
    std::string own = ReadAll("/proc/" + dir + "/comm");
    while (!own.empty() && own.back() == '\n') own.pop_back();
    if (own == comm && HasVariable(pid, "WINEPREFIX=" + prefix)) return pid;
  }
  return std::nullopt;
}

}  // namespace

std::optional<pid_t> FindWineProgram(const std::string& exeName, const std::string& prefix) {
  return FindByName(exeName, prefix);
}

std::optional<pid_t> FindWineServer(const std::string& prefix) {
  // Debian runs the 64-bit server under its own name.
  if (auto pid = FindByName("wineserver64", prefix)) return pid;
  return FindByName("wineserver", prefix);
}

double CpuSeconds(pid_t pid) {
  const std::string stat = ReadAll("/proc/" + std::to_string(pid) + "/stat");
  // The name in parentheses may hold spaces: the fields are counted from the
  // last ')'. utime and stime are fields 14 and 15, in clock ticks.
  const std::size_t close = stat.rfind(')');
  if (close == std::string::npos) return std::numeric_limits<double>::quiet_NaN();
  std::istringstream fields(stat.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  for (int number = 3; fields >> field; ++number) {
    if (number == 14) utime = std::strtoull(field.c_str(), nullptr, 10);
    if (number == 15) {
      stime = std::strtoull(field.c_str(), nullptr, 10);
      return double(utime + stime) / double(sysconf(_SC_CLK_TCK));
    }
  }
  return std::numeric_limits<double>::quiet_NaN();
}

}  // namespace ferrox::bench
