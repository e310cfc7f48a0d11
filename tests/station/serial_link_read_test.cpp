// The link's reading and its baud rate over the scripted fake driver.

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "station/serial/serial_link.h"
#include "tests/station/fake_serial_port.h"

namespace ferrox {
namespace {

using fake::Describe;

TEST(SerialLinkBaud, OpensAtTheRateTheBoxIsSetTo) {
  fake::FakeSerialPlatform platform;
  SerialLink link(platform);
  EXPECT_EQ(link.BaudRate(), 2400u);
  for (uint32_t baud : {4800u, 9600u, 19200u, 38400u, 2400u}) {
    ASSERT_TRUE(link.SetBaudRate(baud));
    ASSERT_TRUE(link.Open("COM1"));
    EXPECT_EQ(Describe(platform.devices["COM1"].line), std::to_string(baud) + " 8N2 nocheck");
  }
  // Rates the box does not offer are refused and change nothing.
  for (uint32_t baud : {0u, 1200u, 57600u, 115200u, 2401u}) EXPECT_FALSE(link.SetBaudRate(baud)) << baud;
  link.SetBaudRate(9600);
  EXPECT_FALSE(link.SetBaudRate(57600));
  EXPECT_EQ(link.BaudRate(), 9600u);
}

TEST(SerialLinkRead, ReadsWhatTheBoxSentWithoutWaiting) {
  fake::FakeSerialPlatform platform;
  SerialLink link(platform);
  std::array<uint8_t, 2> into{};
  EXPECT_EQ(link.Read(into).status, ReadResult::kFailed);  // nothing open
  EXPECT_EQ(link.ReadableHandle(), -1);

  ASSERT_TRUE(link.Open("COM1"));
  EXPECT_EQ(link.Read(into).status, ReadResult::kWouldBlock);
  platform.Answer("COM1", {0x00, 0x4D, 0x20});
  ReadResult result = link.Read(into);
  EXPECT_EQ(result.status, ReadResult::kTaken);
  EXPECT_EQ(result.taken, 2u);
  EXPECT_EQ(into, (std::array<uint8_t, 2>{0x00, 0x4D}));
  result = link.Read(into);
  EXPECT_EQ(result.taken, 1u);
  EXPECT_EQ(into[0], 0x20);
  EXPECT_EQ(link.Read(into).status, ReadResult::kWouldBlock);
  platform.readFails = true;
  EXPECT_EQ(link.Read(into).status, ReadResult::kFailed);
}

}  // namespace
}  // namespace ferrox
