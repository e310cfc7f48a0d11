#pragma once

#include <string>
#include <vector>

#include "tests/e2e/harness/child_process.h"

namespace ferrox::bench {

using e2e::ChildProcess;
using e2e::Environment;

// A private desktop for native X programs: its own Xvfb (96 dots per inch,
// no reset when the last client leaves), openbox on it, ferrox-sim on a
// pseudo-terminal whose link stands for COM1, and a second ferrox-sim that
// answers P50X (--p50x), with its box's knob and keys on a FIFO (--control),
// on a pseudo-terminal of its own. Everything lives in `workDir`,
// which is emptied first. The constructor returns once all three are ready
// and throws with the reason when one does not start; the destructor ends
// them, by process id.
class NativeDesk {
 public:
  explicit NativeDesk(const std::string& workDir);
  ~NativeDesk();
  NativeDesk(const NativeDesk&) = delete;
  NativeDesk& operator=(const NativeDesk&) = delete;

  // The X display, e.g. ":5".
  const std::string& display() const { return display_; }
  // The simulated command station's pseudo-terminal, as a link (COM1).
  const std::string& link() const { return link_; }
  // Its log, one JSON line per command.
  const std::string& simLog() const { return simLog_; }
  // The P50X box's pseudo-terminal (a link) and its log.
  const std::string& p50xLink() const { return p50xLink_; }
  const std::string& p50xLog() const { return p50xLog_; }
  // Gives the P50X box one operator line, as its knob or keys would
  // ("loco 1 speed 50"); returns the instant just before the line went into
  // the FIFO. Throws when it cannot be written.
  double Operate(const std::string& line) const;

  // Starts a Qt program on the desktop: its X display, the xcb platform,
  // COM1 at the simulated station (FERROX_COM1) and the other ports
  // unassigned, and a private runtime folder. Its output goes to
  // <workDir>/<name>.out and .err.
  ChildProcess Launch(const std::vector<std::string>& argv, const std::string& name) const;

 private:
  void Stop();

  std::string work_;
  std::string display_;
  std::string link_;
  std::string simLog_;
  std::string p50xLink_;
  std::string p50xLog_;
  std::string control_;
  ChildProcess xserver_;
  ChildProcess windowManager_;
  ChildProcess simulator_;
  ChildProcess p50xSimulator_;
};

}  // namespace ferrox::bench
