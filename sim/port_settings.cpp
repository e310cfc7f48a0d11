#include "sim/port_settings.h"

namespace ferrox::sim {
namespace {

struct SpeedCode {
  speed_t code;
  uint32_t baud;
};

constexpr SpeedCode kSpeeds[] = {
    {B50, 50},         {B75, 75},         {B110, 110},         {B134, 134},
    {B150, 150},       {B200, 200},       {B300, 300},         {B600, 600},
    {B1200, 1200},     {B1800, 1800},     {B2400, 2400},       {B4800, 4800},
    {B9600, 9600},     {B19200, 19200},   {B38400, 38400},     {B57600, 57600},
    {B115200, 115200}, {B230400, 230400}, {B460800, 460800},   {B500000, 500000},
    {B576000, 576000}, {B921600, 921600}, {B1000000, 1000000}, {B1152000, 1152000},
    {B1500000, 1500000}, {B2000000, 2000000}, {B3000000, 3000000}, {B4000000, 4000000},
};

}  // namespace

std::string PortSettings::Text() const {
  std::string text = baud == 0 ? "?" : std::to_string(baud);
  text += ' ';
  text += char('0' + dataBits);
  text += parity;
  text += char('0' + stopBits);
  return text;
}

bool PortSettings::IsCommandStationLine() const {
  return baud == 2400 && dataBits == 8 && parity == 'N' && stopBits == 2;
}

PortSettings PortSettingsOf(const termios& tio) {
  PortSettings line;
  const speed_t speed = cfgetospeed(&tio);
  for (const SpeedCode& s : kSpeeds) {
    if (s.code == speed) line.baud = s.baud;
  }
  switch (tio.c_cflag & CSIZE) {
    case CS5: line.dataBits = 5; break;
    case CS6: line.dataBits = 6; break;
    case CS7: line.dataBits = 7; break;
    default: line.dataBits = 8; break;
  }
  const bool odd = (tio.c_cflag & PARODD) != 0;
  if (!(tio.c_cflag & PARENB)) {
    line.parity = 'N';
  } else if (tio.c_cflag & CMSPAR) {
    // Stick parity: PARODD then means the parity bit is always 1.
    line.parity = odd ? 'M' : 'S';
  } else {
    line.parity = odd ? 'O' : 'E';
  }
  line.stopBits = (tio.c_cflag & CSTOPB) ? 2 : 1;
  return line;
}

}  // namespace ferrox::sim
