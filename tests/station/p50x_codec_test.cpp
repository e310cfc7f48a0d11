// The P50X codec: speed scales, answer lengths and the decoding of the box's
// reports. The bytes of the driving commands are checked through the engine;
// those of programming and feedback contacts here.

#include "station/p50x/p50x_codec.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <string_view>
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
      // Programming tasks answer with one byte at once.
      {kPtRead, {0x80}, true},
      {kPtOff, {0xF1}, true},
      {kPtEnd, {0xF3}, true},
      {kMainWrite, {0x00}, true},
      // 0xCE: nothing yet, or a count and that many bytes.
      {kEventPt, {0xF5}, true},
      {kEventPt, {0x01}, false},
      {kEventPt, {0x01, 0xFC}, true},
      {kEventPt, {0x02, 0x00}, false},
      {kEventPt, {0x02, 0x00, 0x2A}, true},
      {kEventPt, {0x03, 0x00, 0xD2}, false},
      {kEventPt, {0x03, 0x00, 0xD2, 0x04}, true},
      // 0xCB: 3-byte records up to a module byte of 00.
      {kEventSensors, {0x00}, true},
      {kEventSensors, {0x01, 0x80}, false},
      {kEventSensors, {0x01, 0x80, 0x01}, false},
      {kEventSensors, {0x01, 0x80, 0x01, 0x00}, true},
      {kEventSensors, {0x01, 0x80, 0x01, 0x20, 0x00, 0x02}, false},
      {kEventSensors, {0x01, 0x80, 0x01, 0x20, 0x00, 0x02, 0x00}, true},
      // Contact bytes of 00 are no end.
      {kEventSensors, {0x02, 0x00, 0x00}, false},
      {kEventSensors, {0x02, 0x00, 0x00, 0x00}, true},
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

// Feedback contacts are bit 2 of the first flag byte; a programming result
// is bit 0 of the third, which counts only when the second announced it.
TEST(P50xCodec, ContactAndProgrammingFlags) {
  const struct {
    std::vector<uint8_t> answer;
    bool contacts;
    bool ptResult;
  } cases[] = {
      {{0x04}, true, false},
      {{0x01}, false, false},
      {{0x80, 0x80, 0x01}, false, true},
      {{0x84, 0x80, 0x01}, true, true},
      {{0x80, 0x80, 0x02}, false, false},
      {{0x80, 0x00, 0x01}, false, false},
      {{0x00, 0x80, 0x01}, false, false},
      {{0x80, 0x80}, false, false},
  };
  for (const auto& c : cases) {
    const Events events = DecodeEvents(c.answer);
    EXPECT_EQ(events.contacts, c.contacts) << testing::PrintToString(c.answer);
    EXPECT_EQ(events.ptResult, c.ptResult) << testing::PrintToString(c.answer);
  }
}

// Each row: the command as built, and its bytes. CVs and addresses go low
// byte first; what is out of range gives no bytes rather than another CV.
TEST(P50xProgramming, CommandBytes) {
  const struct {
    const char* what;
    std::vector<uint8_t> bytes;
    std::vector<uint8_t> expected;
  } cases[] = {
      {"track on", PlainCommand(kPtOn), {0xE1}},
      {"track off", PlainCommand(kPtOff), {0xE2}},
      {"read CV1", PtReadCommand(1), {0xF0, 0x01, 0x00}},
      {"read CV1024", PtReadCommand(1024), {0xF0, 0x00, 0x04}},
      {"write CV29", PtWriteCommand(29, 0x26), {0xF1, 0x1D, 0x00, 0x26}},
      {"write CV300", PtWriteCommand(300, 255), {0xF1, 0x2C, 0x01, 0xFF}},
      {"paged read CV8", PtPagedReadCommand(8), {0xEE, 0x08, 0x00}},
      {"paged write CV513", PtPagedWriteCommand(513, 0), {0xEF, 0x01, 0x02, 0x00}},
      {"read long address", PlainCommand(kPtReadLongAddress), {0xF5}},
      {"write long address 1234", PtWriteLongAddressCommand(1234), {0xF6, 0xD2, 0x04}},
      {"write long address 10239", PtWriteLongAddressCommand(10239), {0xF6, 0xFF, 0x27}},
      {"end the task", PlainCommand(kPtEnd), {0xFE}},
      {"main: loco 3 CV3", MainWriteCommand(3, 3, 20), {0xDE, 0x03, 0x00, 0x03, 0x00, 0x14}},
      {"main: loco 9999 CV1024", MainWriteCommand(9999, 1024, 0x80), {0xDE, 0x0F, 0x27, 0x00, 0x04, 0x80}},
      {"report all contacts", PlainCommand(kSensorsReportAll), {0x99}},
      {"contact changes", PlainCommand(kEventSensors), {0xCB}},
      {"programming result", PlainCommand(kEventPt), {0xCE}},
      {"read CV0", PtReadCommand(0), {}},
      {"read CV1025", PtReadCommand(1025), {}},
      {"read CV65537", PtReadCommand(65537), {}},
      {"write CV0", PtWriteCommand(0, 1), {}},
      {"write 256", PtWriteCommand(1, 256), {}},
      {"write -1", PtWriteCommand(1, -1), {}},
      {"paged read CV1025", PtPagedReadCommand(1025), {}},
      {"paged write CV0", PtPagedWriteCommand(0, 1), {}},
      {"paged write 256", PtPagedWriteCommand(1, 256), {}},
      {"long address 0", PtWriteLongAddressCommand(0), {}},
      {"long address 10240", PtWriteLongAddressCommand(10240), {}},
      {"main: CV0", MainWriteCommand(3, 0, 1), {}},
      {"main: CV1025", MainWriteCommand(3, 1025, 1), {}},
      {"main: 256", MainWriteCommand(3, 1, 256), {}},
  };
  for (const auto& c : cases) EXPECT_EQ(c.bytes, c.expected) << c.what;

  EXPECT_FALSE(IsCv(0));
  EXPECT_TRUE(IsCv(1));
  EXPECT_TRUE(IsCv(kMaxCv));
  EXPECT_FALSE(IsCv(kMaxCv + 1));
}

