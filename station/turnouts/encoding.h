#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace ferrox {

// One turnout to set: thrown (curved, red) or closed (straight, green).
struct TurnoutCommand {
  int address = 0;
  bool thrown = false;

  friend bool operator==(const TurnoutCommand&, const TurnoutCommand&) = default;
};

// One turnout command as bytes on the line.
struct TurnoutBytes {
  std::array<uint8_t, 3> bytes{};
  std::size_t size = 0;

  std::span<const uint8_t> Bytes() const { return {bytes.data(), size}; }
};

// What the box answered to a turnout command (P50X; P50 answers nothing).
enum class TurnoutAnswer : uint8_t {
  Done,      // taken
  SlowDown,  // taken, and the box's turnout queue is three quarters full
  Full,      // not taken: the box's turnout queue is full, send it again
  PowerOff,  // not taken: track power is off
  Other,     // any other answer: not taken
};

// How one command set writes turnout commands.
class TurnoutEncoder {
 public:
  virtual ~TurnoutEncoder() = default;
  // Turnout addresses are 1 to this.
  virtual int MaxAddress() const = 0;
  // Whether the box answers each command with one byte (see Decode).
  virtual bool Answers() const = 0;
  // The command that sets the turnout and switches its coil on.
  virtual TurnoutBytes CoilOn(const TurnoutCommand& command) const = 0;
  // The command that switches that coil off again.
  virtual TurnoutBytes CoilOff(const TurnoutCommand& command) const = 0;
  // The meaning of the box's answer byte.
  virtual TurnoutAnswer Decode(uint8_t answer) const = 0;
};

// P50: 33 (closed) or 34 (thrown) and the address, then 32 for "coil off".
// No answers.
class P50TurnoutEncoder final : public TurnoutEncoder {
 public:
  static constexpr uint8_t kClosed = 33;
  static constexpr uint8_t kThrown = 34;
  static constexpr uint8_t kCoilOff = 32;

  int MaxAddress() const override { return 255; }
  bool Answers() const override { return false; }
  TurnoutBytes CoilOn(const TurnoutCommand& command) const override;
  TurnoutBytes CoilOff(const TurnoutCommand& command) const override;
  TurnoutAnswer Decode(uint8_t) const override { return TurnoutAnswer::Done; }
};

// P50X: 0x90, the address's low byte, then bit 7 for closed (green), bit 6
// for the coil on and bits 2-0 for the address's top bits. One answer byte
// per command: 0x00 done, 0x40 slow down, 0x09 full, 0x06 power off.
class P50XTurnoutEncoder final : public TurnoutEncoder {
 public:
  static constexpr uint8_t kCommand = 0x90;

  int MaxAddress() const override { return 2047; }
  bool Answers() const override { return true; }
  TurnoutBytes CoilOn(const TurnoutCommand& command) const override;
  TurnoutBytes CoilOff(const TurnoutCommand& command) const override;
  TurnoutAnswer Decode(uint8_t answer) const override;
};

}  // namespace ferrox
