// The panel in P50X mode against ferrox-sim --p50x: Start / Initialize
// probes the box, the panel's controls give P50X's bytes, the panel and a
// phone follow the box's own knob and keys without sending anything back,
// and a box that does not answer is reported and its port closed. Each
// test's commands, with the box's answers, land in the work folder as
// p50x-transcript.txt. Both programs: ferrox.exe reads its COM port on a
// timer, the native program on the port's readable event.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "panel/control_ids.h"
#include "tests/e2e/harness/headless_program.h"
#include "tests/e2e/harness/panel_test.h"
#include "tests/e2e/harness/phone_client.h"
#include "tests/e2e/harness/session_parts.h"

namespace ferrox::e2e {
namespace {

using Lines = std::vector<std::string>;
using Clock = std::chrono::steady_clock;


class PanelP50x : public PanelTest {
 protected:
  void OpenP50x(uint16_t phonePort = 0) {
    SessionOptions options;
    options.simulatorArguments = {"--p50x"};
    options.simulatorControl = true;
    options.programArguments = {"--protocol", "p50x"};
    options.phonePort = phonePort;
    Open(options);
  }

  // The commands COM1 has received since record `from`, polls left out,
  // each as "bytes -> answer".
  Lines Commands(std::size_t from = 0) { return CommandLines(com(1).Records(), from); }
  // Start / Initialize, then `phone` acquires address 3 (the box is asked
  // first) and drives it at speed 40: five commands on the line.
  void StartAndDrive3(PhoneClient& phone) {
    Click(IDC_START);
    ASSERT_EQ(AwaitCommands(3).size(), 3u);
    ASSERT_FALSE(phone.Await("*10").empty());
    phone.Send("MT+S3<;>S3");
    ASSERT_FALSE(phone.Await("MTAS3<;>s1").empty()) << "no acquire";
    phone.Send("MTAS3<;>V40");
    ASSERT_EQ(AwaitCommands(5).back(), "58 80 03 00 29 E0 -> 00");
  }
  // Waits until `count` commands have come since `from`; returns them all.
  Lines AwaitCommands(std::size_t count, std::size_t from = 0) {
    Lines got;
    Poll(10s, [&] { return (got = Commands(from)).size() >= count; });
    return got;
  }
  std::size_t RecordCount() { return com(1).Records().size(); }

