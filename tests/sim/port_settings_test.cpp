// Reading the line settings from a termios record as the other side set it.

#include <gtest/gtest.h>

#include <string>

#include "sim/port_settings.h"

namespace ferrox::sim {
namespace {

struct TermiosCase {
  speed_t speed;
  tcflag_t cflag;
  std::string text;
  bool commandStationLine;
};

class FromTermios : public testing::TestWithParam<TermiosCase> {};

TEST_P(FromTermios, ReadsSpeedDataBitsParityAndStopBits) {
  const TermiosCase& c = GetParam();
  termios tio{};
  cfmakeraw(&tio);
  tio.c_cflag = c.cflag | CREAD | CLOCAL;
  ASSERT_EQ(cfsetospeed(&tio, c.speed), 0);
  ASSERT_EQ(cfsetispeed(&tio, c.speed), 0);
  const PortSettings line = PortSettingsOf(tio);
  EXPECT_EQ(line.Text(), c.text);
  EXPECT_EQ(line.IsCommandStationLine(), c.commandStationLine);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, FromTermios,
    testing::Values(TermiosCase{B2400, CS8 | CSTOPB, "2400 8N2", true},
                    TermiosCase{B2400, CS8, "2400 8N1", false},
                    TermiosCase{B9600, CS8 | CSTOPB, "9600 8N2", false},
                    TermiosCase{B2400, CS7 | CSTOPB, "2400 7N2", false},
                    TermiosCase{B2400, CS8 | CSTOPB | PARENB, "2400 8E2", false},
                    TermiosCase{B2400, CS8 | CSTOPB | PARENB | PARODD, "2400 8O2", false},
                    TermiosCase{B1200, CS5 | PARENB | PARODD | CMSPAR, "1200 5M1", false},
                    TermiosCase{B1200, CS6 | PARENB | CMSPAR, "1200 6S1", false},
                    TermiosCase{B38400, CS8, "38400 8N1", false},
                    TermiosCase{B115200, CS8, "115200 8N1", false},
                    TermiosCase{B0, CS8 | CSTOPB, "? 8N2", false}));

}  // namespace
}  // namespace ferrox::sim
