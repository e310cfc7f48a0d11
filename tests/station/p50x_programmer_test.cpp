// Decoder programming and feedback contacts through the P50X engine, over
// the scripted fake line and a fake clock: the programming track's order of
// commands, each result and failure as the box reports it, the bound on a
// task without a result, track power after programming, and the contacts
// the change poll reads.

#include "station/p50x/p50x_programmer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/station/p50x_station_fixture.h"

namespace ferrox {
namespace {

using namespace p50x_fixture;
using Kind = ProgrammingTask::Kind;
using What = ProgrammerReport::What;

std::string Describe(const ProgrammerReport& report) {
  static const char* const kWhat[] = {"running", "done", "failed", "ended", "track off"};
  std::string text = std::string(kWhat[int(report.what)]) + ": " + report.text;
  if (report.value) text += " [" + std::to_string(*report.value) + "]";
  if (report.powerLeftOff) text += " [power left off]";
  return text;
}

ProgrammingTask Read(int cv) { return {Kind::kRead, cv, 0, 0}; }
ProgrammingTask Write(int cv, int value) { return {Kind::kWrite, cv, value, 0}; }

class P50xProgrammerTest : public P50xStationTest {
 protected:
  P50xProgrammerTest() {
    programmer_.SetReported([this](const ProgrammerReport& report) { reports_.push_back(Describe(report)); });
  }

  Lines Reports() {
    Lines reports;
    reports.swap(reports_);
    return reports;
  }

  // The box takes a task on the programming track: its status says track
  // power is `powerOn`, the programming track goes on, the task's command
  // is taken. The commands written meanwhile are checked.
  void TaskTaken(const ProgrammingTask& task, const char* command, bool powerOn = true) {
    programmer_.Begin(task);
    EXPECT_EQ(Written(), Lines{"58 A2"});
    Answer({uint8_t(powerOn ? 0x08 : 0x00)});
    EXPECT_EQ(Written(), Lines{"58 E1"});
    Answer({0x00});
    EXPECT_EQ(Written(), Lines{command});
    Answer({0x00});
    EXPECT_EQ(Reports(), Lines{"running: Running: " + DescribeTask(task) + "..."});
  }

  // The line's timer: the station's and the programmer's deadlines.
  void Run(milliseconds by) {
    now_ += by;
    station_.Tick();
    programmer_.Tick();
  }

  // The next poll finds a programming result waiting and reads it.
  void PollFindsTheResult(const std::vector<uint8_t>& result) {
    Run(P50xStation::kPollInterval);
    EXPECT_EQ(Written(), Lines{"58 C8"});
    Answer({0x80, 0x80, 0x01});
    EXPECT_EQ(Written(), Lines{"58 CE"});
    Answer(result);
  }

