// The access code: compared whole, and guessed only slowly.

#include "web/access_code.h"

#include <gtest/gtest.h>

#include <string>

namespace ferrox::web {
namespace {

using std::chrono::milliseconds;
using std::chrono::seconds;
using Verdict = AccessGate::Verdict;

TEST(AccessCode, OnlyTheWholeCodeIsTheCode) {
  const struct {
    const char* given;
    const char* code;
    bool same;
  } cases[] = {
      {"s3cret", "s3cret", true},   {"", "", true},          {"s3cre", "s3cret", false},
      {"s3crets", "s3cret", false}, {"S3cret", "s3cret", false}, {"", "s3cret", false},
      {"s3cres", "s3cret", false},  {"t3cret", "s3cret", false},
  };
  for (const auto& c : cases) EXPECT_EQ(SameCode(c.given, c.code), c.same) << c.given << " / " << c.code;
  // A zero byte is a byte like any other, not the end.
  EXPECT_FALSE(SameCode(std::string("s3cret\0", 7), "s3cret"));
}

TEST(AccessCode, WithoutACodeEveryoneDrives) {
  AccessGate gate;
  EXPECT_FALSE(gate.Required());
  EXPECT_EQ(gate.Try("anything", {}), Verdict::Granted);
}

TEST(AccessCode, EachWrongCodeInARowDoublesThePauseForEveryone) {
  AccessGate gate;
  gate.SetCode("s3cret");
  ThrottleClock::time_point now{seconds(100)};
  EXPECT_EQ(gate.Try("guess", now), Verdict::Wrong);
  EXPECT_EQ(gate.PauseLeft(now), 1);
  // Not even the right code is compared during the pause.
  EXPECT_EQ(gate.Try("s3cret", now + milliseconds(999)), Verdict::Paused);
  now += seconds(1);
  EXPECT_EQ(gate.Try("guess", now), Verdict::Wrong);
  EXPECT_EQ(gate.Try("guess", now + milliseconds(1999)), Verdict::Paused);
  EXPECT_EQ(gate.PauseLeft(now + milliseconds(500)), 2);
  now += seconds(2);
  EXPECT_EQ(gate.Try("guess", now), Verdict::Wrong);
  EXPECT_EQ(gate.PauseLeft(now), 4);
  for (int i = 0; i < 10; ++i) {
    now += seconds(60);
    EXPECT_EQ(gate.Try("guess", now), Verdict::Wrong);
  }
  EXPECT_EQ(gate.PauseLeft(now), 60);  // the longest
  now += seconds(60);
  EXPECT_EQ(gate.Try("s3cret", now), Verdict::Granted);
  // The right code ended the row: the next wrong one waits a second again.
  EXPECT_EQ(gate.Try("guess", now), Verdict::Wrong);
  EXPECT_EQ(gate.PauseLeft(now), 1);
  // A new code starts afresh.
  gate.SetCode("n3w");
  EXPECT_EQ(gate.Try("n3w", now), Verdict::Granted);
  EXPECT_EQ(gate.Try("s3cret", now), Verdict::Wrong);
}

}  // namespace
}  // namespace ferrox::web
