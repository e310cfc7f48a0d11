#include "station/serial/serial_link.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>
#include <vector>

#include "station/p50/loco_command.h"
#include "tests/station/fake_serial_port.h"

namespace ferrox {
namespace {

using Journal = std::vector<std::string>;
using fake::Describe;

const LocoCommandKind kPanelCommands[] = {LocoCommandKind::Speed, LocoCommandKind::Direction,
                                          LocoCommandKind::Functions, LocoCommandKind::Stop};

long Count(const Journal& journal, const std::string& entry) {
  return std::count(journal.begin(), journal.end(), entry);
}

class SerialLinkTest : public ::testing::Test {
 protected:
  fake::FakeSerialPlatform platform_;
  SerialLink link_{platform_};
  LocoState state_;
};

// The port starts at 9600 baud, 7 data bits, even parity checked, one stop
// bit: every setting has something to change, and the data-bits write puts
// one stop bit back before the stop bits are set.
TEST_F(SerialLinkTest, InitializeSetsTheLineStepByStepThenSwitchesPowerOn) {
  EXPECT_TRUE(link_.Initialize("COM2"));

  EXPECT_EQ(platform_.journal, (Journal{
                                   "open COM2",
                                   "read-line 9600 7E1 check",
                                   "write-line 2400 7E1 check",
                                   "read-line 2400 7E1 check",
                                   "write-line 2400 8N1 nocheck",
                                   "read-line 2400 8N1 nocheck",
                                   "write-line 2400 8N1 nocheck",
                                   "read-line 2400 8N1 nocheck",
                                   "write-line 2400 8N2 nocheck",
                                   "read-queues in 1024 out 512",
                                   "set-queues in 1024 out 4096",
                                   "read-queues in 1024 out 4096",
                                   "set-queues in 4096 out 4096",
                                   "write 96",
                               }));
  EXPECT_TRUE(link_.IsOpen());
  EXPECT_EQ(Describe(platform_.devices["COM2"].line), "2400 8N2 nocheck");
}

// Open sets the line as Initialize does and leaves track power alone: no Go
// byte, and the first command is the first byte on the line.
TEST_F(SerialLinkTest, OpenSetsTheLineWithoutSwitchingPowerOn) {
  EXPECT_TRUE(link_.Open("COM2"));
  EXPECT_TRUE(link_.IsOpen());
  EXPECT_EQ(Describe(platform_.devices["COM2"].line), "2400 8N2 nocheck");
  EXPECT_EQ(Count(platform_.journal, "write 96"), 0);

  SendLocoCommand(LocoCommandKind::Stop, state_, link_);
  EXPECT_EQ(platform_.journal.back(), "write 97");
}

// One refused call on the opened port: the setting it belongs to is lost (a
// refused read is not followed by its write), every later setting is still
// applied, the Go byte still goes out, and the message comes once, after it.
TEST_F(SerialLinkTest, InitializeCarriesOnPastARefusedSetting) {
  struct Case {
    const char* refused;
    const char* line;
    const char* queues;
  };
  const Case cases[] = {
      {"read-line 1", "9600 8N2 nocheck", "in 4096 out 4096"},
      {"write-line 1", "9600 8N2 nocheck", "in 4096 out 4096"},
      {"read-line 2", "2400 7E2 nocheck", "in 4096 out 4096"},
      {"write-line 2", "2400 7E2 nocheck", "in 4096 out 4096"},
      {"read-line 3", "2400 8N2 nocheck", "in 4096 out 4096"},
      {"write-line 3", "2400 8N2 nocheck", "in 4096 out 4096"},
      {"read-line 4", "2400 8N1 nocheck", "in 4096 out 4096"},
      {"write-line 4", "2400 8N1 nocheck", "in 4096 out 4096"},
      {"read-queues 1", "2400 8N2 nocheck", "in 4096 out 512"},
      {"set-queues 1", "2400 8N2 nocheck", "in 4096 out 512"},
      {"read-queues 2", "2400 8N2 nocheck", "in 1024 out 4096"},
      {"set-queues 2", "2400 8N2 nocheck", "in 1024 out 4096"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.refused);
    fake::FakeSerialPlatform platform;
    platform.refused = {c.refused};
    SerialLink link(platform);

    EXPECT_FALSE(link.Initialize("COM1"));

    const Journal& journal = platform.journal;
    ASSERT_GE(journal.size(), 3u);
    EXPECT_EQ(journal.end()[-2], "write 96");
    EXPECT_EQ(journal.back(), "message");
    EXPECT_EQ(Count(journal, "message"), 1);
    for (std::size_t i = 0; i + 1 < journal.size(); ++i) {
      if (journal[i] == "read-line -> refused") {
        EXPECT_NE(journal[i + 1].rfind("write-line", 0), 0u) << "written after a refused read";
      }
      if (journal[i] == "read-queues -> refused") {
        EXPECT_NE(journal[i + 1].rfind("set-queues", 0), 0u) << "set after a refused read";
      }
    }
    EXPECT_TRUE(link.IsOpen());
    EXPECT_EQ(Describe(platform.devices["COM1"].line), c.line);
    EXPECT_EQ(Describe(platform.devices["COM1"].queues), c.queues);
  }
}

// A Go byte that is refused or that the line cannot take now fails the
// initialise, but the port stays open and takes the commands that follow.
TEST_F(SerialLinkTest, InitializeReportsAGoByteThatDidNotGoOut) {
  struct Case {
    const char* name;
    bool refused;
    Journal written;
  };
  const Case cases[] = {
      {"write refused", true, {"write 96 -> refused", "message"}},
      {"line held", false, {"write 96 -> would block", "stalled COM1", "message"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeSerialPlatform platform;
    if (c.refused) platform.refused = {"write 1"};
    else platform.wouldBlock = {"write 1"};
    SerialLink link(platform);

    EXPECT_FALSE(link.Initialize("COM1"));
    ASSERT_GE(platform.journal.size(), c.written.size());
    EXPECT_EQ(platform.Since(platform.journal.size() - c.written.size()), c.written);
    EXPECT_EQ(Count(platform.journal, "message"), 1);
    ASSERT_TRUE(link.IsOpen());

    const std::size_t mark = platform.journal.size();
    const uint8_t stop[] = {kP50Stop};
    EXPECT_TRUE(link.Send(stop));
    EXPECT_EQ(platform.Since(mark), Journal{"write 97"});
  }
}

TEST_F(SerialLinkTest, InitializeOnAPortThatWillNotOpenTouchesNothing) {
  platform_.refused = {"open 1"};

  EXPECT_FALSE(link_.Initialize("COM3"));
  EXPECT_FALSE(link_.IsOpen());
  for (LocoCommandKind kind : kPanelCommands) SendLocoCommand(kind, state_, link_);

  EXPECT_EQ(platform_.journal, (Journal{"open COM3 -> refused", "message"}));
}

TEST_F(SerialLinkTest, CommandsBeforeTheFirstInitializeGoNowhere) {
  for (LocoCommandKind kind : kPanelCommands) {
    EXPECT_FALSE(link_.Send(MakeLocoCommand(kind, state_).Bytes()));
    SendLocoCommand(kind, state_, link_);
  }
  EXPECT_TRUE(platform_.journal.empty());
}

// The second initialise releases the port before opening it again (a port
// held by the link itself could not be reopened), applies all six settings
// again to the line as the first one left it, and switches power on again
// without a message.
TEST_F(SerialLinkTest, InitializeAgainClosesThePortFirst) {
  ASSERT_TRUE(link_.Initialize("COM1"));
  const std::size_t mark = platform_.journal.size();

  EXPECT_TRUE(link_.Initialize("COM1"));

  EXPECT_EQ(platform_.Since(mark), (Journal{
                                       "close COM1",
                                       "open COM1",
                                       "read-line 2400 8N2 nocheck",
                                       "write-line 2400 8N2 nocheck",
                                       "read-line 2400 8N2 nocheck",
                                       "write-line 2400 8N1 nocheck",
                                       "read-line 2400 8N1 nocheck",
                                       "write-line 2400 8N1 nocheck",
                                       "read-line 2400 8N1 nocheck",
                                       "write-line 2400 8N2 nocheck",
                                       "read-queues in 4096 out 4096",
                                       "set-queues in 4096 out 4096",
                                       "read-queues in 4096 out 4096",
                                       "set-queues in 4096 out 4096",
                                       "write 96",
                                   }));
  EXPECT_TRUE(link_.IsOpen());
}

TEST_F(SerialLinkTest, FailedReopenLeavesNoPortOpen) {
  ASSERT_TRUE(link_.Initialize("COM1"));
  platform_.refused = {"open 2"};
  const std::size_t mark = platform_.journal.size();

  EXPECT_FALSE(link_.Initialize("COM2"));
  EXPECT_FALSE(link_.IsOpen());
  SendLocoCommand(LocoCommandKind::Speed, state_, link_);

  EXPECT_EQ(platform_.Since(mark), (Journal{"close COM1", "open COM2 -> refused", "message"}));
}

// A lost command is not the user's concern: Send tells its caller and shows
// nothing, and the port stays open for the next one.
TEST_F(SerialLinkTest, SendReportsALostCommandWithoutAMessage) {
  struct Case {
    const char* name;
    bool refused;
    Journal written;
  };
  const Case cases[] = {
      {"write refused", true, {"write 21 3 -> refused"}},
      {"line held", false, {"write 21 3 -> would block", "stalled COM1"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeSerialPlatform platform;
    if (c.refused) platform.refused = {"write 2"};
    else platform.wouldBlock = {"write 2"};
    SerialLink link(platform);
    ASSERT_TRUE(link.Initialize("COM1"));
    const std::size_t mark = platform.journal.size();

    const uint8_t speed[] = {21, 3};
    EXPECT_FALSE(link.Send(speed));
    EXPECT_TRUE(link.Send(speed));

    Journal expected = c.written;
    expected.push_back("write 21 3");
    EXPECT_EQ(platform.Since(mark), expected);
    EXPECT_EQ(Count(platform.journal, "message"), 0);
  }
}

// While the line is held every command is dropped whole: none of its bytes
// is left for later. The first one that the line takes after it moves goes
// out as it is, with nothing of the dropped ones before it.
TEST_F(SerialLinkTest, AHeldLineDropsCommandsWholeAndTheyFlowAgainWhenItMoves) {
  ASSERT_TRUE(link_.Initialize("COM1"));
  const std::size_t mark = platform_.journal.size();

  platform_.held = true;
  const uint8_t speed[] = {21, 3};
  const uint8_t stop[] = {kP50Stop};
  EXPECT_FALSE(link_.Send(speed));
  EXPECT_FALSE(link_.Send(stop));
  EXPECT_FALSE(link_.Send(speed));
  platform_.held = false;
  const uint8_t functions[] = {1, 3};
  EXPECT_TRUE(link_.Send(functions));

  EXPECT_EQ(platform_.Since(mark), (Journal{
                                       "write 21 3 -> would block",
                                       "stalled COM1",
                                       "write 97 -> would block",
                                       "write 21 3 -> would block",
                                       "write 1 3",
                                   }));
}

// A driver that takes only the first byte of a command: the station waits
// for its address, so the rest goes out before any other byte. A command
// that comes while the rest is still stuck is dropped, and the stall is
// reported as for any other.
TEST_F(SerialLinkTest, TheRestOfACommandTakenInPartGoesOutFirst) {
  struct Case {
    const char* name;
    std::set<std::string> wouldBlock;
    Journal written;
  };
  const Case cases[] = {
      {"line moves", {}, {"write 21 3 -> took 1", "write 3", "write 97", "write 96"}},
      {"rest stuck once",
       {"write 3"},
       {"write 21 3 -> took 1", "write 3 -> would block", "stalled COM2", "write 3", "write 96"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    fake::FakeSerialPlatform platform;
    platform.reports = {{"write 2", 1}};
    platform.wouldBlock = c.wouldBlock;
    SerialLink link(platform);
    ASSERT_TRUE(link.Initialize("COM2"));
    const std::size_t mark = platform.journal.size();

    const uint8_t speed[] = {21, 3};
    const uint8_t stop[] = {kP50Stop};
    const uint8_t go[] = {kP50Go};
    EXPECT_TRUE(link.Send(speed));
    link.Send(stop);
    EXPECT_TRUE(link.Send(go));

    EXPECT_EQ(platform.Since(mark), c.written);
  }
}

// The stall is told once, however many commands it drops; again only once
// the line has taken something in between, or on a port opened anew.
TEST_F(SerialLinkTest, EachStallIsReportedOnce) {
  ASSERT_TRUE(link_.Initialize("COM3"));
  const uint8_t speed[] = {21, 3};
  auto stalls = [&] { return Count(platform_.journal, "stalled COM3"); };

  platform_.held = true;
  for (int i = 0; i < 5; ++i) link_.Send(speed);
  EXPECT_EQ(stalls(), 1);

  platform_.held = false;
  link_.Send(speed);
  platform_.held = true;
  for (int i = 0; i < 5; ++i) link_.Send(speed);
  EXPECT_EQ(stalls(), 2);

  platform_.held = false;
  ASSERT_TRUE(link_.Initialize("COM3"));
  platform_.held = true;
  link_.Send(speed);
  EXPECT_EQ(stalls(), 3);
}

TEST_F(SerialLinkTest, CloseReleasesThePort) {
  ASSERT_TRUE(link_.Initialize("COM4"));
  link_.Close();
  link_.Close();
  const uint8_t go[] = {kP50Go};
  EXPECT_FALSE(link_.Send(go));
  EXPECT_EQ(platform_.journal.back(), "close COM4");
  EXPECT_EQ(Count(platform_.journal, "close COM4"), 1);
}

}  // namespace
}  // namespace ferrox