  void Keep(const Lines& transcript) {
    std::ofstream out(session().workDir() + "/p50x-transcript.txt");
    for (const std::string& line : transcript) out << line << "\n";
  }
};

// Start / Initialize: the no-op with the lead-in, the status, power on.
// Then the slider, the Function box, F1 and Change Direction, each one
// P50X command for address 1, answered 00.
TEST_P(PanelP50x, TheTourGivesP50XsBytes) {
  OpenP50x();
  Click(IDC_START);
  EXPECT_EQ(AwaitCommands(3), (Lines{"58 C4 -> 00", "58 A2 -> 00", "58 A7 -> 00"}));
  EXPECT_EQ(com(1).Line(), "2400 8N2");

  // Each step waits for the box's answer to the one before, as a hand
  // does: a step taken while a command is on the line would ride with the
  // next one, which is right, but not this tour.
  driver().Do("focusslider");
  Keys("right");
  AwaitCommands(4);
  Keys("right");
  AwaitCommands(5);
  Click(IDC_FUNCTION);
  AwaitCommands(6);
  Click(IDC_F1);
  AwaitCommands(7);
  Click(IDC_DIRECTION);
  const Lines tour = AwaitCommands(8);
  Keep(tour);
  // Steps 1 and 2 are the box's 2 and 10; the light and F1 ride in the same
  // command; a reverse goes with speed 0.
  EXPECT_EQ(tour, (Lines{"58 C4 -> 00", "58 A2 -> 00", "58 A7 -> 00",
                         "58 80 01 00 02 E0 -> 00", "58 80 01 00 0A E0 -> 00", "58 80 01 00 0A F0 -> 00",
                         "58 80 01 00 0A F1 -> 00", "58 80 01 00 00 D1 -> 00"}));
  // As in P50, the panel's slider stays where the user left it.
  const PanelState shown = State();
  EXPECT_EQ(shown.slider, 2);
  EXPECT_TRUE(shown.function);
  EXPECT_TRUE(shown.f1);
}

// The box's knob turns address 3 to speed 50 of 127 and its Stop key
// switches power off: the panel's slider shows the nearest of its steps and
// a phone holding address 3 hears the speed, both within 300 ms, and the
// phone hears power off; nothing is sent back for either.
TEST_P(PanelP50x, ThePanelAndAPhoneFollowTheBoxsKnobAndSendNothingBack) {
  const uint16_t phonePort = FreeLoopbackPort();
  OpenP50x(phonePort);
  Click(IDC_ADDRESS_UP);
  Click(IDC_ADDRESS_UP);
  Click(IDC_START);
  ASSERT_EQ(AwaitCommands(3).size(), 3u);

  PhoneClient phone(phonePort, "follower");
  ASSERT_FALSE(phone.Await("*10").empty());
  phone.Send("Nfollower");
  phone.Send("MT+S3<;>S3");
  // The box is asked first; the phone hears 126 steps.
  ASSERT_FALSE(phone.Await("MTAS3<;>s1").empty()) << "no acquire";
  phone.Drain();

  const std::size_t mark = RecordCount();
  const auto turned = Clock::now();
  session().Operate(1, "loco 3 speed 50");
  int slider = -1;
  const bool followed = Poll(2s, [&] { return (slider = State().slider) == 6; });
  const auto panelAfter = Clock::now() - turned;
  EXPECT_TRUE(followed) << "slider at " << slider;
  const Lines heard = phone.Await("MTAS3<;>V49", 2s);
  const auto phoneAfter = Clock::now() - turned;
  EXPECT_FALSE(heard.empty()) << "the phone did not hear the knob";
  EXPECT_EQ(State().speedBox, "6");
  // How fast is the benchmark's to judge; this only tells.
  std::cout << "[ timing   ] panel followed the knob after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(panelAfter).count() << " ms, the phone after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(phoneAfter).count() << " ms\n";
  session().Screenshot();  // the panel following the knob

  const auto stopped = Clock::now();
  session().Operate(1, "power off");
  EXPECT_FALSE(phone.Await("PPA0", 2s).empty()) << "the phone did not hear power off";
  std::cout << "[ timing   ] the phone heard power off after "
            << std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - stopped).count() << " ms\n";

  // Only the polls, the question for F9-F28 of the locomotive that the
  // panel and the phone hold, and their answers: nothing went back.
  std::this_thread::sleep_for(300ms);
  Lines sent;
  const std::vector<SimRecord> records = com(1).Records();
  for (std::size_t i = mark; i < records.size(); ++i) {
    const SimRecord& r = records[i];
    if (r.bytes.empty() || IsChangePoll(r) || r.kind == "x_status") continue;
    sent.push_back(r.kind + " " + Hex(r.bytes));
  }
  EXPECT_EQ(sent, (Lines{"x_loco_query 58 8D 03 00", "x_loco_query 58 8E 03 00"}));
  std::ofstream out(session().workDir() + "/phone-follower.txt");
  for (const std::string& line : phone.Transcript()) out << line << "\n";
}

// A box that answers neither no-op: the message naming the likely causes,
// one line on stderr, and the port closed again.
TEST_P(PanelP50x, NoAnswerAtStartShowsWhyAndClosesThePort) {
  OpenP50x();
  session().Operate(1, "fault no-answer on");
  std::this_thread::sleep_for(200ms);
  Click(IDC_START);
  const std::string box = driver().Do("msgbox 20000 Command station");
  EXPECT_EQ(Field(box, "count"), "1");
  EXPECT_NE(Field(box, "text").find("does not answer at 2400 baud"), std::string::npos) << box;
  EXPECT_NE(Field(box, "text").find("receive wire"), std::string::npos) << box;
  driver().Do("answer 1 Command station");
  EXPECT_EQ(Commands(), (Lines{"58 C4 -> ", "C4 -> "}));
  // The simulator logs the close when it sees the hang-up.
  std::vector<SimRecord> records;
  Poll(5s, [&] { return !(records = com(1).Records()).empty() && records.back().kind == "port"; });
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().kind, "port");
  EXPECT_EQ(records.back().open, false) << "the port is closed again";
  EXPECT_NE(session().ProgramStderr().find("does not answer at 2400 baud"), std::string::npos);
}

