// ferrox --headless --protocol p50x against a ferrox-sim --p50x that plays
// the box's awkward sides: a locomotive held by another device, firmware
// without F17-F28, a box left in its P50X-only mode, and a function above
// F8 switched on the box, which its change list does not carry. Each test's
// commands, with the box's answers, land in its work folder as
// p50x-transcript.txt, the phone's lines beside them.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/e2e/harness/headless_program.h"
#include "tests/e2e/harness/phone_client.h"
#include "tests/e2e/harness/session.h"
#include "tests/e2e/harness/session_parts.h"
#include "tests/e2e/harness/sim_log.h"

namespace ferrox::e2e {
namespace {

using Lines = std::vector<std::string>;

class HeadlessP50xFaults : public HeadlessProgram {
 protected:
  // The box with its operator FIFO, and `more` (e.g. "--p50x-only").
  void StartBox(std::vector<std::string> more = {}) {
    std::vector<std::string> options = {"--p50x", "--control", work_ + "/box"};
    options.insert(options.end(), more.begin(), more.end());
    StartStation(options);
  }
  ChildProcess Ferrox(uint16_t port) { return Headless(port, work_ + "/com1.pty", {"--protocol", "p50x"}); }

  // Every command the box took, as "bytes -> answer"; with `polls` false
  // the box's change polls (0xC8, 0xC9) are left out.
  Lines Commands(bool polls = false) const { return CommandLines(SimLog(work_ + "/sim.jsonl").Records(), 0, polls); }
  Lines AwaitCommands(std::size_t count) const {
    Lines got;
    Poll(10s, [&] { return (got = Commands()).size() >= count; });
    return got;
  }
  // A phone that has acquired address 3 (the box asked first) with track
  // power on.
  void Acquire3(PhoneClient& phone) {
    ASSERT_FALSE(phone.Await("*10").empty());
    phone.Send("Nfaults");
    phone.Send("PPA1");
    ASSERT_FALSE(phone.Await("PPA1").empty()) << "power on not told";
    phone.Send("MT+S3<;>S3");
    ASSERT_FALSE(phone.Await("MTAS3<;>s1").empty()) << "no acquire";
    phone.Drain();
  }
  void Keep(const PhoneClient& phone) const {
    std::ofstream transcript(work_ + "/p50x-transcript.txt");
    for (const std::string& line : Commands(true)) transcript << line << "\n";
    std::ofstream lines(work_ + "/phone-" + phone.name() + ".txt");
    for (const std::string& line : phone.Transcript()) lines << line << "\n";
  }
};

// Address 3 is held by another device: the phone's speed is answered 0D
// and changes nothing on the box. The phone is told why, and the box is
// asked what it kept, which puts the railway's record of 3 back: the phone's
// slider goes back to 0. Functions still work on a held locomotive.
TEST_P(HeadlessP50xFaults, ALocomotiveHeldByAnotherDeviceIsToldAndItsSpeedStays) {
  StartBox();
  Operate("fault busy 3 on");
  const uint16_t port = FreeLoopbackPort();
  ChildProcess ferrox = Ferrox(port);
  PhoneClient phone(port, "held");
  Acquire3(phone);
  phone.Send("MTAS3<;>V40");
  ASSERT_FALSE(phone.Await("HManother device holds locomotive 3").empty()) << "not told";
  EXPECT_FALSE(phone.Await("MTAS3<;>V0").empty()) << "the railway kept the refused speed";
  phone.Send("MTAS3<;>F15");
  EXPECT_FALSE(phone.Await("MTAS3<;>F15").empty()) << "F5 not taken";
  const Lines got = AwaitCommands(7);
  Keep(phone);
  // Power on, the acquire's question (never driven: 0A), the refused
  // speed, the box asked again, and F5.
  EXPECT_EQ(got, (Lines{"58 C4 -> 00", "58 A2 -> 00", "58 A7 -> 00", "58 84 03 00 -> 0A",
                        "58 80 03 00 29 E0 -> 0D", "58 84 03 00 -> 0A", "58 88 03 00 10 -> 00"}));
  ferrox.Signal(SIGTERM);
  EXPECT_EQ(ferrox.WaitExit(10s), 0);
}

// Firmware without F17-F28: the phone's F20 goes to the box as 0x8A and is
// answered 01. The phone's button is answered off and every phone is told
// why; a second press goes no further than the program. F5 still works.
TEST_P(HeadlessP50xFaults, OldFirmwareAnswersF20OffAndF5StillWorks) {
  StartBox();
  Operate("fault old-firmware on");
  const uint16_t port = FreeLoopbackPort();
  ChildProcess ferrox = Ferrox(port);
  PhoneClient phone(port, "old");
  Acquire3(phone);
  phone.Send("MTAS3<;>F120");
  const Lines told = phone.Await("MTAS3<;>F020");
  ASSERT_FALSE(told.empty()) << "F20 still shown on";
  EXPECT_NE(std::find(told.begin(), told.end(),
                      "HMThe command station's firmware has no F17 to F28: they stay off."),
            told.end())
      << ::testing::PrintToString(told);
  phone.Send("MTAS3<;>F020");
  phone.Send("MTAS3<;>F15");
  EXPECT_FALSE(phone.Await("MTAS3<;>F15").empty()) << "F5 not taken";
  phone.Send("MTAS3<;>F015");
  phone.Send("MTAS3<;>F120");
  EXPECT_FALSE(phone.Await("MTAS3<;>F020").empty()) << "the second press not answered off";
  std::this_thread::sleep_for(300ms);
  const Lines got = Commands();
  Keep(phone);
  EXPECT_EQ(got, (Lines{"58 C4 -> 00", "58 A2 -> 00", "58 A7 -> 00", "58 84 03 00 -> 0A",
                        "58 8A 03 00 08 00 -> 01", "58 88 03 00 10 -> 00"}));
  ferrox.Signal(SIGTERM);
  EXPECT_EQ(ferrox.WaitExit(10s), 0);
}

// A box that another program left in its P50X-only mode: the lead-in probe
// goes unanswered, the bare no-op is answered 00 alone, and from then on
// every command goes without the 0x58 lead-in.
TEST_P(HeadlessP50xFaults, ABoxInP50xOnlyModeIsDrivenWithoutTheLeadIn) {
  StartBox({"--p50x-only"});
  const uint16_t port = FreeLoopbackPort();
  ChildProcess ferrox = Ferrox(port);
  PhoneClient phone(port, "only");
  Acquire3(phone);
  phone.Send("MTAS3<;>V40");
  phone.Send("MTAS3<;>F15");
  Lines got;
  Poll(10s, [&] {
    got = Commands();
    return !got.empty() && got.back().rfind("88 03 00 10", 0) == 0;
  });
  std::this_thread::sleep_for(300ms);  // the box's polls go on meanwhile
  const Lines all = Commands(true);
  Keep(phone);
  const auto bare = std::find(all.begin(), all.end(), "C4 -> 00");
  ASSERT_NE(bare, all.end()) << ::testing::PrintToString(all);
  for (auto it = all.begin(); it != bare; ++it) EXPECT_EQ(it->rfind("58 ", 0), 0u) << "before the bare no-op: " << *it;
  for (auto it = bare; it != all.end(); ++it) EXPECT_NE(it->rfind("58", 0), 0u) << "a lead-in after the probe: " << *it;
  // The lead-in probe, unanswered; the bare one; power at the phone's word;
  // the acquire's question; the speed and F5.
  EXPECT_EQ(Commands(), (Lines{"58 C4 -> ", "C4 -> 00", "A2 -> 00", "A7 -> 00", "84 03 00 -> 0A",
                               "80 03 00 29 E0 -> 00", "88 03 00 10 -> 00"}));
  ferrox.Signal(SIGTERM);
  EXPECT_EQ(ferrox.WaitExit(10s), 0);
}

// F12 switched on the box's own keys: its change record carries F1-F8 only,
// so the box is asked for F9-F28 of the locomotive the phone holds, and the
// phone's F12 goes on. Nothing is sent to the box but the questions.
TEST_P(HeadlessP50xFaults, AFunctionAboveF8SwitchedOnTheBoxReachesThePhone) {
  StartBox();
  const uint16_t port = FreeLoopbackPort();
  ChildProcess ferrox = Ferrox(port);
  PhoneClient phone(port, "keys");
  Acquire3(phone);
  Operate("loco 3 f12 on");
  EXPECT_FALSE(phone.Await("MTAS3<;>F112", 2s).empty()) << "F12 did not follow";
  std::this_thread::sleep_for(300ms);
  const Lines got = Commands();
  Keep(phone);
  EXPECT_EQ(got, (Lines{"58 C4 -> 00", "58 A2 -> 00", "58 A7 -> 00", "58 84 03 00 -> 0A", "58 8D 03 00 -> 00 08",
                        "58 8E 03 00 -> 00 00 00"}));
  ferrox.Signal(SIGTERM);
  EXPECT_EQ(ferrox.WaitExit(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Native, HeadlessP50xFaults, ::testing::Values(Program::Native));

}  // namespace
}  // namespace ferrox::e2e