  P50xProgrammer programmer_{station_, [this] { return now_; }};
  Lines reports_;
};

TEST_F(P50xProgrammerTest, AReadGoesOnTheProgrammingTrackAndItsResultComesWithThePoll) {
  StartMixed();
  TaskTaken(Read(29), "58 F0 1D 00");
  EXPECT_TRUE(programmer_.Busy());
  EXPECT_TRUE(programmer_.TrackOn());
  PollFindsTheResult({0x02, 0x00, 0x06});
  EXPECT_EQ(Reports(), Lines{"done: CV 29 = 6. [6]"});
  EXPECT_FALSE(programmer_.Busy());
  // The programming track stays on for the next task.
  programmer_.Begin(Write(3, 10));
  EXPECT_EQ(Written(), Lines{"58 F1 03 00 0A"});
  Answer({0x00});
  Reports();
  PollFindsTheResult({0x01, 0x00});
  EXPECT_EQ(Reports(), Lines{"done: Done: write CV 3 = 10."});
}

struct ResultCase {
  const char* name;
  ProgrammingTask task;
  const char* command;
  std::vector<uint8_t> result;
  const char* reported;
};

TEST_F(P50xProgrammerTest, EveryResultIsReportedInWords) {
  const ResultCase cases[] = {
      {"read a byte", Read(8), "58 F0 08 00", {0x02, 0x00, 0x0D}, "done: CV 8 = 13. [13]"},
      {"read CV 1024", Read(1024), "58 F0 00 04", {0x02, 0x00, 0xFF}, "done: CV 1024 = 255. [255]"},
      {"the long address", {Kind::kReadLongAddress, 0, 0, 0}, "58 F5", {0x03, 0x00, 0xD2, 0x04},
       "done: Long address 1234. [1234]"},
      {"write the long address", {Kind::kWriteLongAddress, 0, 1234, 0}, "58 F6 D2 04", {0x01, 0x00},
       "done: Done: write the long address 1234."},
      {"paged read", {Kind::kPagedRead, 1, 0, 0}, "58 EE 01 00", {0x02, 0x00, 0x03}, "done: CV 1 = 3. [3]"},
      {"paged write", {Kind::kPagedWrite, 1, 4, 0}, "58 EF 01 00 04", {0x01, 0x00},
       "done: Done: write CV 1 = 4 in paged mode."},
      {"no decoder", Read(29), "58 F0 1D 00", {0x01, 0xFC}, "failed: No decoder on the programming track."},
      {"short circuit", Read(29), "58 F0 1D 00", {0x01, 0xFD}, "failed: Short circuit on the programming track."},
      {"no acknowledge", Write(3, 10), "58 F1 03 00 0A", {0x01, 0xFE},
       "failed: The decoder did not acknowledge; a write may still have taken."},
      {"a read whose result has no value", Read(29), "58 F0 1D 00", {0x01, 0x00},
       "failed: The command station's result carries no value."},
  };
  for (const ResultCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform_.devices.clear();
    StartMixed();
    programmer_.Reset();
    TaskTaken(c.task, c.command);
    PollFindsTheResult(c.result);
    EXPECT_EQ(Reports(), Lines{c.reported});
    EXPECT_FALSE(programmer_.Busy());
    link_.Close();
  }
}

TEST_F(P50xProgrammerTest, TheResultIsAskedForEverySecondAndATaskWithoutOneIsEndedAfter30Seconds) {
  StartMixed();
  TaskTaken(Read(29), "58 F0 1D 00");
  const milliseconds taken = now_;
  int asked = 0;
  Lines others;
  // The box answers everything at once: the poll has nothing, the result is
  // not there yet; anything else is kept unanswered.
  const auto answerPolls = [&] {
    for (Lines written = Written(); !written.empty(); written = Written()) {
      for (const std::string& command : written) {
        if (command == "58 C8") {
          Answer({0x00});
        } else if (command == "58 CE") {
          ++asked;
          Answer({0xF5});
        } else {
          others.push_back(command);
        }
      }
    }
  };
  while (now_ < taken + P50xProgrammer::kResultLimit - milliseconds(100)) {
    Run(P50xStation::kPollInterval);
    answerPolls();
    ASSERT_EQ(others, Lines{});
    ASSERT_EQ(Reports(), Lines{});
  }
  // Once a second besides the poll, which never said a result waits.
  EXPECT_GE(asked, 28);
  EXPECT_LE(asked, 30);
  Run(milliseconds(100));
  answerPolls();
  EXPECT_EQ(others, Lines{"58 FE"});
  Answer({0x00});
  EXPECT_EQ(Reports(), Lines{"ended: No result within 30 s: the task was ended."});
  EXPECT_FALSE(programmer_.Busy());
  // A result that comes after all is nobody's.
  PollFindsTheResult({0x01, 0xF4});
  EXPECT_EQ(Reports(), Lines{});
}

TEST_F(P50xProgrammerTest, CancelEndsARunningTaskWith0xFE) {
  StartMixed();
  TaskTaken(Read(29), "58 F0 1D 00");
  programmer_.Cancel();
  EXPECT_EQ(Written(), Lines{"58 FE"});
  Answer({0x00});
  EXPECT_EQ(Reports(), Lines{"ended: Cancelled."});
  EXPECT_FALSE(programmer_.Busy());
}

TEST_F(P50xProgrammerTest, CancelBeforeTheBoxTookTheTaskEndsItOnceTaken) {
  StartMixed();
  programmer_.Begin(Read(29));
  Answer({0x08});
  Answer({0x00});
  EXPECT_EQ(Written(), (Lines{"58 A2", "58 E1", "58 F0 1D 00"}));
  programmer_.Cancel();
  EXPECT_EQ(Written(), Lines{});
  Answer({0x00});
  EXPECT_EQ(Written(), Lines{"58 FE"});
  Answer({0xF3});  // it had ended by itself meanwhile
  EXPECT_EQ(Reports(), Lines{"ended: Cancelled."});
}

struct RefusedCase {
  const char* name;
  ProgrammingTask task;
  const char* reported;
};

TEST_F(P50xProgrammerTest, ATaskOutOfRangeIsRefusedWithNothingSent) {
  const RefusedCase cases[] = {
      {"CV 0", Read(0), "failed: The CV, value or address is out of range."},
      {"CV 1025", Write(1025, 1), "failed: The CV, value or address is out of range."},
      {"value 256", Write(3, 256), "failed: The CV, value or address is out of range."},
      {"value -1", Write(3, -1), "failed: The CV, value or address is out of range."},
      {"long address 0", {Kind::kWriteLongAddress, 0, 0, 0}, "failed: The CV, value or address is out of range."},
      {"long address 10240", {Kind::kWriteLongAddress, 0, 10240, 0},
       "failed: The CV, value or address is out of range."},
      {"locomotive 10000 on the main", {Kind::kMainWrite, 3, 10, 10000},
       "failed: The CV, value or address is out of range."},
  };
  StartMixed();
  for (const RefusedCase& c : cases) {
    SCOPED_TRACE(c.name);
    programmer_.Begin(c.task);
    EXPECT_EQ(Written(), Lines{});
    EXPECT_EQ(Reports(), Lines{c.reported});
    EXPECT_FALSE(programmer_.Busy());
  }
}

TEST_F(P50xProgrammerTest, OneTaskAtATimeAndNoneWithoutTheBox) {
  programmer_.Begin(Read(29));
  EXPECT_EQ(Reports(), Lines{"failed: The command station is not connected in P50X: press Start / Initialize first."});
  StartMixed();
  TaskTaken(Read(29), "58 F0 1D 00");
  programmer_.Begin(Read(1));
  EXPECT_EQ(Written(), Lines{});
  EXPECT_EQ(Reports(), Lines{"failed: Another programming task is running: wait for it, or cancel it."});
  PollFindsTheResult({0x02, 0x00, 0x06});
  EXPECT_EQ(Reports(), Lines{"done: CV 29 = 6. [6]"});
}

TEST_F(P50xProgrammerTest, TheBoxsRefusalOfATaskIsSaid) {
  const struct {
    const char* name;
    uint8_t answer;
    const char* reported;
  } cases[] = {
      {"busy", 0x80, "failed: The command station is busy with another programming task."},
      {"bad parameter", 0x02, "failed: The command station refused the CV or value as a bad parameter."},
      {"anything else", 0x01, "failed: The command station answered 0x01 to read CV 29."},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform_.devices.clear();
    StartMixed();
    programmer_.Reset();
    programmer_.Begin(Read(29));
    Answer({0x08});
    Answer({0x00});
    Written();
    Answer({c.answer});
    EXPECT_EQ(Reports(), Lines{c.reported});
    EXPECT_FALSE(programmer_.Busy());
    link_.Close();
  }
}

TEST_F(P50xProgrammerTest, AWriteOnTheMainNeedsNoProgrammingTrack) {
  StartMixed();
  programmer_.Begin({Kind::kMainWrite, 3, 10, 3});
  EXPECT_EQ(Written(), Lines{"58 DE 03 00 03 00 0A"});
  Answer({0x00});
  EXPECT_EQ(Reports(), Lines{"done: Sent: write CV 3 = 10 of locomotive 3 on the main (a decoder on the main does not confirm)."});
  EXPECT_FALSE(programmer_.TrackOn());
  programmer_.Begin({Kind::kMainWrite, 4, 20, 1234});
  EXPECT_EQ(Written(), Lines{"58 DE D2 04 04 00 14"});
  Answer({0x80});
  EXPECT_EQ(Reports(), Lines{"failed: The command station is busy with another programming task."});
}

struct PowerCase {
  const char* name;
  bool powerBefore;
  bool restore;
  uint8_t statusAfter;
  Lines written;  // after 0xA2's answer
  const char* reported;
};

TEST_F(P50xProgrammerTest, TrackPowerAfterTheProgrammingTrackIsRestoredOrReported) {
  const PowerCase cases[] = {
      {"on before, left off", true, false, 0x00, {},
       "track off: The programming track is off. Track power was on before programming and is off now. "
       "[power left off]"},
      {"on before, switched on again", true, true, 0x00, {"58 A7"},
       "track off: The programming track is off; track power is switched on again."},
      {"on before and on again by itself", true, false, 0x08, {}, "track off: The programming track is off."},
      {"off before", false, true, 0x00, {}, "track off: The programming track is off."},
  };
  for (const PowerCase& c : cases) {
    SCOPED_TRACE(c.name);
    platform_.devices.clear();
    StartMixed();
    programmer_.Reset();
    TaskTaken(Read(29), "58 F0 1D 00", c.powerBefore);
    PollFindsTheResult({0x02, 0x00, 0x06});
    Reports();
    programmer_.EndTrack(c.restore);
    EXPECT_EQ(Written(), Lines{"58 E2"});
    Answer({0x00});
    EXPECT_EQ(Written(), Lines{"58 A2"});
    Answer({c.statusAfter});
    EXPECT_EQ(Written(), c.written);
    EXPECT_EQ(Reports(), Lines{c.reported});
    EXPECT_FALSE(programmer_.TrackOn());
    // The railway hears the power the status gave.
    const Lines told = Told();
    ASSERT_FALSE(told.empty());
    EXPECT_EQ(told.back(), c.statusAfter & 0x08 ? "power on" : "power off");
    link_.Close();
  }
}

TEST_F(P50xProgrammerTest, EndingTheTrackDuringATaskEndsTheTaskFirst) {
  StartMixed();
  TaskTaken(Read(29), "58 F0 1D 00");
  programmer_.EndTrack(false);
  EXPECT_EQ(Written(), Lines{"58 FE"});
  Answer({0x00});
  EXPECT_EQ(Written(), Lines{"58 E2"});
  Answer({0xF1});
  EXPECT_EQ(Reports(), (Lines{"ended: Cancelled.",
                              "track off: The command station is set to run the programming track only: it stays on."}));
}

// Closed while the programming track is still being switched on: it goes
// off again once on, and no task is sent.
TEST_F(P50xProgrammerTest, EndingTheTrackBeforeItIsOnSwitchesItOffOnceOn) {
  StartMixed();
  programmer_.Begin(Read(29));
  Answer({0x08});
  EXPECT_EQ(Written(), (Lines{"58 A2", "58 E1"}));
  programmer_.EndTrack(false);
  Answer({0x00});
  EXPECT_EQ(Written(), Lines{"58 E2"});
  Answer({0x00});
  EXPECT_EQ(Written(), Lines{"58 A2"});
  Answer({0x08});
  EXPECT_EQ(Reports(), (Lines{"ended: Cancelled.", "track off: The programming track is off."}));
}

// The program ends with a read running: it is ended, the programming
// track goes off, and nobody is told any more.
TEST_F(P50xProgrammerTest, LeavingEndsTheTaskAndSwitchesTheTrackOffWithoutAWord) {
  StartMixed();
  TaskTaken(Read(29), "58 F0 1D 00");
  programmer_.Leave();
  EXPECT_EQ(Written(), Lines{"58 FE"});
  EXPECT_TRUE(station_.CommandsPending());
  Answer({0x00});
  EXPECT_EQ(Written(), Lines{"58 E2"});
  Answer({0x00});
  EXPECT_EQ(Written(), Lines{"58 A2"});
  Answer({0x00});
  EXPECT_FALSE(station_.CommandsPending());
  EXPECT_EQ(Reports(), Lines{});
}

TEST_F(P50xProgrammerTest, AResetForgetsTheTaskAndTheLateAnswersChangeNothing) {
  StartMixed();
  TaskTaken(Read(29), "58 F0 1D 00");
  programmer_.Reset();
  EXPECT_EQ(Reports(), Lines{"failed: The line to the command station closed."});
  EXPECT_FALSE(programmer_.Busy());
  EXPECT_FALSE(programmer_.TrackOn());
  EXPECT_EQ(programmer_.NextDeadline(), std::nullopt);
  PollFindsTheResult({0x02, 0x00, 0x06});
  EXPECT_EQ(Reports(), Lines{});
}

// ---- What the station does for them ----

TEST_F(P50xStationTest, OnlyProgrammingCommandsAreTakenAndOnlyWhileRunning) {
  const std::vector<uint8_t> read = p50x::PtReadCommand(29);
  EXPECT_FALSE(station_.SendProgramming(read));
  StartMixed();
  const std::vector<uint8_t> speed = {0x80, 0x03, 0x00, 0x05, 0x20};
  EXPECT_FALSE(station_.SendProgramming(speed));
  EXPECT_FALSE(station_.SendProgramming({}));
  EXPECT_EQ(Written(), Lines{});
  EXPECT_TRUE(station_.SendProgramming(read));
  EXPECT_EQ(Written(), Lines{"58 F0 1D 00"});
  // A program that ends waits for it, as for the railway's commands.
  EXPECT_TRUE(station_.CommandsPending());
  Answer({0x00});
  EXPECT_FALSE(station_.CommandsPending());
}

// Contacts of module 2 (contact 5 on) and module 33 (on another bus:
// contacts 1 and 16).
TEST_F(P50xStationTest, ContactsAreAskedForOnceThenReadWhenThePollSaysTheyChanged) {
  struct RecordingContacts final : ContactListener {
    Lines told;
    void ContactsReported(int module, uint16_t contacts) override {
      char text[32];
      std::snprintf(text, sizeof text, "module %d: %04X", module, unsigned(contacts));
      told.push_back(text);
    }
  } contacts;
  StartMixed();
  // Without a listener nobody asks: the flag alone changes nothing.
  Advance(P50xStation::kPollInterval);
  EXPECT_EQ(Written(), Lines{"58 C8"});
  Answer({0x04});
  EXPECT_EQ(Written(), Lines{});

  station_.SetContactListener(&contacts);
  EXPECT_EQ(Written(), Lines{"58 99"});
  Answer({0x00});
  Advance(P50xStation::kPollInterval);
  EXPECT_EQ(Written(), Lines{"58 C8"});
  Answer({0x04});
  EXPECT_EQ(Written(), Lines{"58 CB"});
  Answer({0x02, 0x08, 0x00, 0x21, 0x80, 0x01, 0x00});
  EXPECT_EQ(contacts.told, (Lines{"module 2: 0800", "module 33: 8001"}));
  EXPECT_EQ(Written(), Lines{});
  // Asked again after every start: the box then reports them all anew.
  link_.Close();
  Open();
  station_.Start(false, nullptr);
  Answer({0x00});
  Answer({0x00});
  EXPECT_EQ(Written(), (Lines{"58 C4", "58 A2", "58 99"}));
  station_.SetContactListener(nullptr);
}

TEST_F(P50xStationTest, OnePollReadsEveryListItsFlagsNameInOrder) {
  struct Quiet final : P50xTurnoutListener, ContactListener, P50xProgrammingListener {
    void TurnoutAnswered(uint8_t) override {}
    void TurnoutReported(int, bool) override {}
    void ContactsReported(int, uint16_t) override {}
    void ProgrammingAnswered(uint8_t, uint8_t) override {}
    void ProgrammingResultRead(const p50x::ProgrammingResult&) override {}
  } quiet;
  StartMixed();
  station_.SetTurnoutListener(&quiet);
  station_.SetContactListener(&quiet);
  station_.SetProgrammingListener(&quiet);
  Written();
  Answer({0x00});
  Advance(P50xStation::kPollInterval);
  EXPECT_EQ(Written(), Lines{"58 C8"});
  // Locomotives, contacts and turnouts; the status; a programming result.
  Answer({0x80 | 0x25, 0x80 | 0x40, 0x01});
  const std::vector<std::pair<const char*, std::vector<uint8_t>>> lists = {
      {"58 C9", {0x80}}, {"58 CA", {0x00}}, {"58 CB", {0x00}}, {"58 CE", {0xF5}}, {"58 A2", {0x08}}};
  for (const auto& [command, answer] : lists) {
    EXPECT_EQ(Written(), Lines{command});
    Answer(answer);
  }
  EXPECT_EQ(Written(), Lines{});
  station_.SetTurnoutListener(nullptr);
  station_.SetContactListener(nullptr);
  station_.SetProgrammingListener(nullptr);
}

}  // namespace
}  // namespace ferrox