// An answer that stops halfway mid-drive: the command is counted lost, the
// box is asked with a no-op, the command goes again, and the next one goes
// through. The panel says so once, and once more when the box answers
// again, one box at a time; stderr has one line each.
TEST_P(PanelP50x, AnAnswerCutShortIsReportedOnceResynchronisedAndTheDriveGoesOn) {
  OpenP50x();
  Click(IDC_START);
  ASSERT_EQ(AwaitCommands(3).size(), 3u);
  session().Operate(1, "fault cut-answer");
  std::this_thread::sleep_for(200ms);
  driver().Do("focusslider");
  Keys("right");
  const std::string lost = driver().Do("msgbox 20000 Command station");
  EXPECT_EQ(Field(lost, "count"), "1");
  EXPECT_NE(Field(lost, "text").find("does not answer"), std::string::npos) << lost;
  // The line goes on while the box is open: the no-op is answered and the
  // command has gone again before the user reads the message.
  EXPECT_TRUE(Poll(2s, [&] {
    const Lines now = Commands();
    return std::count(now.begin(), now.end(), "58 80 01 00 02 E0 -> 00") == 1;
  })) << "the line waited for the message box";
  driver().Do("answer 1 Command station");
  const std::string again = driver().Do("msgbox 20000 Command station");
  EXPECT_EQ(Field(again, "count"), "1");
  EXPECT_NE(Field(again, "text").find("answers again"), std::string::npos) << again;
  driver().Do("answer 1 Command station");
  driver().Do("focusslider");
  Keys("right");
  Lines got = AwaitCommands(6);
  std::this_thread::sleep_for(300ms);
  got = Commands();
  Keep(got);
  // The cut answer is the slider's command's, or that of a poll just before
  // it (polls are left out here): either way the no-op comes first, then
  // the speed goes, answered.
  const Lines cutSpeed = {"58 C4 -> 00", "58 A2 -> 00", "58 A7 -> 00", "58 80 01 00 02 E0 -> ", "58 C4 -> 00",
                          "58 80 01 00 02 E0 -> 00", "58 80 01 00 0A E0 -> 00"};
  const Lines cutPoll = {"58 C4 -> 00", "58 A2 -> 00", "58 A7 -> 00", "58 C4 -> 00", "58 80 01 00 02 E0 -> 00",
                         "58 80 01 00 0A E0 -> 00"};
  EXPECT_TRUE(got == cutSpeed || got == cutPoll) << ::testing::PrintToString(got);
  const std::string err = session().ProgramStderr();
  EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 2) << err;
}

// The background's menu chooses P50X for the next Start / Initialize: until
// then the line speaks P50, and the port option's tooltip says both.
TEST_P(PanelP50x, TheBackgroundsMenuChoosesP50XForTheNextStart) {
  SessionOptions options;
  options.simulatorArguments = {"--p50x"};
  Open(options);
  Click(IDC_START);
  EXPECT_EQ(AwaitCommands(1), Lines{"60 -> "}) << "P50's Go";
  driver().Do("rightclickat 10 250");
  Keys("down down enter");
  const std::string tip = Field(driver().Do("accessible " + std::to_string(IDC_COM1)), "tooltip");
  EXPECT_NE(tip.find("Command set: P50 (14 steps) at 2400 baud; P50X (126 steps, reads the command station) at "
                     "2400 baud from the next Start"),
            std::string::npos)
      << tip;
  Click(IDC_START);
  EXPECT_EQ(AwaitCommands(4), (Lines{"60 -> ", "58 C4 -> 00", "58 A2 -> 08", "58 A7 -> 00"}));
  EXPECT_NE(Field(driver().Do("accessible " + std::to_string(IDC_COM1)), "tooltip")
                .find("Command set: P50X (126 steps, reads the command station) at 2400 baud"),
            std::string::npos);
}

