// The P50X codec: speed scales, answer lengths and the decoding of the box's
// reports. The bytes of every command are checked through the engine.

#include "station/p50x/p50x_codec.h"

#include <gtest/gtest.h>

#include <vector>

namespace ferrox::p50x {
namespace {

TEST(P50xSpeed, FineSpeedRunsOnWire2To127AndWire1IsTheEmergencyStop) {
  const struct {
    int fine;
    int wire;
  } cases[] = {{0, 0}, {1, 2}, {50, 51}, {126, 127}, {-3, 0}, {200, 127}};
  for (const auto& c : cases) EXPECT_EQ(WireOfFine(c.fine), c.wire) << c.fine;
  const struct {
    int wire;
    int fine;
  } back[] = {{0, 0}, {1, 0}, {2, 1}, {77, 76}, {127, 126}, {255, 126}};
  for (const auto& c : back) EXPECT_EQ(FineOfWire(c.wire), c.fine) << c.wire;
}

TEST(P50xSpeed, ThePanelsStepsFollowTheBoxsTable) {
  const int fine[] = {0, 1, 9, 18, 28, 37, 47, 56, 66, 75, 85, 94, 104, 113, 126};
  for (int step = 0; step <= 14; ++step) {
    EXPECT_EQ(FineOfStep(step), fine[step]) << step;
    EXPECT_EQ(StepOfFine(FineOfStep(step)), step) << step;
  }
  EXPECT_EQ(FineOfStep(15), 126);
  // Between two steps the nearer one; a running locomotive is never step 0.
  const struct {
    int fine;
    int step;
  } nearest[] = {{2, 1}, {5, 1}, {6, 2}, {13, 2}, {14, 3}, {120, 14}, {119, 13}};
  for (const auto& c : nearest) EXPECT_EQ(StepOfFine(c.fine), c.step) << c.fine;
}

TEST(P50xCodec, FramedAddsTheLeadInOnlyWhenAsked) {
  const std::vector<uint8_t> nop = PlainCommand(kNop);
  EXPECT_EQ(Framed(nop, true), (std::vector<uint8_t>{0x58, 0xC4}));
  EXPECT_EQ(Framed(nop, false), (std::vector<uint8_t>{0xC4}));
}

// Each row: the command, the bytes received so far, and whether the answer
// is complete with them.
TEST(P50xCodec, AnswerLengths) {
  const struct {
    uint8_t command;
    std::vector<uint8_t> received;
    bool complete;
  } cases[] = {
      {kLok, {}, false},
      {kLok, {0x00}, true},
      {kLok, {0x0D}, true},
      {kNop, {0x00}, true},
      {kPowerOn, {0x06}, true},
      {kLokStatus, {0x00, 0x10, 0x20}, false},
      {kLokStatus, {0x00, 0x10, 0x20, 0x10}, true},
      {kLokStatus, {0x0A}, true},
      {kFuncStatus, {0x00}, false},
      {kFuncStatus, {0x00, 0xFF}, true},
      {kFuncXStatus, {0x00, 0x01}, true},
      {kFunc34Status, {0x00, 0x01}, false},
      {kFunc34Status, {0x00, 0x01, 0x0F}, true},
      {kFunc34Status, {0x01}, true},
      {kStatus, {0x08}, true},
      {kStatus, {0x88}, false},
      {kEvent, {0x00}, true},
      {kEvent, {0x01}, true},
      {kEvent, {0x81}, false},
      {kEvent, {0x81, 0x40}, true},
      {kEvent, {0x81, 0xC0}, false},
      {kEvent, {0x81, 0xC0, 0x00}, true},
      {kEventLoks, {0x80}, true},
      {kEventLoks, {0x33, 0x00, 0x03, 0x80}, false},
      {kEventLoks, {0x33, 0x00, 0x03, 0x80, 0x33}, false},
      {kEventLoks, {0x33, 0x00, 0x03, 0x80, 0x33, 0x80}, true},
      {kTurnout, {0x40}, true},
      {kTurnoutStatus, {0x00}, false},
      {kTurnoutStatus, {0x00, 0x04}, true},
      {kTurnoutStatus, {0x02}, true},
      {kEventTurnouts, {0x00}, true},
      {kEventTurnouts, {0x02, 0x0C, 0x80}, false},
      {kEventTurnouts, {0x02, 0x0C, 0x80, 0x0D, 0x40}, true},
      // A speed byte of 0x00 starts a record; it is no end.
      {kEventLoks, {0x00, 0x00, 0x03, 0x80, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00}, false},
      {kEventLoks, {0x00, 0x00, 0x03, 0x80, 0x00, 0x00, 0x00, 0x04, 0x00, 0x00, 0x80}, true},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(AnswerComplete(c.command, c.received), c.complete)
        << "command " << int(c.command) << " after " << c.received.size() << " bytes";
  }
}

TEST(P50xCodec, TheChangeListsRecordsCarryAddressDirectionLightAndF1ToF8) {
  const std::vector<uint8_t> answer = {0x4D, 0x81, 0x0F, 0xE7, 0x20,  // 9999: forward, light
                                       0x01, 0x00, 0x03, 0x00, 0x00,  // 3: emergency stop, reverse
                                       0x80};
  const std::vector<LokEvent> events = DecodeLokEvents(answer);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].address, 9999);
  EXPECT_EQ(events[0].wireSpeed, 0x4D);
  EXPECT_TRUE(events[0].forward);
  EXPECT_TRUE(events[0].light);
  EXPECT_EQ(events[0].f1to8, 0x81);
  EXPECT_EQ(events[0].realSpeed, 0x20);
  EXPECT_EQ(events[1].address, 3);
  EXPECT_EQ(events[1].wireSpeed, 1);
  EXPECT_FALSE(events[1].forward);
  EXPECT_FALSE(events[1].light);
  // A record cut short is left out.
  EXPECT_EQ(DecodeLokEvents(std::vector<uint8_t>(answer.begin(), answer.begin() + 8)).size(), 1u);
}

