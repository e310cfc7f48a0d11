#include "station/railway/loco_state.h"

#include <gtest/gtest.h>

namespace ferrox {
namespace {

TEST(LocoState, StartsAtAddressOneOnCom1WithEverythingOff) {
  const LocoState state;
  EXPECT_EQ(state.SpeedStep(), 0);
  EXPECT_EQ(state.Address(), 1);
  EXPECT_EQ(state.FunctionBit(), 0);
  EXPECT_EQ(state.FBits(), 0);
  EXPECT_EQ(state.PortName(), "COM1");
}

TEST(LocoState, StartsOnAGivenPortAndAddressClampedToOneToNinetyNine) {
  const struct {
    int16_t given, want;
  } cases[] = {{5, 5}, {1, 1}, {99, 99}, {0, 1}, {-3, 1}, {100, 99}, {32767, 99}};
  for (const auto& c : cases) {
    const LocoState state("COM3", c.given);
    EXPECT_EQ(state.Address(), c.want) << "given " << c.given;
    EXPECT_EQ(state.PortName(), "COM3");
    EXPECT_EQ(state.SpeedStep(), 0);
    EXPECT_EQ(state.FunctionBit() + state.FBits(), 0);
  }
}

TEST(LocoState, AddressStepsByOneAndClampsAtOneAndNinetyNine) {
  LocoState state;
  state.AddressDown();
  EXPECT_EQ(state.Address(), 1) << "down at 1";

  for (int press = 1; press <= 98; ++press) {
    state.AddressUp();
    ASSERT_EQ(state.Address(), 1 + press) << "after " << press << " presses of up";
  }
  state.AddressUp();
  EXPECT_EQ(state.Address(), 99) << "up at 99";

  for (int press = 1; press <= 98; ++press) {
    state.AddressDown();
    ASSERT_EQ(state.Address(), 99 - press) << "after " << press << " presses of down";
  }
  state.AddressDown();
  EXPECT_EQ(state.Address(), 1) << "down at 1 again";
}

TEST(LocoState, FunctionBoxStoresSixteen) {
  LocoState state;
  state.SetFunction(true);
  EXPECT_EQ(state.FunctionBit(), 16);
  state.SetFunction(false);
  EXPECT_EQ(state.FunctionBit(), 0);
}

// Each box Fk stores its weight while ticked and touches none of the others,
// whether they are ticked or not.
TEST(LocoState, EachFBoxStoresItsWeightAndLeavesTheOtherThree) {
  const int32_t weights[] = {1, 2, 4, 8};
  for (int k = 1; k <= 4; ++k) {
    SCOPED_TRACE(::testing::Message() << "F" << k);

    LocoState alone;
    alone.SetF(k, true);
    LocoState allButK;
    for (int other = 1; other <= 4; ++other) allButK.SetF(other, true);
    allButK.SetF(k, false);

    for (int j = 1; j <= 4; ++j) {
      EXPECT_EQ(alone.FBit(j), j == k ? weights[j - 1] : 0) << "F" << j << " with only F" << k;
      EXPECT_EQ(allButK.FBit(j), j == k ? 0 : weights[j - 1]) << "F" << j << " with all but F" << k;
    }
    EXPECT_EQ(alone.FBits(), weights[k - 1]);
    EXPECT_EQ(allButK.FBits(), 15 - weights[k - 1]);
  }
}

}  // namespace
}  // namespace ferrox