// The command set comes from the store (P50X), the rate from the command
// line over the stored one; the set chosen in the menu is stored at the end
// and the next run starts in it.
TEST_P(PanelP50x, TheStoredCommandSetAndTheCommandLinesRateAndTheChoiceOutliveTheRun) {
  SessionOptions options;
  options.simulatorArguments = {"--p50x"};
  options.storedSettings = {{"Protocol", "p50x"}, {"Baud", "4800"}};
  options.programArguments = {"--baud", "2400"};
  Open(options);
  EXPECT_NE(Field(driver().Do("accessible " + std::to_string(IDC_COM1)), "tooltip")
                .find("Command set: P50X (126 steps, reads the command station) at 2400 baud"),
            std::string::npos);
  Click(IDC_START);
  EXPECT_EQ(AwaitCommands(3), (Lines{"58 C4 -> 00", "58 A2 -> 00", "58 A7 -> 00"}));
  EXPECT_EQ(com(1).Line(), "2400 8N2");

  driver().Do("rightclickat 10 250");
  Keys("down enter");
  Keys("alt+f4");
  const std::optional<int> code = session().WaitForExit(20s);
  ASSERT_TRUE(code) << "still running";
  ASSERT_EQ(*code, 0);

  session().Restart();
  const std::size_t mark = RecordCount();
  Click(IDC_START);
  EXPECT_EQ(AwaitCommands(1, mark), Lines{"60 -> "}) << "P50's Go";
}

// Exit while a phone drives: the phone's train is stopped and the box has
// answered that before the program ends and lets the port go.
TEST_P(PanelP50x, ExitStopsAPhonesTrainAndWaitsForTheBoxsAnswer) {
  const uint16_t phonePort = FreeLoopbackPort();
  OpenP50x(phonePort);
  PhoneClient phone(phonePort, "leaving");
  ASSERT_NO_FATAL_FAILURE(StartAndDrive3(phone));
  Click(IDC_EXIT);
  driver().Do("msgbox 20000 Are you sure?");
  driver().Do("answer 1 Are you sure?");
  ASSERT_EQ(session().WaitForExit(10s), 0);
  // The station notes the port closed a moment after the process ends.
  EXPECT_TRUE(Poll(2s, [&] { return com(1).Records().back().kind == "port"; })) << "the port is let go";
  const Lines all = Commands();
  EXPECT_EQ(all.back(), "58 80 03 00 00 E0 -> 00") << "the stop, answered before the port closed";
  Keep(all);
}

// A turnout thrown with the box's own keys: every phone hears it, and
// nothing is sent back to the box for it.
TEST_P(PanelP50x, TheBoxsKeysThrowATurnoutAndEveryPhoneHearsIt) {
  const std::string file = Paths().buildDir + "/work/PanelP50x-layout.json";
  std::filesystem::create_directories(Paths().buildDir + "/work");
  std::ofstream(file) << R"({"turnouts": [ {"name": "Main exit", "address": 13} ]})";
  SessionOptions options;
  options.simulatorArguments = {"--p50x"};
  options.simulatorControl = true;
  options.phonePort = FreeLoopbackPort();
  // ferrox.exe under Wine finds the file on drive Z:, the root.
  options.programArguments = {"--protocol", "p50x", "--layout", program() == Program::Wine ? "Z:" + file : file};
  Open(options);
  Click(IDC_START);
  ASSERT_GE(AwaitCommands(3).size(), 3u);
  PhoneClient first(options.phonePort, "first");
  PhoneClient second(options.phonePort, "second");
  for (PhoneClient* phone : {&first, &second}) {
    const Lines hello = phone->Await("*10");
    EXPECT_TRUE(std::any_of(hello.begin(), hello.end(),
                            [](const std::string& line) { return line.rfind(R"(PTL]\[13}|{Main exit}|{)", 0) == 0; }))
        << "the turnout is listed";
  }
  const std::size_t mark = RecordCount();
  session().Operate(1, "turnout 13 thrown");
  EXPECT_FALSE(first.Await("PTA413", 5s).empty()) << "the first phone did not hear the box's key";
  EXPECT_FALSE(second.Await("PTA413", 5s).empty()) << "the second phone did not hear the box's key";
  for (const SimRecord& r : com(1).Records())
    EXPECT_NE(r.kind, "x_turnout") << "a turnout command went to the box: " << Hex(r.bytes);
  EXPECT_GT(RecordCount(), mark);
}

FERROX_E2E_BOTH_PROGRAMS(PanelP50x);

// What only ferrox.exe is asked here: the menu from the keyboard, and the
// way out past a box that no longer answers.
using WindowsPanelP50x = PanelP50x;

