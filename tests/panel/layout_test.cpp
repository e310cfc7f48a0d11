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

}  // namespace
}  // namespace ferrox
