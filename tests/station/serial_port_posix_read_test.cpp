// Reading through the termios backend on a pseudo-terminal: the test holds
// the master side and plays the command station's answers.

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <string>

#include "station/serial/serial_link.h"
#include "station/serial/serial_port_posix.h"

namespace ferrox {
namespace {

class PosixReadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slavePath_ = ptsname(master_);
    // Keeps the terminal alive while the link opens and closes it.
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    PortMap ports;
    ports.Assign(1, slavePath_);
    platform_ = std::make_unique<PosixSerialPlatform>(ports);
    link_ = std::make_unique<SerialLink>(*platform_);
  }
  void TearDown() override {
    link_.reset();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  // Whether the descriptor polls readable within `ms`.
  static bool Readable(int fd, int ms) {
    pollfd watched{fd, POLLIN, 0};
    return poll(&watched, 1, ms) == 1 && (watched.revents & POLLIN);
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::unique_ptr<PosixSerialPlatform> platform_;
  std::unique_ptr<SerialLink> link_;
};

TEST_F(PosixReadTest, ReadsWhatArrivedAndNeverWaits) {
  ASSERT_TRUE(link_->SetBaudRate(9600));
  ASSERT_TRUE(link_->Open("COM1"));
  const int handle = link_->ReadableHandle();
  ASSERT_GE(handle, 0);

  std::array<uint8_t, 8> into{};
  EXPECT_FALSE(Readable(handle, 0));
  EXPECT_EQ(link_->Read(into).status, ReadResult::kWouldBlock);

  const uint8_t answer[] = {0x00, 0x4D, 0x20, 0x4D};
  ASSERT_EQ(write(master_, answer, sizeof answer), ssize_t(sizeof answer));
  ASSERT_TRUE(Readable(handle, 2000));
  std::size_t got = 0;
  while (got < sizeof answer) {
    const ReadResult result = link_->Read(std::span<uint8_t>(into).subspan(got));
    if (result.status == ReadResult::kWouldBlock && Readable(handle, 2000)) continue;
    ASSERT_EQ(result.status, ReadResult::kTaken);
    got += result.taken;
  }
  EXPECT_EQ(got, sizeof answer);
  EXPECT_EQ(into[1], 0x4D);
  EXPECT_EQ(into[3], 0x4D);
  EXPECT_EQ(link_->Read(into).status, ReadResult::kWouldBlock);

  link_->Close();
  EXPECT_EQ(link_->ReadableHandle(), -1);
}

}  // namespace
}  // namespace ferrox
