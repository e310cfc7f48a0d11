#pragma once

#include <termios.h>

#include <cstdint>
#include <string>

namespace ferrox::sim {

// What a serial line is set to, as the program on the other side of the
// pseudo-terminal set it: baud rate, data bits, parity and stop bits.
struct PortSettings {
  uint32_t baud = 0;  // 0 when the termios speed is not a standard rate
  int dataBits = 8;
  char parity = 'N';  // 'N', 'E', 'O', 'M' (mark) or 'S' (space)
  int stopBits = 1;

  // "2400 8N2"; a speed that is not a standard rate reads "? 8N2".
  std::string Text() const;
  // The line that the command station listens on: 2400 baud, 8N2.
  bool IsCommandStationLine() const;

  friend bool operator==(const PortSettings&, const PortSettings&) = default;
};

// The line settings that a termios record describes (its output speed).
PortSettings PortSettingsOf(const termios& tio);

}  // namespace ferrox::sim
