#include "station/p50/loco_command.h"

#include "station/serial/serial_link.h"

namespace ferrox {

static_assert(kP50Go == SerialLink::kGoByte, "the link's Initialize switches power on with P50's Go");

namespace {

LocoCommand TwoBytes(int32_t command, int16_t address) {
  return {{uint8_t(command & 0xFF), uint8_t(address & 0xFF)}, 2};
}

LocoCommand OneByte(uint8_t command) { return {{command, 0}, 1}; }

}  // namespace

LocoCommand MakeLocoCommand(LocoCommandKind kind, const LocoState& state) {
  switch (kind) {
    case LocoCommandKind::Speed:
      return TwoBytes(state.SpeedStep() + state.FunctionBit(), state.Address());
    case LocoCommandKind::Direction:
      return TwoBytes(kP50Reverse + state.FunctionBit(), state.Address());
    case LocoCommandKind::Functions:
      return TwoBytes(kP50Functions + state.FBits(), state.Address());
    case LocoCommandKind::Stop:
      return OneByte(kP50Stop);
    case LocoCommandKind::Go:
      return OneByte(kP50Go);
  }
  return {};
}

void SendLocoCommand(LocoCommandKind kind, const LocoState& state, SerialLink& link) {
  link.Send(MakeLocoCommand(kind, state).Bytes());
}

}  // namespace ferrox
