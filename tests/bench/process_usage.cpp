#include "tests/bench/process_usage.h"

#include <filesystem>
#include <fstream>
#include <string>

namespace ferrox::bench {

std::optional<ProcessUsage> UsageOf(pid_t pid) {
  const std::filesystem::path tasks = "/proc/" + std::to_string(pid) + "/task";
  std::error_code error;
  std::filesystem::directory_iterator threads(tasks, error);
  if (error) return std::nullopt;
  ProcessUsage usage;
  for (const auto& thread : threads) {
    // schedstat: time on a CPU (ns), time waiting to run (ns), time slices.
    std::ifstream schedstat(thread.path() / "schedstat");
    unsigned long long runNs = 0;
    if (!(schedstat >> runNs)) continue;  // the thread has just ended
    usage.cpuSeconds += double(runNs) * 1e-9;
    ++usage.threads;
    std::ifstream status(thread.path() / "status");
    for (std::string line; std::getline(status, line);) {
      if (line.rfind("voluntary_ctxt_switches:", 0) == 0 ||
          line.rfind("nonvoluntary_ctxt_switches:", 0) == 0)
        usage.switches += std::stoll(line.substr(line.find(':') + 1));
    }
  }
  if (usage.threads == 0) return std::nullopt;
  return usage;
}

}  // namespace ferrox::bench
