// A program at rest with work to watch leaves the processor alone. Each way
// a program sits idle with its port open on ferrox-sim and two phones
// connected, keeping their heartbeats: the native panel and ferrox
// --headless, each in P50 and in P50X (the box polled every 100 ms), and
// ferrox.exe's panel under Wine in P50X (its process and the session's
// wineserver together). A frame's timer, notifier or message loop that
// spins instead of waiting shows as a share of a core, which the harness's
// guard (harness/idle_guard.h) holds against a busy thread of the test.

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <memory>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "panel/control_ids.h"
#include "tests/e2e/harness/headless_program.h"
#include "tests/e2e/harness/idle_guard.h"
#include "tests/e2e/harness/panel_test.h"
#include "tests/e2e/harness/phone_client.h"
#include "tests/e2e/harness/session_parts.h"
#include "tests/e2e/harness/sim_log.h"

namespace ferrox::e2e {
namespace {

struct IdleCase {
  const char* name;
  bool headless;  // ferrox --headless, phones only; else the program's panel
  bool p50x;      // P50X on ferrox-sim --p50x; else P50

  friend std::ostream& operator<<(std::ostream& out, const IdleCase& c) { return out << c.name; }
};

class AtRest : public PanelCaseTest<IdleCase> {
 protected:
  // Starts the case's program serving phones at `phonePort`, with COM1 open
  // on the simulated station: the panel after Start / Initialize (in P50X
  // once the box has answered its probe), the headless program once it
  // listens (it opens the port first).
  void StartWithThePortOpen(uint16_t phonePort) {
    if (Param().headless) {
      headless_.emplace();
      headless_->StartStation(Param().p50x ? std::vector<std::string>{"--p50x"} : std::vector<std::string>{});
      if (HasFatalFailure()) return;
      ferrox_ = headless_->Headless(phonePort, headless_->work_ + "/com1.pty",
                                    Param().p50x ? std::vector<std::string>{"--protocol", "p50x"}
                                                 : std::vector<std::string>{});
      return;
    }
    SessionOptions options;
    options.phonePort = phonePort;
    if (Param().p50x) {
      options.simulatorArguments = {"--p50x"};
      options.programArguments = {"--protocol", "p50x"};
    }
    Open(options);
    Click(IDC_START);
    if (Param().p50x)
      ASSERT_TRUE(Poll(10s, [&] { return CommandLines(com(1).Records()).size() >= 3; }))
          << "the box's probe and power on";
    else
      ASSERT_EQ(AwaitBytes(1, 1), Bytes{0x60}) << "Go";
  }

  // A phone that has connected, given its name, asked the server to watch
  // its heartbeat, and holds locomotive `key`.
  std::unique_ptr<PhoneClient> Phone(uint16_t port, const std::string& name, const std::string& key) {
    auto phone = std::make_unique<PhoneClient>(port, name);
    EXPECT_FALSE(phone->Await("*10").empty()) << name << ": no greeting";
    phone->Send("N" + name);
    phone->Send("*+");
    phone->Send("MT+" + key + "<;>" + key);
    EXPECT_FALSE(phone->Await("MTA" + key + "<;>" + (Param().p50x ? "s1" : "s8")).empty())
        << name << " could not acquire " << key;
    return phone;
  }

  std::vector<SimRecord> StationRecords() {
    return Param().headless ? SimLog(headless_->work_ + "/sim.jsonl").Records() : com(1).Records();
  }
  std::vector<pid_t> Processes() {
    return Param().headless ? std::vector<pid_t>{ferrox_.pid()} : session().ProgramProcesses();
  }
  bool Running() { return Param().headless ? ferrox_.Running() : session().ProgramRunning(); }
  std::string What() {
    return std::string(traits().file) + (Param().headless ? " --headless" : ", the panel,") + " in " +
           (Param().p50x ? "P50X" : "P50") + " with COM1 open and two phones (case " + Param().name + ")";
  }

  std::optional<HeadlessRun> headless_;
  ChildProcess ferrox_;  // the headless program
};

TEST_P(AtRest, LeavesTheProcessorAloneWithThePortOpenAndTwoPhones) {
  const uint16_t port = FreeLoopbackPort();
  ASSERT_NO_FATAL_FAILURE(StartWithThePortOpen(port));
  std::unique_ptr<PhoneClient> first = Phone(port, "first", "S3");
  std::unique_ptr<PhoneClient> second = Phone(port, "second", "S4");
  first->Drain();
  second->Drain();

  const size_t before = StationRecords().size();
  ExpectIdle(program(), What(), Processes(), [&] {
    first->Send("*");
    second->Send("*");
  });

  // What the program watched meanwhile: in P50X its polls of the box, in
  // P50 the open port.
  EXPECT_TRUE(Running()) << What() << " ended";
  const std::vector<SimRecord> records = StationRecords();
  if (Param().p50x) {
    EXPECT_GT(std::count_if(records.begin() + long(std::min(before, records.size())), records.end(), IsChangePoll), 0)
        << "the box was not polled while the program was measured";
  } else {
    auto last = std::find_if(records.rbegin(), records.rend(), [](const SimRecord& r) { return r.kind == "port"; });
    ASSERT_NE(last, records.rend()) << "the port was never opened";
    EXPECT_EQ(last->open, true) << "the port was closed while the program was measured";
  }
  // Both phones still hold their locomotives, and are answered.
  for (auto& [phone, key] : {std::pair{first.get(), "S3"}, std::pair{second.get(), "S4"}}) {
    phone->Send(std::string("MTA") + key + "<;>qV");
    EXPECT_FALSE(phone->Await(std::string("MTA") + key + "<;>V0").empty()) << phone->name() << " is no longer served";
  }

  if (Param().headless) {
    ferrox_.Signal(SIGTERM);
    ferrox_.WaitExit(10s);
  }
}

const IdleCase kNativeCases[] = {
    {"PanelP50", false, false},
    {"PanelP50x", false, true},
    {"HeadlessP50", true, false},
    {"HeadlessP50x", true, true},
};
// ferrox.exe has no headless mode.
const IdleCase kWineCases[] = {
    {"PanelP50x", false, true},
};

INSTANTIATE_TEST_SUITE_P(Native, AtRest,
                         ::testing::Combine(::testing::Values(Program::Native), ::testing::ValuesIn(kNativeCases)),
                         CaseName<IdleCase>);
INSTANTIATE_TEST_SUITE_P(Wine, AtRest,
                         ::testing::Combine(::testing::Values(Program::Wine), ::testing::ValuesIn(kWineCases)),
                         CaseName<IdleCase>);

}  // namespace
}  // namespace ferrox::e2e