TEST(P50xCodec, StatusAndEventFlags) {
  EXPECT_TRUE(DecodeStatus(0x08).powerOn);
  EXPECT_FALSE(DecodeStatus(0x17).powerOn);
  EXPECT_TRUE(DecodeStatus(0x10).halted);
  EXPECT_TRUE(DecodeStatus(0x04).overheated);

  const std::vector<uint8_t> locosAndOff = {0x09};
  EXPECT_TRUE(DecodeEvents(locosAndOff).locos);
  EXPECT_TRUE(DecodeEvents(locosAndOff).powerWentOff);
  EXPECT_FALSE(DecodeEvents(locosAndOff).statusChanged);
  const std::vector<uint8_t> status = {0x80, 0x40};
  EXPECT_TRUE(DecodeEvents(status).statusChanged);
  EXPECT_FALSE(DecodeEvents(status).locos);
  // Bit 6 of a second byte that the first did not announce means nothing.
  const std::vector<uint8_t> unannounced = {0x00, 0x40};
  EXPECT_FALSE(DecodeEvents(unannounced).statusChanged);
  EXPECT_TRUE(DecodeEvents(std::vector<uint8_t>{0x20}).turnouts);
  EXPECT_FALSE(DecodeEvents(locosAndOff).turnouts);
}

// 0x94 asks for turnout 1234 by its low byte and top bits; bit 2 of the
// status is green (closed). 0xCA reports turnouts with the top bits and the
// colour in the second byte; a record cut short is left out.
TEST(P50xCodec, TurnoutStatusAndEvents) {
  EXPECT_EQ(TurnoutStatusCommand(1234), (std::vector<uint8_t>{0x94, 0xD2, 0x04}));
  EXPECT_TRUE(TurnoutStatusThrown(0x01));
  EXPECT_FALSE(TurnoutStatusThrown(0x05));

  const std::vector<uint8_t> answer = {0x03, 0x0D, 0x40, 0xD2, 0xC4, 0xFF};
  const std::vector<TurnoutEvent> events = DecodeTurnoutEvents(answer);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].address, 13);
  EXPECT_TRUE(events[0].thrown);
  EXPECT_EQ(events[1].address, 1234);
  EXPECT_FALSE(events[1].thrown);
}

}  // namespace
}  // namespace ferrox::p50x