TEST(P50xProgramming, Results) {
  const struct {
    std::vector<uint8_t> answer;
    bool pending;
    ProgrammingStatus status;
    std::optional<int> value;
  } cases[] = {
      {{0xF5}, true, ProgrammingStatus::kOther, std::nullopt},
      {{0x01, 0x00}, false, ProgrammingStatus::kDone, std::nullopt},
      {{0x02, 0x00, 0x2A}, false, ProgrammingStatus::kDone, 42},
      {{0x02, 0x00, 0xFF}, false, ProgrammingStatus::kDone, 255},
      {{0x03, 0x00, 0xD2, 0x04}, false, ProgrammingStatus::kDone, 1234},
      {{0x03, 0x00, 0xFF, 0x27}, false, ProgrammingStatus::kDone, 10239},
      {{0x01, 0xFC}, false, ProgrammingStatus::kNoDecoder, std::nullopt},
      {{0x01, 0xF4}, false, ProgrammingStatus::kEnded, std::nullopt},
      {{0x01, 0xFF}, false, ProgrammingStatus::kTimeout, std::nullopt},
      {{0x01, 0xFE}, false, ProgrammingStatus::kNoAck, std::nullopt},
      {{0x01, 0xFD}, false, ProgrammingStatus::kShortCircuit, std::nullopt},
      {{0x01, 0xFB}, false, ProgrammingStatus::kError, std::nullopt},
      {{0x01, 0xF9}, false, ProgrammingStatus::kPagedNoAck, std::nullopt},
      {{0x01, 0x77}, false, ProgrammingStatus::kOther, std::nullopt},
      // A value cut short is no value; bytes past the count are not read.
      {{0x02, 0x00}, false, ProgrammingStatus::kDone, std::nullopt},
      {{0x01, 0x00, 0x2A}, false, ProgrammingStatus::kDone, std::nullopt},
  };
  for (const auto& c : cases) {
    const ProgrammingResult result = DecodeProgrammingResult(c.answer);
    const std::string bytes = testing::PrintToString(c.answer);
    EXPECT_EQ(result.pending, c.pending) << bytes;
    EXPECT_EQ(result.status, c.status) << bytes;
    EXPECT_EQ(result.value, c.value) << bytes;
  }
}

// Every status reads as its own sentence.
TEST(P50xProgramming, StatusTexts) {
  EXPECT_EQ(ProgrammingStatusText(ProgrammingStatus::kNoDecoder), "No decoder on the programming track.");
  EXPECT_EQ(ProgrammingStatusText(ProgrammingStatus::kShortCircuit), "Short circuit on the programming track.");
  const ProgrammingStatus all[] = {ProgrammingStatus::kDone,        ProgrammingStatus::kTimeout,
                                   ProgrammingStatus::kNoAck,       ProgrammingStatus::kShortCircuit,
                                   ProgrammingStatus::kNoDecoder,   ProgrammingStatus::kError,
                                   ProgrammingStatus::kPagedNoAck,  ProgrammingStatus::kEnded,
                                   ProgrammingStatus::kOther};
  std::set<std::string_view> texts;
  for (ProgrammingStatus status : all) {
    const std::string_view text = ProgrammingStatusText(status);
    EXPECT_TRUE(text.ends_with('.')) << text;
    EXPECT_TRUE(texts.insert(text).second) << text;
  }
}

// 0xCB: module, contacts 1-8 (contact 1 in the top bit), 9-16, up to 00.
TEST(P50xContacts, Records) {
  EXPECT_TRUE(DecodeContactEvents(std::vector<uint8_t>{0x00}).empty());

  const std::vector<uint8_t> one = {0x01, 0x80, 0x01, 0x00};
  const std::vector<ContactEvent> first = DecodeContactEvents(one);
  ASSERT_EQ(first.size(), 1u);
  EXPECT_EQ(first[0].module, 1);
  EXPECT_EQ(first[0].contacts, 0x8001);
  const struct {
    int contact;
    bool on;
  } contacts[] = {{1, true}, {2, false}, {8, false}, {9, false}, {15, false}, {16, true}, {0, false}, {17, false}};
  for (const auto& c : contacts) EXPECT_EQ(ContactOn(first[0], c.contact), c.on) << c.contact;

  // Two modules in one answer, the second from another bus of the box.
  const std::vector<uint8_t> two = {0x02, 0x40, 0x00, 0x20, 0x00, 0x02, 0x00};
  const std::vector<ContactEvent> events = DecodeContactEvents(two);
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].module, 2);
  EXPECT_TRUE(ContactOn(events[0], 2));
  EXPECT_FALSE(ContactOn(events[0], 1));
  EXPECT_EQ(events[1].module, 32);
  EXPECT_TRUE(ContactOn(events[1], 15));
  EXPECT_FALSE(ContactOn(events[1], 16));
  EXPECT_FALSE(ContactOn(events[1], 7));

  // A module whose contacts are all off is a record, not the end; a record
  // cut short is left out.
  const std::vector<uint8_t> offThenCut = {0x03, 0x00, 0x00, 0x04, 0x80};
  const std::vector<ContactEvent> cut = DecodeContactEvents(offThenCut);
  ASSERT_EQ(cut.size(), 1u);
  EXPECT_EQ(cut[0].module, 3);
  EXPECT_EQ(cut[0].contacts, 0);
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