// Shift+F10 and the menu key, with the focus on a control, bring up the
// background's menu at the panel.
TEST_P(WindowsPanelP50x, TheMenuComesFromTheKeyboardToo) {
  SessionOptions options;
  options.simulatorArguments = {"--p50x"};
  Open(options);
  const auto tip = [&] { return Field(driver().Do("accessible " + std::to_string(IDC_COM1)), "tooltip"); };
  Keys("shift+f10");
  Keys("down down enter");
  EXPECT_NE(tip().find("; P50X (126 steps, reads the command station) at 2400 baud from the next Start"),
            std::string::npos)
      << tip();
  Keys("apps");
  Keys("down enter");
  EXPECT_EQ(tip(), "COM1. Command set: P50 (14 steps) at 2400 baud");
}

// A box that has stopped answering: ferrox.exe waits for it one second, no
// longer.
TEST_P(WindowsPanelP50x, ExitWaitsForASilentBoxOneSecondNoLonger) {
  const uint16_t phonePort = FreeLoopbackPort();
  OpenP50x(phonePort);
  PhoneClient phone(phonePort, "silent");
  ASSERT_NO_FATAL_FAILURE(StartAndDrive3(phone));
  session().Operate(1, "fault no-answer on");
  // The outage is told first.
  driver().Do("msgbox 20000 Command station");
  driver().Do("answer 1 Command station");
  Click(IDC_EXIT);
  driver().Do("msgbox 20000 Are you sure?");
  driver().Do("answer 1 Are you sure?");
  const auto answered = Clock::now();
  ASSERT_EQ(session().WaitForExit(10s), 0);
  const auto waited = Clock::now() - answered;
  EXPECT_GE(waited, 900ms) << "it did not wait for the box";
  // A second and the way out; one that waited for the box until it
  // answered would still run at WaitForExit's ten.
  EXPECT_LT(waited, 4s) << "it waited longer than a second";
  std::cout << "[ timing   ] ended "
            << std::chrono::duration_cast<std::chrono::milliseconds>(waited).count()
            << " ms after the exit was confirmed\n";
}

INSTANTIATE_TEST_SUITE_P(Wine, WindowsPanelP50x, ::testing::Values(Program::Wine));

// ferrox --headless --protocol p50x on ferrox-sim --p50x: no window, phones
// only.
class HeadlessP50x : public HeadlessProgram {
 protected:
  // The box, with its operator lines on a FIFO (see Operate).
  void StartStation() { HeadlessProgram::StartStation({"--p50x", "--control", work_ + "/box"}); }
  ChildProcess Headless(uint16_t port) {
    return HeadlessProgram::Headless(port, work_ + "/com1.pty", {"--protocol", "p50x"});
  }
  // The station's commands, polls left out, as "bytes -> answer".
  Lines Commands() { return CommandLines(SimLog(work_ + "/sim.jsonl").Records()); }

};

// A phone drives the long address 1234 at speed 77 with F12 on: the fine
// speed and the function reach the box as P50X. At SIGTERM the train is
// stopped and the box has answered that before the port is let go.
TEST_P(HeadlessP50x, APhoneDrivesALongAddressAndSigtermStopsItWithTheBoxsAnswer) {
  StartStation();
  const uint16_t port = FreeLoopbackPort();
  ChildProcess ferrox = Headless(port);
  PhoneClient phone(port, "long");
  ASSERT_FALSE(phone.Await("*10").empty());
  phone.Send("Nlong");
  phone.Send("PPA1");
  ASSERT_FALSE(phone.Await("PPA1").empty()) << "power on not told";
  phone.Send("MT+L1234<;>L1234");
  ASSERT_FALSE(phone.Await("MTAL1234<;>s1").empty()) << "no acquire";
  phone.Send("MTAL1234<;>V77");
  phone.Send("MTAL1234<;>F112");
  Lines got;
  Poll(10s, [&] { return (got = Commands()).size() >= 6; });
  // The acquire asks the box first: never driven (0A), so all off.
  EXPECT_EQ(got, (Lines{"58 C4 -> 00", "58 A2 -> 00", "58 A7 -> 00", "58 84 D2 04 -> 0A",
                        "58 80 D2 04 4E E0 -> 00", "58 89 D2 04 08 -> 00"}));
  ferrox.Signal(SIGTERM);
  EXPECT_EQ(ferrox.WaitExit(10s), 0);
  const Lines all = Commands();
  ASSERT_GE(all.size(), 7u);
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back().rfind("58 80 D2 04 0", 0), 0u) << "the last command stops 1234: " << all.back();
  EXPECT_EQ(all.back().substr(all.back().size() - 5), "-> 00");
  // The simulator logs the port's close when it sees the hang-up, which may
  // be a moment after the program has gone.
  std::vector<SimRecord> records;
  Poll(5s, [&] {
    records = SimLog(work_ + "/sim.jsonl").Records();
    return !records.empty() && records.back().kind == "port";
  });
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records.back().kind, "port") << "the port is let go after the answer";
  std::ofstream transcript(work_ + "/p50x-transcript.txt");
  for (const std::string& line : all) transcript << line << "\n";
  std::ofstream out(work_ + "/phone-long.txt");
  for (const std::string& line : phone.Transcript()) out << line << "\n";
}

