#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "tests/e2e/harness/child_process.h"
#include "tests/e2e/harness/program.h"

namespace ferrox::e2e {

// `ferrox --headless` against the simulated command station: no window and
// no X display, phones only. Each test has a work folder of its own,
// build/.../work/<Suite>.<Test>, emptied when this is made: the simulator's
// link (com1.pty), log (sim.jsonl) and operator FIFO (box), the program's
// stdout and stderr (ferrox.out, ferrox.err) and its configuration folder.
// Made inside a running test; HeadlessProgram is the fixture of the tests
// that run only this.
class HeadlessRun {
 public:
  HeadlessRun();
  // The same with the work folder build/.../work/`name`, for a program that
  // a whole suite shares (made where no test runs yet).
  explicit HeadlessRun(const std::string& name);

  // Starts ferrox-sim on work/com1.pty with its log, quiet, with `more`
  // options (e.g. "--p50x"), and returns once its link is made.
  void StartStation(const std::vector<std::string>& more = {});
  // Starts ferrox --headless serving phones on 127.0.0.1:`port` with COM1
  // on `device`, no announcement, and `more` options. The work folder is
  // its configuration folder, and FERROX_LAYOUT and FERROX_WEB_CODE_FILE are
  // unset: no layout file or access code of the user's is read.
  ChildProcess Headless(uint16_t port, const std::string& device, const std::vector<std::string>& more = {});
  // The same serving the browser throttle (--web=`port`) and no phones.
  ChildProcess HeadlessPages(uint16_t port, const std::string& device, const std::vector<std::string>& more = {});
  // ferrox --headless on 127.0.0.1 with COM1 on `device` and the servers
  // and options `more`.
  ChildProcess HeadlessServing(const std::string& device, const std::vector<std::string>& more);
  // One operator line to the simulator's FIFO (work/box), for a station
  // started with "--control" and that path.
  void Operate(const std::string& line) const;

  std::string work_;
  ChildProcess sim_;
};

class HeadlessProgram : public ::testing::TestWithParam<Program>, public HeadlessRun {};

}  // namespace ferrox::e2e
