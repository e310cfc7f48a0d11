#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "station/serial_port.h"

namespace ferrox {

// The one connection to the command station: at most one open port, only
// ever written to.
//
// Initialize reports a port that cannot be used with the serial port message
// (through the platform) and in its result; Send reports only in its result,
// which the command senders ignore: a command that cannot be written is lost.
class SerialLink {
 public:
  // The link line: 2400 baud, 8 data bits, no parity, 2 stop bits, and 4096
  // bytes for each driver queue.
  static constexpr uint32_t kBaudRate = 2400;
  static constexpr uint8_t kByteSize = 8;
  static constexpr uint32_t kQueueSize = 4096;

  // The platform must outlive the link.
  explicit SerialLink(SerialPlatform& platform) : platform_(platform) {}

  // Closes any open port, opens `portName`, sets the line, and switches track
  // power on with the Go byte. Every setting is tried even after one fails.
  // On any failure the serial port message is shown once, at the end, and
  // false is returned after the user closed it. The link stays open whenever
  // the open itself succeeded.
  bool Initialize(const std::string& portName);

  // Writes the bytes in one write, in order. False when no port is open or the
  // port took fewer bytes than given; nothing is shown either way.
  bool Send(std::span<const uint8_t> bytes);

  // Releases the open port, if any.
  void Close() { port_.reset(); }

  bool IsOpen() const { return port_ != nullptr; }

 private:
  bool ApplyLineSettings();

  SerialPlatform& platform_;
  std::unique_ptr<SerialPort> port_;
};

}  // namespace ferrox
