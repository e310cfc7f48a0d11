// The termios backend under the real link, on a pseudo-terminal: the test
// holds the master side and sees every byte that the link writes, and opens
// the slave side itself to read the line settings back.

#include <fcntl.h>
#include <grp.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "station/p50/loco_command.h"
#include "station/serial/serial_link.h"
#include "station/serial/serial_port.h"
#include "station/serial/serial_port_posix.h"

namespace ferrox {
namespace {

// Sets an environment variable for one test and puts back what was there.
class ScopedEnv {
 public:
  ScopedEnv(const char* name, const std::string& value) : name_(name) {
    if (const char* old = std::getenv(name)) old_ = old;
    setenv(name, value.c_str(), 1);
  }
  ~ScopedEnv() {
    if (old_) setenv(name_, old_->c_str(), 1);
    else unsetenv(name_);
  }
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

 private:
  const char* name_;
  std::optional<std::string> old_;
};

long Occurrences(const std::string& text, const std::string& part) {
  long n = 0;
  for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

class PseudoTerminalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    ASSERT_GE(master_, 0);
    ASSERT_EQ(grantpt(master_), 0);
    ASSERT_EQ(unlockpt(master_), 0);
    slavePath_ = ptsname(master_);
    // Opened before the link locks the device, and kept open so that the
    // terminal survives the link closing it.
    slave_ = open(slavePath_.c_str(), O_RDWR | O_NOCTTY);
    ASSERT_GE(slave_, 0);
    com1_.emplace("FERROX_COM1", slavePath_);
  }

