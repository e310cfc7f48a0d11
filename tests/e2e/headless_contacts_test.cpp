// ferrox --headless --protocol p50x --log-contacts against a ferrox-sim
// --p50x whose operator sets feedback contacts: each change becomes one line
// on stdout, named from the layout file, and nothing goes to the box for it
// but its polls. The time from the operator's line to the log line is
// printed, never judged.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <csignal>
#include <fstream>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness/headless_program.h"
#include "tests/e2e/harness/phone_client.h"
#include "tests/e2e/harness/session_parts.h"
#include "tests/e2e/harness/sim_log.h"

namespace ferrox::e2e {
namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;

// The lines of ferrox's stdout that tell a contact.
Lines ContactLines(const std::string& out) {
  Lines lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);)
    if (line.rfind("ferrox: contact ", 0) == 0) lines.push_back(line);
  return lines;
}

class HeadlessContacts : public HeadlessProgram {
 protected:
  Lines Logged() const { return ContactLines(ReadFile(work_ + "/ferrox.out")); }
  std::vector<SimRecord> Records() const { return SimLog(work_ + "/sim.jsonl").Records(); }

  // Waits, looking every 2 ms, until `line` is the last contact line
  // logged; the instant it was seen, or nothing after 10 s.
  std::optional<Clock::time_point> AwaitLogged(const std::string& line) const {
    const Clock::time_point end = Clock::now() + 10s;
    while (Clock::now() < end) {
      const Lines logged = Logged();
      if (!logged.empty() && logged.back() == line) return Clock::now();
      std::this_thread::sleep_for(2ms);
    }
    return std::nullopt;
  }

  // Writes one operator line and waits for `line` in the log; prints the
  // time from the operator's line to the log line, and from the box taking
  // it (its log's instant on the same monotonic clock).
  void Expect(const std::string& operatorLine, const std::string& line) {
    const Clock::time_point written = Clock::now();
    Operate(operatorLine);
    const std::optional<Clock::time_point> seen = AwaitLogged(line);
    ASSERT_TRUE(seen) << "'" << line << "' not logged within 10 s; logged: " << ::testing::PrintToString(Logged());
    double taken = 0;
    for (const SimRecord& record : Records())
      if (record.kind == "operator" && record.mono) taken = *record.mono;
    const double seenAt = std::chrono::duration<double>(seen->time_since_epoch()).count();
    std::printf("[ contacts ] '%s' -> '%s': %.1f ms from the operator's line, %.1f ms from the box taking it\n",
                operatorLine.c_str(), line.c_str(),
                std::chrono::duration<double, std::milli>(*seen - written).count(), (seenAt - taken) * 1000);
    std::fflush(stdout);
  }
};

// A contact on before the start is logged once at the start; then each
// change, with the layout's name where it gives one, a module beyond the
// s88 bus among them. After the start the box hears only the polls: what
// changed (0xC8), the contacts when it says they changed (0xCB), and the
// one request to report them all (0x99).
TEST_P(HeadlessContacts, EachChangeIsLoggedAndOnlyPollsGoToTheBox) {
  StartStation({"--p50x", "--control", work_ + "/box"});
  {
    std::ofstream layout(work_ + "/layout.json");
    layout << R"({"contacts": [{"name": "Platform 1", "module": 2, "contact": 5},
                               {"name": "Yard exit", "module": 2, "contact": 6}]})";
  }
  Operate("contact 3.1 on");
  const uint16_t port = FreeLoopbackPort();
  ChildProcess ferrox = Headless(port, work_ + "/com1.pty",
                                 {"--protocol", "p50x", "--log-contacts", "--layout", work_ + "/layout.json"});
  ASSERT_TRUE(AwaitLogged("ferrox: contact 3.1 on")) << ReadFile(work_ + "/ferrox.err");

  Expect("contact 2.5 on", "ferrox: contact 2.5 on (Platform 1)");
  Expect("contact 33.16 on", "ferrox: contact 33.16 on");
  Expect("contact 2.5 off", "ferrox: contact 2.5 off (Platform 1)");
  ferrox.Signal(SIGTERM);
  EXPECT_EQ(ferrox.WaitExit(10s), 0);

  EXPECT_EQ(Logged(), (Lines{"ferrox: contact 3.1 on", "ferrox: contact 2.5 on (Platform 1)",
                             "ferrox: contact 33.16 on", "ferrox: contact 2.5 off (Platform 1)"}));
  // The start's probe and status, then the request for every contact, then
  // polls alone; each 0xCB asked because the poll before it said so.
  const std::vector<SimRecord> records = Records();
  Lines commands;
  std::optional<SimRecord> before;
  int contactReads = 0;
  for (const SimRecord& record : records) {
    if (record.bytes.empty()) continue;
    const std::string bytes = Hex(record.bytes);
    if (bytes == "58 CB") {
      ++contactReads;
      EXPECT_TRUE(before && Hex(before->bytes) == "58 C8" && !before->answer.empty() && (before->answer[0] & 0x04))
          << "0xCB not asked by the poll before it";
    }
    if (bytes != "58 C8" && bytes != "58 CB") commands.push_back(bytes + " -> " + Hex(record.answer));
    before = record;
  }
  EXPECT_EQ(commands, (Lines{"58 C4 -> 00", "58 A2 -> 00", "58 99 -> 00"}));
  // The start's report and the three changes, each read once.
  EXPECT_EQ(contactReads, 4);
}

// SIGHUP's layout names the contacts from then on.
TEST_P(HeadlessContacts, ALayoutReadAgainNamesTheContactsFromThen) {
  StartStation({"--p50x", "--control", work_ + "/box"});
  const std::string layout = work_ + "/layout.json";
  std::ofstream(layout) << R"({"contacts": [{"name": "Platform 1", "module": 2, "contact": 5}]})";
  const uint16_t port = FreeLoopbackPort();
  ChildProcess ferrox =
      Headless(port, work_ + "/com1.pty", {"--protocol", "p50x", "--log-contacts", "--layout", layout});
  Poll(10s, [&] { return ReadFile(work_ + "/ferrox.out").find("serving phones") != std::string::npos; });
  Expect("contact 2.5 on", "ferrox: contact 2.5 on (Platform 1)");
  std::ofstream(layout) << R"({"contacts": [{"name": "Platform 1 north", "module": 2, "contact": 5}]})";
  ferrox.Signal(SIGHUP);
  ASSERT_TRUE(Poll(10s, [&] { return ReadFile(work_ + "/ferrox.out").find("layout read again") != std::string::npos; }))
      << ReadFile(work_ + "/ferrox.err");
  Expect("contact 2.5 off", "ferrox: contact 2.5 off (Platform 1 north)");
  ferrox.Signal(SIGTERM);
  EXPECT_EQ(ferrox.WaitExit(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Native, HeadlessContacts, ::testing::Values(Program::Native));

}  // namespace
}  // namespace ferrox::e2e
