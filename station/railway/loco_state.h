#pragma once

#include <cstdint>
#include <string>

namespace ferrox {

// The panel's commands: each one is one command on the line in P50.
enum class LocoCommandKind { Speed, Direction, Functions, Stop, Go };

// The one locomotive that the panel drives, in the panel's terms (14 speed
// steps, the light and F1-F4), and the serial port the user chose. Lives for
// the whole run. It holds what the user asked for, and what the railway has
// since told of the same address: a phone's command, or in P50X a change
// made on the box itself. The railway keeps one beside each locomotive's
// record, too. A run may start with the port and address of the last one;
// everything else starts afresh.
//
// The bit fields hold their weight, not a flag (FunctionBit is 16 or 0, F1Bit
// 1 or 0, F2Bit 2 or 0, ...), so a command byte is the plain sum of fields.
class LocoState {
 public:
  static constexpr int16_t kMinAddress = 1;
  static constexpr int16_t kMaxAddress = 99;

  // COM1, address 1, speed step 0, every function off.
  LocoState() = default;
  // Starts on `portName` and `address` (clamped to 1..99); the rest as above.
  LocoState(std::string portName, int16_t address);
  // Starts on COM1 at `address` (clamped to 1..99).
  explicit LocoState(int16_t address) : LocoState("COM1", address) {}

  int32_t SpeedStep() const { return speedStep_; }
  int16_t Address() const { return address_; }
  int32_t FunctionBit() const { return functionBit_; }
  // k is 1 to 4; returns the weight of Fk (1, 2, 4, 8) while ticked, else 0.
  int32_t FBit(int k) const;
  // The sum of the four F weights: 0 to 15.
  int32_t FBits() const { return fBits_[0] + fBits_[1] + fBits_[2] + fBits_[3]; }
  const std::string& PortName() const { return portName_; }

  // One address up or down, clamped to 1..99. Nothing is sent.
  void AddressUp();
  void AddressDown();
  // No range check: the slider's range keeps the step within 0..14.
  void SetSpeedStep(uint16_t step) { speedStep_ = step; }
  void SetFunction(bool ticked) { functionBit_ = ticked ? 16 : 0; }
  // k is 1 to 4; any other k changes nothing.
  void SetF(int k, bool ticked);
  // Only chooses the port that the next Start / Initialize opens.
  void SetPortName(std::string name) { portName_ = std::move(name); }

 private:
  int32_t speedStep_ = 0;
  int16_t address_ = kMinAddress;
  int32_t functionBit_ = 0;
  int32_t fBits_[4] = {0, 0, 0, 0};
  std::string portName_ = "COM1";
};

}  // namespace ferrox
