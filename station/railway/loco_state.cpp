#include "station/railway/loco_state.h"

#include <algorithm>

namespace ferrox {

LocoState::LocoState(std::string portName, int16_t address)
    : address_(std::clamp(address, kMinAddress, kMaxAddress)), portName_(std::move(portName)) {}

int32_t LocoState::FBit(int k) const {
  return k >= 1 && k <= 4 ? fBits_[k - 1] : 0;
}

void LocoState::AddressUp() {
  address_ = address_ + 1 > kMaxAddress ? kMaxAddress : int16_t(address_ + 1);
}

void LocoState::AddressDown() {
  address_ = address_ - 1 <= kMinAddress ? kMinAddress : int16_t(address_ - 1);
}

void LocoState::SetF(int k, bool ticked) {
  if (k < 1 || k > 4) return;
  fBits_[k - 1] = ticked ? 1 << (k - 1) : 0;
}

}  // namespace ferrox
