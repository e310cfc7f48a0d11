// The speed slider pages as the Windows trackbar does. A click anywhere in
// the band that the thumb moves in (as high as the thumb, along the whole
// channel), left or right of the thumb, moves the thumb one page toward the
// click and sends one Speed command; a click on the tick marks below that
// band does nothing. Page Up and Page Down page with the keys. The clicks
// are real clicks at chosen pixels of the slider, at several heights of the
// band: a test that clicks only on the groove line would pass a slider that
// ignores the rest of the band.

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "panel/layout.h"
#include "panel/panel_events.h"
#include "tests/e2e/harness/panel_test.h"

namespace ferrox::e2e {
namespace {

constexpr int kGo = 96, kStop = 97;
constexpr int kAddress = 1;

// The slider as the driver reports it, in the slider's own pixels: edges
// left, top, right, bottom (right and bottom exclusive).
struct SliderView {
  int pos = 0;
  Quad thumb, channel;
};

// Where in the slider's height a click lands.
enum class Height { ThumbTop, ThumbMiddle, ThumbBottom, Groove, BelowThumb };

int YOf(const SliderView& s, Height h) {
  switch (h) {
    case Height::ThumbTop: return s.thumb.b;
    case Height::ThumbMiddle: return (s.thumb.b + s.thumb.d) / 2;
    case Height::ThumbBottom: return s.thumb.d - 1;
    case Height::Groove: return (s.channel.b + s.channel.d) / 2;
    case Height::BelowThumb: return s.thumb.d + 1;  // on the tick marks
  }
  return 0;
}

// The slider's helpers for a panel test of either kind.
template <typename Base>
class SliderFixture : public Base {
 protected:
  SliderView Slider() {
    const std::string a = this->driver().Do("slider");
    SliderView s;
    s.pos = IntField(a, "pos");
    s.thumb = ParseQuad(Field(a, "thumb"));
    s.channel = ParseQuad(Field(a, "channel"));
    return s;
  }

  // One click in the channel at height `h`, at its far left or far right
  // end: clear of the thumb unless the thumb is at that end. The driver
  // refuses a point outside the slider.
  void ClickChannel(bool right, Height h) {
    const SliderView s = Slider();
    const int x = right ? s.channel.c - 2 : s.channel.a + 1;
    const int y = YOf(s, h);
    ASSERT_TRUE(x < s.thumb.a || x >= s.thumb.c) << "the point lies on the thumb";
    this->driver().Do("clickat " + std::to_string(IDC_SPEED_SLIDER) + " " + std::to_string(x) +
                      " " + std::to_string(y));
  }

  // One more Speed command with `step`: the whole stream must be as
  // expected, and the slider and the speed box at that step.
  void ExpectSpeed(int step) {
    expected_.push_back(step);
    expected_.push_back(kAddress);
    EXPECT_EQ(this->AwaitBytes(1, expected_.size()), expected_);
    EXPECT_EQ(this->State().slider, step);
    EXPECT_EQ(this->Text(IDC_SPEED_VALUE), std::to_string(step));
  }

  // Stop as a marker: nothing may have come between the last expected
  // command and it.
  void ExpectNothingMore() {
    this->Click(IDC_STOP);
    expected_.push_back(kStop);
    EXPECT_EQ(this->AwaitBytes(1, expected_.size()), expected_);
  }

