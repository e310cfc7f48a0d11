#pragma once

#include <sys/types.h>

#include <optional>
#include <string>

namespace ferrox::bench {

// The Linux process that runs a Windows program of the Wine session of
// `prefix`: Wine names the process after the program's file (the kernel
// keeps the first 15 characters), and the process has the session's
// WINEPREFIX in its environment. Other sessions on the machine (the
// end-to-end tests') are left out that way.
std::optional<pid_t> FindWineProgram(const std::string& exeName, const std::string& prefix);

// The wineserver of the session of `prefix`.
std::optional<pid_t> FindWineServer(const std::string& prefix);

// The CPU time that the process (all its threads) has used so far, user and
// system, in seconds; NaN when it is gone.
double CpuSeconds(pid_t pid);

}  // namespace ferrox::bench
