#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

#include "station/railway/loco_state.h"

namespace ferrox {

class SerialLink;

// Bytes of the command station's P50 command set that stand on their own.
inline constexpr uint8_t kP50Go = 0x60;         // track power on
inline constexpr uint8_t kP50Stop = 0x61;       // track power off
inline constexpr uint8_t kP50Reverse = 0x0F;    // change direction (speed 15)
inline constexpr uint8_t kP50Functions = 0x40;  // F1..F4, plus their weights

// One command for the command station: one byte, or a command byte followed
// by the decoder address. Always written whole.
struct LocoCommand {
  std::array<uint8_t, 2> bytes{};
  std::size_t size = 0;

  std::span<const uint8_t> Bytes() const { return {bytes.data(), size}; }
};

// Builds the command of the given kind from the state as it is now. Each
// byte is the low eight bits of its value; no range is checked.
//
// Speed and Direction carry the Function box in bit 4 of their first byte:
// the command station reads that bit as the light on every locomotive byte,
// so a reverse without it would switch the light off behind the panel's back.
LocoCommand MakeLocoCommand(LocoCommandKind kind, const LocoState& state);

// Builds the command from the state at the moment of the call and hands it to
// the link in one piece. A command that cannot be written is dropped silently.
void SendLocoCommand(LocoCommandKind kind, const LocoState& state, SerialLink& link);

}  // namespace ferrox
