// The "Program decoder" window's event handling over a scripted view and the
// P50X engine on the fake line: what a click sends, what the window shows,
// which writes ask first, and track power after the programming track.

#include "panel/programming_window.h"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "station/railway/railway.h"
#include "tests/station/p50x_station_fixture.h"

namespace ferrox {
namespace {

using namespace p50x_fixture;

// The window's controls as plain values; questions answered by the test.
class ScriptedView final : public ProgrammingView {
 public:
  std::map<int, std::string> texts;
  std::map<int, bool> checked;
  std::map<int, bool> enabled;
  int selected = 0;
  bool hidden = false;
  bool answer = true;             // what Confirm returns
  Lines asked;                    // every question, in order
  std::function<void(bool)> later;  // the question ConfirmLater waits with

  std::string Text(int id) override { return texts[id]; }
  void SetText(int id, const std::string& text) override { texts[id] = text; }
  bool IsChecked(int id) override { return checked[id]; }
  void SetChecked(int id, bool on) override { checked[id] = on; }
  int Selected(int) override { return selected; }
  void Select(int, int index) override { selected = index; }
  void SetEnabled(int id, bool on) override { enabled[id] = on; }
  bool Confirm(const std::string& text) override {
    asked.push_back(text);
    return answer;
  }
  void ConfirmLater(const std::string& text, std::function<void(bool)> answered) override {
    asked.push_back("later: " + text);
    later = std::move(answered);
  }
  void Hide() override { hidden = true; }

  // The user picks the option, as a click on an option button does.
  void Choose(int option) {
    checked[IDC_PROG_TRACK] = option == IDC_PROG_TRACK;
    checked[IDC_PROG_MAIN] = option == IDC_PROG_MAIN;
  }
};

class ProgrammingWindowTest : public P50xStationTest {
 protected:
  void SetUp() override {
    StartMixed();
    window_.Opened(3);
  }

  // The user types the CV and the value.
  void Type(const std::string& cv, const std::string& value) {
    view_.texts[IDC_PROG_CV] = cv;
    view_.texts[IDC_PROG_VALUE] = value;
  }
  std::string Status() { return view_.texts[IDC_PROG_STATUS]; }

  // The box takes the task on the programming track (power on before).
  void TrackTaskTaken(const char* command) {
    EXPECT_EQ(Written(), Lines{"58 A2"});
    Answer({0x08});
    EXPECT_EQ(Written(), Lines{"58 E1"});
    Answer({0x00});
    EXPECT_EQ(Written(), Lines{command});
    Answer({0x00});
  }
  void ResultComes(std::initializer_list<uint8_t> result) {
    station_.ReadProgrammingResult();
    EXPECT_EQ(Written(), Lines{"58 CE"});
    Answer(result);
  }

