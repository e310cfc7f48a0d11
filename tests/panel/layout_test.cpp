#include "panel/layout.h"

#include <gtest/gtest.h>

namespace ferrox {
namespace {

// Font heights on screens of 96, 120 and 144 dots per inch, in the order the
// fonts are made: the fraction is dropped, not rounded (8 points at 96 dpi is
// -10, not -11).
TEST(FontHeightTest, DropsTheFractionAtCommonResolutions) {
  struct Case {
    int dotsPerInch;
    int heights[kFontCount];
  };
  const Case cases[] = {
      {96, {-21, -10, -9, -18, -10, -12}},
      {120, {-26, -13, -11, -23, -13, -15}},
      {144, {-32, -16, -14, -28, -16, -18}},
  };
  for (const Case& c : cases) {
    for (int i = 0; i < kFontCount; ++i) {
      EXPECT_EQ(FontHeight(c.dotsPerInch, kPanelFonts[i].points), c.heights[i])
          << kPanelFonts[i].face << " " << kPanelFonts[i].points << "pt at " << c.dotsPerInch << " dpi";
    }
  }
}

// Each edge is rounded on its own: the panel is 393 by 262 pixels, and a
// control's size follows from its rounded edges, not from its rounded size.
TEST(DialogToPixelsTest, RoundsEachEdgeToTheNearestPixel) {
  struct Case {
    int x, y, w, h;
    PixelRect pixels;
  };
  const Case cases[] = {
      {0, 0, 262, 161, {0, 0, 393, 262}},     // the panel: 161 * 13 / 8 = 261.6
      {21, 108, 135, 18, {32, 176, 202, 29}},  // the slider: 31.5 rounds up, 234 - 32
      {3, 24, 24, 15, {5, 39, 36, 24}},        // the speed box
      {210, 123, 13, 9, {315, 200, 20, 15}},   // the address display: 199.9 and 214.5 round apart
  };
  for (const Case& c : cases)
    EXPECT_EQ(DialogToPixels(c.x, c.y, c.w, c.h), c.pixels) << c.x << "," << c.y << " " << c.w << "x" << c.h;
}

// Only the address display's name carries what it shows, without the
// display's leading blank; every other name stays what the control does,
// whatever its text.
TEST(AccessibleNameTest, OnlyTheAddressDisplayCarriesWhatItShows) {
  struct Case {
    int id;
    const char* shown;
    const char* name;
  };
  const Case cases[] = {
      {IDC_ADDRESS, " 12", "Decoder address 12"},
      {IDC_ADDRESS, "1", "Decoder address 1"},
      {IDC_ADDRESS, "", "Decoder address"},
      {IDC_SPEED_VALUE, "7", "Speed step"},
      {IDC_SPEED_SLIDER, "", "Speed"},
      {IDC_START, "", "Start / Initialize"},
      {IDC_F1, "F1", "F1"},
  };
  for (const Case& c : cases) EXPECT_EQ(AccessibleName(c.id, c.shown), c.name) << c.id << " showing \"" << c.shown << "\"";
}

TEST(PortOptionNameTest, NamesTheDeviceWhereThereIsOne) {
  EXPECT_EQ(PortOptionName("COM2", "/dev/ttyS1"), "COM2: /dev/ttyS1");
  EXPECT_EQ(PortOptionName("COM3", ""), "COM3");
}

}  // namespace
}  // namespace ferrox