// A box that stops answering while a phone drives: at SIGTERM the program
// waits for the box to take the stop one second, no longer.
TEST_P(HeadlessP50x, AtSigtermTheWaitForTheBoxEndsAfterASecond) {
  StartStation();
  const uint16_t port = FreeLoopbackPort();
  ChildProcess ferrox = Headless(port);
  PhoneClient phone(port, "silent");
  ASSERT_FALSE(phone.Await("*10").empty());
  phone.Send("MT+S3<;>S3");
  ASSERT_FALSE(phone.Await("MTAS3<;>s1").empty()) << "no acquire";
  phone.Send("MTAS3<;>V40");
  Lines got;
  ASSERT_TRUE(Poll(10s, [&] { return (got = Commands()).size() >= 4; }));
  Operate("fault no-answer on");
  std::this_thread::sleep_for(300ms);
  const auto signalled = Clock::now();
  ferrox.Signal(SIGTERM);
  EXPECT_EQ(ferrox.WaitExit(10s), 0);
  const auto waited = Clock::now() - signalled;
  EXPECT_GE(waited, 900ms) << "it did not wait for the box";
  // A second and the way out; a program that waited for the box until
  // it answered would be killed at WaitExit's ten.
  EXPECT_LT(waited, 4s) << "it waited longer than a second";
  // The silent box is asked with no-ops until it answers again; the stop
  // waits behind them.
  got = Commands();
  EXPECT_EQ(got.back(), "58 C4 -> ");
}

// A box that answers nothing: exit code 1 and the likely causes on stderr.
TEST_P(HeadlessP50x, ABoxThatDoesNotAnswerEndsItWithOne) {
  StartStation();
  Operate("fault no-answer on");
  std::this_thread::sleep_for(200ms);
  ChildProcess ferrox = Headless(FreeLoopbackPort());
  EXPECT_EQ(ferrox.WaitExit(10s), 1);
  const std::string err = ReadFile(work_ + "/ferrox.err");
  EXPECT_NE(err.find("does not answer at 2400 baud"), std::string::npos) << err;
  EXPECT_NE(err.find("Ending."), std::string::npos) << err;
}

// Headless too: the box's keys throw turnout 13, and every phone hears it.
TEST_P(HeadlessP50x, TheBoxsKeysThrowATurnoutAndEveryPhoneHearsIt) {
  StartStation();
  const std::string layout = work_ + "/layout.json";
  std::ofstream(layout) << R"({"turnouts": [ {"name": "Main exit", "address": 13} ]})";
  const uint16_t port = FreeLoopbackPort();
  ChildProcess ferrox =
      HeadlessProgram::Headless(port, work_ + "/com1.pty", {"--protocol", "p50x", "--layout", layout});
  PhoneClient first(port, "first");
  PhoneClient second(port, "second");
  ASSERT_FALSE(first.Await("*10").empty());
  ASSERT_FALSE(second.Await("*10").empty());
  Operate("turnout 13 thrown");
  EXPECT_FALSE(first.Await("PTA413", 5s).empty()) << "the first phone did not hear the box's key";
  EXPECT_FALSE(second.Await("PTA413", 5s).empty()) << "the second phone did not hear the box's key";
  for (const SimRecord& r : SimLog(work_ + "/sim.jsonl").Records())
    EXPECT_NE(r.kind, "x_turnout") << "a turnout command went to the box: " << Hex(r.bytes);
  ferrox.Signal(SIGTERM);
  EXPECT_EQ(ferrox.WaitExit(10s), 0);
}

INSTANTIATE_TEST_SUITE_P(Native, HeadlessP50x, ::testing::Values(Program::Native));

}  // namespace
}  // namespace ferrox::e2e