  P50xProgrammer programmer_{station_, [this] { return now_; }};
  Railway railway_{station_};
  ScriptedView view_;
  ProgrammingWindow window_{programmer_, railway_, view_};
};

TEST_F(ProgrammingWindowTest, OpensOnTheProgrammingTrackForThePanelsLocomotive) {
  EXPECT_TRUE(view_.checked[IDC_PROG_TRACK]);
  EXPECT_EQ(view_.texts[IDC_PROG_MAIN], "On the main (locomotive 3)");
  EXPECT_TRUE(view_.enabled[IDC_PROG_READ]);
  EXPECT_TRUE(view_.enabled[IDC_PROG_WRITE]);
  EXPECT_FALSE(view_.enabled[IDC_PROG_CANCEL]);
  // On the main nothing can be read.
  view_.Choose(IDC_PROG_MAIN);
  window_.Clicked(IDC_PROG_MAIN);
  EXPECT_FALSE(view_.enabled[IDC_PROG_READ]);
  EXPECT_FALSE(view_.enabled[IDC_PROG_PAGED]);
  window_.Opened(12);
  EXPECT_EQ(view_.texts[IDC_PROG_MAIN], "On the main (locomotive 12)");
  EXPECT_EQ(Written(), Lines{});
}

TEST_F(ProgrammingWindowTest, ReadShowsTheValueAndTheControlsWaitWhileTheTaskRuns) {
  Type("29", "");
  window_.Clicked(IDC_PROG_READ);
  TrackTaskTaken("58 F0 1D 00");
  EXPECT_EQ(Status(), "Running: read CV 29...");
  EXPECT_FALSE(view_.enabled[IDC_PROG_READ]);
  EXPECT_FALSE(view_.enabled[IDC_PROG_WRITE]);
  EXPECT_FALSE(view_.enabled[IDC_PROG_CV]);
  EXPECT_TRUE(view_.enabled[IDC_PROG_CANCEL]);
  ResultComes({0x02, 0x00, 0x06});
  EXPECT_EQ(Status(), "CV 29 = 6.");
  EXPECT_EQ(view_.texts[IDC_PROG_VALUE], "6");
  EXPECT_TRUE(view_.enabled[IDC_PROG_READ]);
  EXPECT_FALSE(view_.enabled[IDC_PROG_CANCEL]);
}

TEST_F(ProgrammingWindowTest, CancelEndsTheRunningRead) {
  Type("29", "");
  window_.Clicked(IDC_PROG_READ);
  TrackTaskTaken("58 F0 1D 00");
  window_.Clicked(IDC_PROG_CANCEL);
  EXPECT_EQ(Written(), Lines{"58 FE"});
  Answer({0x00});
  EXPECT_EQ(Status(), "Cancelled.");
  EXPECT_TRUE(view_.enabled[IDC_PROG_READ]);
}

TEST_F(ProgrammingWindowTest, TheBoxsReasonIsShownInWords) {
  Type("29", "");
  window_.Clicked(IDC_PROG_READ);
  TrackTaskTaken("58 F0 1D 00");
  ResultComes({0x01, 0xFC});
  EXPECT_EQ(Status(), "No decoder on the programming track.");
  EXPECT_EQ(view_.texts[IDC_PROG_VALUE], "");
  EXPECT_TRUE(view_.enabled[IDC_PROG_WRITE]);
}

struct TypedCase {
  const char* name;
  int option;
  int shortcut;
  const char* cv;
  const char* value;
  bool write;
  const char* command;  // what goes out first after the programming track is on; else nothing
  const char* status;   // the status right after the click, where nothing goes out
};

TEST_F(ProgrammingWindowTest, WhatWasTypedBecomesTheTaskOrIsRefusedInWords) {
  const TypedCase cases[] = {
      {"CV 0", IDC_PROG_TRACK, 0, "0", "", false, nullptr, "Type a CV from 1 to 1024."},
      {"CV 1025", IDC_PROG_TRACK, 0, "1025", "", false, nullptr, "Type a CV from 1 to 1024."},
      {"a CV with a sign", IDC_PROG_TRACK, 0, "+3", "", false, nullptr, "Type a CV from 1 to 1024."},
      {"a CV with a space", IDC_PROG_TRACK, 0, "3 ", "", false, nullptr, "Type a CV from 1 to 1024."},
      {"value 256", IDC_PROG_TRACK, 0, "3", "256", true, nullptr, "Type a value from 0 to 255."},
      {"no value", IDC_PROG_TRACK, 0, "3", "", true, nullptr, "Type a value from 0 to 255."},
      {"long address 10240", IDC_PROG_TRACK, 2, "", "10240", true, nullptr, "Type a long address from 1 to 10239."},
      {"read on the main", IDC_PROG_MAIN, 0, "3", "", false, nullptr,
       "A decoder on the main cannot be read: use the programming track."},
      {"the long address on the main", IDC_PROG_MAIN, 2, "", "1234", true, nullptr,
       "The long address is written on the programming track."},
  };
  for (const TypedCase& c : cases) {
    SCOPED_TRACE(c.name);
    view_.Choose(c.option);
    view_.selected = c.shortcut;
    Type(c.cv, c.value);
    window_.Clicked(c.write ? IDC_PROG_WRITE : IDC_PROG_READ);
    EXPECT_EQ(Written(), Lines{});
    EXPECT_EQ(Status(), c.status);
    EXPECT_TRUE(view_.enabled[IDC_PROG_WRITE]);
  }
}

TEST_F(ProgrammingWindowTest, TheLongAddressIsOneNumberForCV17And18AndBit5OfCV29) {
  view_.selected = 2;
  window_.ShortcutChosen();
  EXPECT_FALSE(view_.enabled[IDC_PROG_CV]);
  EXPECT_FALSE(view_.enabled[IDC_PROG_PAGED]);
  Type(view_.texts[IDC_PROG_CV], "1234");
  window_.Clicked(IDC_PROG_WRITE);
  ASSERT_EQ(view_.asked.size(), 1u);
  EXPECT_NE(view_.asked[0].find("answers to address 1234 only"), std::string::npos) << view_.asked[0];
  TrackTaskTaken("58 F6 D2 04");
  ResultComes({0x01, 0x00});
  EXPECT_EQ(Status(), "Done: write the long address 1234.");
  window_.Clicked(IDC_PROG_READ);
  EXPECT_EQ(Written(), Lines{"58 F5"});
}

TEST_F(ProgrammingWindowTest, AShortcutFillsInItsCV) {
  view_.selected = 3;
  window_.ShortcutChosen();
  EXPECT_EQ(view_.texts[IDC_PROG_CV], "3");
  EXPECT_TRUE(view_.enabled[IDC_PROG_CV]);
  view_.selected = 0;  // any CV: what is typed stays
  window_.ShortcutChosen();
  EXPECT_EQ(view_.texts[IDC_PROG_CV], "3");
  // Back from the long address, which is no one CV: a CV is to be typed.
  view_.selected = 2;
  window_.ShortcutChosen();
  view_.selected = 0;
  window_.ShortcutChosen();
  EXPECT_EQ(view_.texts[IDC_PROG_CV], "");
  EXPECT_TRUE(view_.enabled[IDC_PROG_CV]);
}

struct QuestionCase {
  const char* cv;
  const char* named;  // a word of the question; null: no question
};

TEST_F(ProgrammingWindowTest, WritingAnAddressOrAFactoryResetAsksFirstAndNoMeansNothingIsSent) {
  const QuestionCase cases[] = {
      {"1", "new short address"}, {"17", "long address"}, {"18", "long address"},
      {"29", "configuration"},    {"8", "factory settings"}, {"3", nullptr},
  };
  view_.answer = false;
  for (const QuestionCase& c : cases) {
    SCOPED_TRACE(c.cv);
    view_.asked.clear();
    Type(c.cv, "5");
    window_.Clicked(IDC_PROG_WRITE);
    if (!c.named) {
      EXPECT_EQ(view_.asked, Lines{});
      EXPECT_EQ(Written(), Lines{"58 A2"});
      Answer({0x08});
      Answer({0x00});
      Answer({0x80});  // busy: the task ends at once
      Written();
      continue;
    }
    ASSERT_EQ(view_.asked.size(), 1u);
    EXPECT_NE(view_.asked[0].find(c.named), std::string::npos) << view_.asked[0];
    EXPECT_EQ(Written(), Lines{});
    EXPECT_EQ(Status(), "Nothing was written.");
  }
  // Yes: it goes.
  view_.answer = true;
  Type("8", "8");
  window_.Clicked(IDC_PROG_WRITE);
  EXPECT_EQ(Written(), Lines{"58 F1 08 00 08"});
}

TEST_F(ProgrammingWindowTest, OnTheMainTheWriteGoesToThePanelsLocomotive) {
  view_.Choose(IDC_PROG_MAIN);
  Type("3", "10");
  window_.Clicked(IDC_PROG_WRITE);
  EXPECT_EQ(Written(), Lines{"58 DE 03 00 03 00 0A"});
  Answer({0x00});
  EXPECT_EQ(Status(), "Sent: write CV 3 = 10 of locomotive 3 on the main (a decoder on the main does not confirm).");
}

TEST_F(ProgrammingWindowTest, ClosingSwitchesTheTrackOffAndOffersTrackPowerAgain) {
  Type("29", "");
  window_.Clicked(IDC_PROG_READ);
  TrackTaskTaken("58 F0 1D 00");
  ResultComes({0x02, 0x00, 0x06});
  window_.Clicked(IDC_PROG_CLOSE);
  EXPECT_TRUE(view_.hidden);
  EXPECT_EQ(Written(), Lines{"58 E2"});
  Answer({0x00});
  EXPECT_EQ(Written(), Lines{"58 A2"});
  Answer({0x00});
  ASSERT_EQ(view_.asked.size(), 1u);
  EXPECT_EQ(view_.asked[0], "later: Track power was on before programming and is off now. Switch it on again?");
  ASSERT_TRUE(view_.later);
  view_.later(true);
  EXPECT_EQ(Written(), Lines{"58 A7"});
  EXPECT_EQ(Status(), "The programming track is off; track power is switched on again.");
}

TEST_F(ProgrammingWindowTest, AskedBeforehandTrackPowerComesBackWithoutAQuestion) {
  view_.checked[IDC_PROG_RESTORE] = true;
  Type("29", "");
  window_.Clicked(IDC_PROG_READ);
  TrackTaskTaken("58 F0 1D 00");
  // Closed while the read runs: it is ended first.
  window_.Closing();
  EXPECT_EQ(Written(), Lines{"58 FE"});
  Answer({0x00});
  EXPECT_EQ(Written(), Lines{"58 E2"});
  Answer({0x00});
  Answer({0x00});
  EXPECT_EQ(Written(), (Lines{"58 A2", "58 A7"}));
  EXPECT_EQ(view_.asked, Lines{});
  EXPECT_EQ(Status(), "The programming track is off; track power is switched on again.");
}

TEST(ProgrammingMenuTest, TheItemSaysWhyItCannotBeUsed) {
  fake::FakeSerialPlatform platform;
  SerialLink link(platform);
  StationLine line(link, [] { return milliseconds(0); });
  EXPECT_EQ(ProgrammingMenu(line).text, "Program decoder\u2026 (P50X only)");
  EXPECT_FALSE(ProgrammingMenu(line).enabled);
  line.Choose({LineMode::P50X, 2400});
  EXPECT_EQ(ProgrammingMenu(line).text, "Program decoder\u2026 (after Start / Initialize in P50X)");
  EXPECT_FALSE(ProgrammingMenu(line).enabled);
}

}  // namespace
}  // namespace ferrox