  Bytes expected_ = {kGo};
};

struct ChannelCase {
  const char* name;
  Height height;
  bool pages;  // whether a click at that height pages
};

const ChannelCase kChannelCases[] = {
    {"ThumbTop", Height::ThumbTop, true},
    {"ThumbMiddle", Height::ThumbMiddle, true},
    {"ThumbBottom", Height::ThumbBottom, true},
    {"Groove", Height::Groove, true},
    {"TickMarks", Height::BelowThumb, false},
};

class SliderChannelClicks : public SliderFixture<PanelCaseTest<ChannelCase>> {};

// From the middle of the range (three pages with the keys), right, right,
// left at one height: 6 -> 8 -> 10 -> 8, one Speed command per click, or
// none at all below the band.
TEST_P(SliderChannelClicks, EachClickPagesOnceTowardTheClick) {
  Open();
  Click(IDC_START);
  ASSERT_EQ(AwaitBytes(1, 1), expected_);
  driver().Do("focusslider");
  const int middle = 3 * kSliderPage;
  for (int step = kSliderPage; step <= middle; step += kSliderPage) {
    Keys("pgdn");
    ExpectSpeed(step);
  }
  const ChannelCase& c = Param();
  ClickChannel(true, c.height);
  if (c.pages) ExpectSpeed(middle + kSliderPage);
  ClickChannel(true, c.height);
  if (c.pages) ExpectSpeed(middle + 2 * kSliderPage);
  ClickChannel(false, c.height);
  if (c.pages) ExpectSpeed(middle + kSliderPage);
  ExpectNothingMore();
  EXPECT_EQ(State().slider, c.pages ? middle + kSliderPage : middle);
}

INSTANTIATE_TEST_SUITE_P(Wine, SliderChannelClicks,
                         ::testing::Combine(::testing::Values(Program::Wine),
                                            ::testing::ValuesIn(kChannelCases)),
                         CaseName<ChannelCase>);
INSTANTIATE_TEST_SUITE_P(Native, SliderChannelClicks,
                         ::testing::Combine(::testing::Values(Program::Native),
                                            ::testing::ValuesIn(kChannelCases)),
                         CaseName<ChannelCase>);

class SliderPaging : public SliderFixture<PanelTest> {};

// Page Down to the top end and past it, Page Up, then a click on each side
// of the thumb. At an end the thumb stays; whether that key is reported
// (one more Speed command with the same step) is the program's trait.
TEST_P(SliderPaging, PageKeysAndChannelClicksSendOneSpeedCommandPerPage) {
  Open();
  Click(IDC_START);
  ASSERT_EQ(AwaitBytes(1, 1), expected_);
  const bool endsReported = traits().sliderReportsKeysAtTheEnds;
  driver().Do("focusslider");

  Keys("pgup");  // at the bottom end already
  if (endsReported) ExpectSpeed(kSliderMin);
  for (int step = kSliderMin + kSliderPage; step <= kSliderMax; step += kSliderPage) {
    Keys("pgdn");
    ExpectSpeed(step);
  }
  Keys("pgdn");  // at the top end
  if (endsReported) ExpectSpeed(kSliderMax);
  Keys("pgup");
  ExpectSpeed(kSliderMax - kSliderPage);

  ClickChannel(false, Height::ThumbMiddle);
  ExpectSpeed(kSliderMax - 2 * kSliderPage);
  ClickChannel(true, Height::ThumbMiddle);
  ExpectSpeed(kSliderMax - kSliderPage);
  ExpectNothingMore();
}

// A press held in the channel pages on, one page every half second, until
// the thumb reaches the pointer: from 6 with the pointer over 10, pages to
// 8 and 10 with one Speed command each, then nothing more while the button
// stays down well beyond two more periods. Where the program's trait says
// that a held press cannot repeat here, it pages exactly once.
TEST_P(SliderPaging, HeldPressPagesUntilTheThumbReachesThePointer) {
  Open();
  Click(IDC_START);
  ASSERT_EQ(AwaitBytes(1, 1), expected_);
  driver().Do("focusslider");
  const int start = 3 * kSliderPage, pointer = start + 2 * kSliderPage;
  const int target = traits().sliderRepeatsHeldPages ? pointer : start + kSliderPage;
  for (int step = kSliderPage; step <= start; step += kSliderPage) {
    Keys("pgdn");
    ExpectSpeed(step);
  }
  // The middle of the place of `pointer`: both sliders map the thumb's
  // middle over the channel less one thumb.
  const SliderView s = Slider();
  const int thumb = s.thumb.c - s.thumb.a, range = kSliderMax - kSliderMin;
  const int x = s.channel.a + thumb / 2 +
                ((pointer - kSliderMin) * (s.channel.c - s.channel.a - thumb) + range / 2) / range;
  driver().Do("pressat " + std::to_string(IDC_SPEED_SLIDER) + " " + std::to_string(x) + " " +
              std::to_string(YOf(s, Height::ThumbMiddle)));
  int at = -1;
  for (int tries = 0; tries < 200 && at != target; ++tries) {
    at = IntField(driver().Do("slider"), "pos");
    if (at != target) std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  driver().Do("sleep 1500");
  driver().Do("release");
  EXPECT_EQ(at, target) << "the held press did not page up to the pointer";
  for (int step = start + kSliderPage; step <= target; step += kSliderPage)
    expected_.insert(expected_.end(), {step, kAddress});
  ExpectNothingMore();
  EXPECT_EQ(State().slider, target);
}

FERROX_E2E_BOTH_PROGRAMS(SliderPaging);

}  // namespace
}  // namespace ferrox::e2e