  // Whether an ordinary user's program can open the terminal now: one in
  // exclusive mode (TIOCEXCL) keeps out everyone but root, so a child that
  // drops to nobody when the test runs as root tries it. An open rather
  // than TIOCGEXCL, which qemu-user (the arm64 tests) does not pass on.
  bool AnOrdinaryUserCanOpenIt() {
    if (geteuid() == 0 && chmod(slavePath_.c_str(), 0666) != 0) return false;
    const pid_t child = fork();
    if (child < 0) return false;
    if (child == 0) {
      if (geteuid() == 0 && (setgroups(0, nullptr) != 0 || setresgid(65534, 65534, 65534) != 0 ||
                             setresuid(65534, 65534, 65534) != 0)) {
        _exit(2);
      }
      _exit(open(slavePath_.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK) >= 0 ? 0 : 1);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
  }

  void TearDown() override {
    com1_.reset();
    if (slave_ >= 0) close(slave_);
    if (master_ >= 0) close(master_);
  }

  // Reads from the master until `count` bytes have come or none come for a
  // few seconds; returns what came.
  std::vector<uint8_t> Received(std::size_t count) {
    std::vector<uint8_t> bytes;
    pollfd ready{master_, POLLIN, 0};
    while (bytes.size() < count && poll(&ready, 1, 5000) == 1) {
      uint8_t chunk[64];
      const ssize_t n = read(master_, chunk, sizeof chunk);
      if (n <= 0) break;
      bytes.insert(bytes.end(), chunk, chunk + n);
    }
    return bytes;
  }

  termios SlaveLine() {
    termios tio{};
    EXPECT_EQ(tcgetattr(slave_, &tio), 0);
    return tio;
  }

  int master_ = -1;
  int slave_ = -1;
  std::string slavePath_;
  std::optional<ScopedEnv> com1_;
  std::unique_ptr<SerialPlatform> platform_ = std::make_unique<PosixSerialPlatform>();
};

// The terminal starts cooked, at 9600 baud with one stop bit and parity
// checking: after the initialise it is a raw 2400 8N2 line, with the flow
// control it had. Bytes that a cooked line would translate (10 and 13) arrive
// as they were sent, in order, each command after the Go byte.
TEST_F(PseudoTerminalTest, InitializeMakesARaw2400Baud8N2Line) {
  termios before = SlaveLine();
  cfsetispeed(&before, B9600);
  cfsetospeed(&before, B9600);
  before.c_cflag &= ~CSTOPB;
  before.c_iflag |= INPCK | ICRNL | IXON | IXOFF;
  before.c_oflag |= OPOST | ONLCR;
  before.c_lflag |= ICANON | ECHO | ISIG | IEXTEN;
  ASSERT_EQ(tcsetattr(slave_, TCSANOW, &before), 0);

  SerialLink link(*platform_);
  ::testing::internal::CaptureStderr();
  const bool opened = link.Initialize("COM1");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  ASSERT_TRUE(opened);

  const termios after = SlaveLine();
  EXPECT_EQ(cfgetospeed(&after), speed_t(B2400));
  EXPECT_EQ(cfgetispeed(&after), speed_t(B2400));
  // A pseudo-terminal forces 8 data bits and no parity by itself, so only
  // the stop bits and the parity check show the link's own settings here.
  EXPECT_EQ(after.c_cflag & CSIZE, tcflag_t(CS8));
  EXPECT_EQ(after.c_cflag & PARENB, 0u);
  EXPECT_NE(after.c_cflag & CSTOPB, 0u);
  EXPECT_EQ(after.c_iflag & INPCK, 0u);
  EXPECT_EQ(after.c_lflag & (ICANON | ECHO | ECHONL | ISIG | IEXTEN), 0u);
  EXPECT_EQ(after.c_oflag & OPOST, 0u);
  EXPECT_EQ(after.c_iflag & (ICRNL | INLCR | IGNCR | ISTRIP | PARMRK | BRKINT), 0u);
  EXPECT_EQ(after.c_iflag & (IXON | IXOFF), tcflag_t(IXON | IXOFF));

  LocoState state;
  state.SetSpeedStep(10);
  for (int a = 1; a < 13; ++a) state.AddressUp();
  SendLocoCommand(LocoCommandKind::Speed, state, link);
  state.SetF(1, true);
  state.SetF(2, true);
  state.SetF(4, true);
  SendLocoCommand(LocoCommandKind::Functions, state, link);
  SendLocoCommand(LocoCommandKind::Stop, state, link);

  EXPECT_EQ(Received(6), (std::vector<uint8_t>{96, 10, 13, 75, 13, 97}));
}

// The link holds its port exclusively. Running as root, TIOCEXCL does not
// keep a second open out; the lock does. The holder itself can initialise
// again, since it lets go of the port first, and once it closes the port the
// other link gets it: closing leaves the terminal in no exclusive mode, which
// would keep out everyone but root, the holder's own next initialise included.
TEST_F(PseudoTerminalTest, AHeldPortCannotBeOpenedASecondTime) {
  SerialLink holder(*platform_);
  std::unique_ptr<SerialPlatform> otherPlatform = std::make_unique<PosixSerialPlatform>();
  SerialLink other(*otherPlatform);
  const uint8_t stop[] = {kP50Stop};

  ASSERT_TRUE(holder.Initialize("COM1"));

  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(other.Initialize("COM1"));
  const std::string refused = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(Occurrences(refused, kPortFailureText), 1);
  EXPECT_NE(refused.find(slavePath_ + ": another program is using it"), std::string::npos)
      << refused;
  EXPECT_FALSE(other.IsOpen());
  EXPECT_EQ(otherPlatform->Open("COM1"), nullptr);

  ::testing::internal::CaptureStderr();
  EXPECT_TRUE(holder.Initialize("COM1"));
  EXPECT_TRUE(holder.Send(stop));
  EXPECT_FALSE(AnOrdinaryUserCanOpenIt()) << "the held port is not in exclusive mode";
  holder.Close();
  EXPECT_TRUE(AnOrdinaryUserCanOpenIt()) << "the closed port is still in exclusive mode";
  EXPECT_TRUE(other.Initialize("COM1"));
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");

  EXPECT_EQ(Received(4), (std::vector<uint8_t>{96, 96, 97, 96}));
}

// Flow control holding the line (the terminal's output stopped, as after an
// XOFF or a dropped CTS): each command returns at once, dropped, and nothing
// of it reaches the line; stderr tells the stall once, naming the port and
// its device. Once the line moves, the next command arrives whole and alone.
TEST_F(PseudoTerminalTest, AHeldLineDropsCommandsWithoutWaiting) {
  SerialLink link(*platform_);
  ASSERT_TRUE(link.Initialize("COM1"));
  ASSERT_EQ(Received(1), std::vector<uint8_t>{96});

  ASSERT_EQ(tcflow(slave_, TCOOFF), 0);
  // A write that waits for the line would never return: end the test then.
  alarm(60);
  ::testing::internal::CaptureStderr();
  const uint8_t speed[] = {21, 3};
  for (int i = 0; i < 20; ++i) EXPECT_FALSE(link.Send(speed));
  const std::string told = ::testing::internal::GetCapturedStderr();
  alarm(0);
  EXPECT_EQ(Occurrences(told, "COM1 (" + slavePath_ + ") is not taking bytes"), 1) << told;
  EXPECT_EQ(Occurrences(told, "\n"), 1) << told;

  ASSERT_EQ(tcflow(slave_, TCOON), 0);
  pollfd ready{master_, POLLIN, 0};
  EXPECT_EQ(poll(&ready, 1, 200), 0) << "bytes of a dropped command reached the line";
  const uint8_t stop[] = {kP50Stop};
  EXPECT_TRUE(link.Send(stop));
  EXPECT_EQ(Received(1), std::vector<uint8_t>{97});
  EXPECT_EQ(poll(&ready, 1, 200), 0) << "more than the command reached the line";
}

// A name that leads to no terminal is refused with the message, once, and
// the link opens nothing and writes nothing; in particular it creates no file.
TEST(PosixSerialPlatform, RefusesWhatIsNotATerminal) {
  struct Case {
    const char* name;
    bool existingFile;
    const char* reason;  // what stderr says beside the message
  };
  const Case cases[] = {
      {"missing device", false, "no such device. USB serial adapters are listed in /dev/serial/by-id"},
      {"regular file", true, "not a serial device"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::string dir = (std::filesystem::temp_directory_path() / "ferrox-station-XXXXXX").string();
    ASSERT_NE(mkdtemp(dir.data()), nullptr);
    const std::string device = dir + "/ttyFERROX";
    if (c.existingFile) {
      const int fd = open(device.c_str(), O_CREAT | O_WRONLY, 0600);
      ASSERT_GE(fd, 0);
      close(fd);
    }
    std::unique_ptr<SerialPlatform> platform = std::make_unique<PosixSerialPlatform>();
    SerialLink link(*platform);
    {
      ScopedEnv com2("FERROX_COM2", device);
      ::testing::internal::CaptureStderr();
      EXPECT_FALSE(link.Initialize("COM2"));
      const std::string said = ::testing::internal::GetCapturedStderr();
      EXPECT_EQ(Occurrences(said, kPortFailureText), 1);
      EXPECT_EQ(Occurrences(said, device + ": " + c.reason), 1) << said;
    }
    EXPECT_FALSE(link.IsOpen());

    struct stat info {};
    const int found = stat(device.c_str(), &info);
    if (c.existingFile) {
      EXPECT_EQ(found, 0);
      EXPECT_EQ(info.st_size, 0) << "bytes were written into the file";
    } else {
      EXPECT_NE(found, 0) << "the open created " << device;
    }
    std::filesystem::remove_all(dir);
  }
}

// COMn is the device assigned on the command line, else the one in
// FERROX_COMn, else /dev/ttyS<n-1>; other names are paths as they stand.
TEST(PortMapTest, AssignedBeforeEnvironmentBeforeTheMachinesPorts) {
  ScopedEnv com2("FERROX_COM2", "/dev/from-environment");
  ScopedEnv com3("FERROX_COM3", "/dev/from-environment-too");
  ScopedEnv com4("FERROX_COM4", "");
  PortMap ports;
  ports.Assign(3, "/dev/ttyUSB0");
  struct Case {
    const char* name;
    const char* device;
  };
  const Case cases[] = {
      {"COM1", "/dev/ttyS0"},   {"COM2", "/dev/from-environment"}, {"COM3", "/dev/ttyUSB0"},
      {"COM4", "/dev/ttyS3"},   {"COM5", "COM5"},                  {"/dev/ttyACM0", "/dev/ttyACM0"},
  };
  for (const Case& c : cases) EXPECT_EQ(ports.DeviceOf(c.name), c.device) << c.name;
}

// The hint follows the device's owner, group and mode and the user's groups:
// joining a group only where that group may read and write the device and
// the user is not in it yet; a new login where the membership is not active
// yet; never root's group, and never a group whose mode bits would not help.
TEST(PermissionHintTest, FollowsTheOwnerGroupAndModeOfTheDevice) {
  const std::string udev =
      "ask the administrator for access, e.g. a udev rule that gives the device to a group you can "
      "join (GROUP=\"dialout\", MODE=\"0660\").";
  const std::string policy =
      "ask the administrator: an access control list or a security policy keeps you out.";
  constexpr uint32_t kMe = 1000, kMine = 1000, kDialout = 20;
  struct Case {
    const char* name;
    DeviceOwnership device;
    std::vector<uint32_t> active;
    std::vector<uint32_t> member;
    std::string hint;
  };
  const Case cases[] = {
      {"group may use it, not a member", {0, kDialout, "root", "dialout", 0660}, {kMine}, {kMine},
       "Its group 'dialout' may read and write it: run 'sudo usermod -aG dialout $USER', then log out and in "
       "again."},
      {"joined, not logged in again", {0, kDialout, "root", "dialout", 0660}, {kMine}, {kMine, kDialout},
       "You were added to its group 'dialout', which may read and write it, but this login does not have the "
       "group yet: log out and in again."},
      {"member, refused all the same", {0, kDialout, "root", "dialout", 0660},
       {kMine, kDialout}, {kMine, kDialout},
       "You are in its group 'dialout', which may read and write it, yet were refused: " + policy},
      {"owner only", {0, kDialout, "root", "dialout", 0600}, {kMine}, {kMine},
       "Only its owner root may use it (mode 0600), so joining its group 'dialout' would not help: " + udev},
      {"group may only read, member", {0, kDialout, "root", "dialout", 0640},
       {kMine, kDialout}, {kMine, kDialout},
       "Its mode 0640 does not let its group 'dialout', yours, read and write it: " + udev},
      {"root's group", {0, 0, "root", "root", 0660}, {kMine}, {kMine},
       "Only root and the group 'root' may use it: " + udev},
      {"group without a name", {0, 4242, "root", "", 0660}, {kMine}, {kMine},
       "Only root and the group '4242' may use it: " + udev},
      {"everyone may use it", {0, kDialout, "root", "dialout", 0666}, {kMine}, {kMine},
       "Its mode 0666 lets everyone read and write it, yet you were refused: " + policy},
      {"own device, no write bit", {kMe, kMine, "me", "me", 0400}, {kMine}, {kMine},
       "You own it, but its mode 0400 does not let you read and write it: run 'chmod u+rw' on it."},
      {"own device, read-write", {kMe, kDialout, "me", "dialout", 0600}, {kMine}, {kMine},
       "You own it and may read and write it, yet were refused: " + policy},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PermissionHint(c.device, UserGroups{kMe, c.active, c.member}), c.hint) << c.name;
  }
}

// A real refusal takes the hint from the device as stat sees it: a file that
// this user owns, with no permission bits, asks for chmod; other errors say
// what happened.
TEST(PortMapTest, OpenFailuresSayWhatToDo) {
  std::string dir = (std::filesystem::temp_directory_path() / "ferrox-mode-XXXXXX").string();
  ASSERT_NE(mkdtemp(dir.data()), nullptr);
  const std::string device = dir + "/ttyUSB9";
  const int fd = open(device.c_str(), O_CREAT | O_WRONLY, 0);
  ASSERT_GE(fd, 0);
  close(fd);
  ASSERT_EQ(chmod(device.c_str(), 0), 0);

  EXPECT_EQ(DescribeOpenFailure(device, EACCES),
            device + ": permission denied. You own it, but its mode 0000 does not let you read and write it: "
                     "run 'chmod u+rw' on it.");
  EXPECT_EQ(DescribeOpenFailure(device, EIO), device + ": " + std::strerror(EIO) + ".");
  EXPECT_EQ(DescribeOpenFailure(dir + "/missing", EACCES),
            dir + "/missing: permission denied. Ask the administrator for access to the device.");
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace ferrox
