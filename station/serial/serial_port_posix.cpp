// Serial backend on termios devices (Linux, macOS and other POSIX systems).

#include "station/serial/serial_port_posix.h"

#include "console/terminal_text.h"

#include <fcntl.h>
#include <grp.h>
#include <pwd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace ferrox {
namespace {

speed_t SpeedCode(uint32_t baud) {
  switch (baud) {
    case 1200: return B1200;
    case 2400: return B2400;
    case 4800: return B4800;
    case 9600: return B9600;
    case 19200: return B19200;
    case 38400: return B38400;
    case 57600: return B57600;
    case 115200: return B115200;
    default: return B0;
  }
}

uint32_t BaudOf(speed_t code) {
  switch (code) {
    case B1200: return 1200;
    case B2400: return 2400;
    case B4800: return 4800;
    case B9600: return 9600;
    case B19200: return 19200;
    case B38400: return 38400;
    case B57600: return 57600;
    case B115200: return 115200;
    default: return 0;
  }
}

class PosixSerialPort final : public SerialPort {
 public:
  static constexpr int kCloseWaitMs = 250;

  explicit PosixSerialPort(int fd) : fd_(fd) {}
  // The exclusive mode belongs to the terminal, not to this descriptor: it
  // would outlive the close while anyone else has the device open (a
  // pseudo-terminal's master always does) and keep every later open out,
  // ours included.
  //
  // A serial driver's close waits until its output has drained, for up to
  // half a minute: the output gets the time the line needs for a few
  // commands, and what a held line keeps after that is dropped.
  ~PosixSerialPort() override {
    int queued = 0;
    for (int waited = 0; ioctl(fd_, TIOCOUTQ, &queued) == 0 && queued > 0; waited += 10) {
      if (waited >= kCloseWaitMs) {
        tcflush(fd_, TCOFLUSH);
        break;
      }
      usleep(10 * 1000);
    }
    ioctl(fd_, TIOCNXCL);
    close(fd_);
  }

  bool ReadLine(LineSettings& line) override {
    if (tcgetattr(fd_, &tio_) != 0) return false;
    line.baudRate = BaudOf(cfgetospeed(&tio_));
    switch (tio_.c_cflag & CSIZE) {
      case CS5: line.byteSize = 5; break;
      case CS6: line.byteSize = 6; break;
      case CS7: line.byteSize = 7; break;
      default: line.byteSize = 8; break;
    }
    line.parity = !(tio_.c_cflag & PARENB) ? LineSettings::kNoParity
                  : (tio_.c_cflag & PARODD) ? LineSettings::kOddParity
                                            : LineSettings::kEvenParity;
    line.parityCheck = (tio_.c_iflag & INPCK) != 0;
    line.stopBits = (tio_.c_cflag & CSTOPB) ? LineSettings::kTwoStopBits : LineSettings::kOneStopBit;
    return true;
  }

  // Writes the termios of the last read with the link's fields changed. The
  // line always carries raw bytes: no translation, no echo, no signals.
  bool WriteLine(const LineSettings& line) override {
    const speed_t speed = SpeedCode(line.baudRate);
    if (speed == B0) return false;
    termios tio = tio_;
    cfmakeraw(&tio);
    // cfmakeraw clears PARENB and sets CS8; keep the caller's choice instead.
    tio.c_cflag &= ~(CSIZE | PARENB | PARODD | CSTOPB);
    tio.c_cflag |= CREAD | CLOCAL;
    switch (line.byteSize) {
      case 5: tio.c_cflag |= CS5; break;
      case 6: tio.c_cflag |= CS6; break;
      case 7: tio.c_cflag |= CS7; break;
      case 8: tio.c_cflag |= CS8; break;
      default: return false;
    }
    if (line.parity == LineSettings::kOddParity) tio.c_cflag |= PARENB | PARODD;
    if (line.parity == LineSettings::kEvenParity) tio.c_cflag |= PARENB;
    if (line.parityCheck) tio.c_iflag |= INPCK; else tio.c_iflag &= ~INPCK;
    if (line.stopBits == LineSettings::kTwoStopBits) tio.c_cflag |= CSTOPB;
    // Flow control stays as the device had it.
    tio.c_cflag = (tio.c_cflag & ~CRTSCTS) | (tio_.c_cflag & CRTSCTS);
    tio.c_iflag = (tio.c_iflag & ~(IXON | IXOFF | IXANY)) | (tio_.c_iflag & (IXON | IXOFF | IXANY));
    if (cfsetispeed(&tio, speed) != 0 || cfsetospeed(&tio, speed) != 0) return false;
    if (tcsetattr(fd_, TCSANOW, &tio) != 0) return false;
    tio_ = tio;
    return true;
  }

  // A tty has no queue sizes to set; the kernel's buffers serve.
  bool ReadQueues(QueueSizes& queues) override {
    queues = queues_;
    return true;
  }
  bool SetQueues(const QueueSizes& queues) override {
    queues_ = queues;
    return true;
  }

  // The descriptor stays non-blocking: a held line gives EAGAIN at once,
  // and a nearly full queue takes a first part.
  WriteResult Write(std::span<const uint8_t> bytes) override {
    ssize_t n;
    do {
      n = write(fd_, bytes.data(), bytes.size());
    } while (n < 0 && errno == EINTR);
    if (n >= 0) return {WriteResult::kTaken, std::size_t(n)};
    if (errno == EAGAIN || errno == EWOULDBLOCK) return {WriteResult::kWouldBlock, 0};
    return {WriteResult::kFailed, 0};
  }

  // The same non-blocking descriptor: nothing received gives EAGAIN at once.
  ReadResult Read(std::span<uint8_t> into) override {
    if (into.empty()) return {ReadResult::kWouldBlock, 0};
    ssize_t n;
    do {
      n = read(fd_, into.data(), into.size());
    } while (n < 0 && errno == EINTR);
    if (n > 0) return {ReadResult::kTaken, std::size_t(n)};
    if (n == 0 || errno == EAGAIN || errno == EWOULDBLOCK) return {ReadResult::kWouldBlock, 0};
    return {ReadResult::kFailed, 0};
  }

  int ReadableHandle() const override { return fd_; }

 private:
  int fd_;
  termios tio_{};
  QueueSizes queues_{4096, 4096};
};

std::string Octal(uint32_t mode) {
  char text[8];
  std::snprintf(text, sizeof text, "%04o", unsigned(mode & 07777));
  return text;
}

bool Contains(const std::vector<uint32_t>& ids, uint32_t id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

constexpr const char* kUdevHint = TrLater(
    "ask the administrator for access, e.g. a udev rule that gives the device to a group you can "
    "join (GROUP=\"dialout\", MODE=\"0660\").");
constexpr const char* kPolicyHint =
    TrLater("ask the administrator: an access control list or a security policy keeps you out.");

// The ownership of `device` and the groups of this process and its user;
// false when the device cannot be looked at.
bool LookUp(const std::string& device, DeviceOwnership& ownership, UserGroups& user) {
  struct stat st = {};
  if (stat(device.c_str(), &st) != 0) return false;
  ownership.owner = st.st_uid;
  ownership.group = st.st_gid;
  ownership.mode = st.st_mode & 07777;
  if (const passwd* owner = getpwuid(st.st_uid)) ownership.ownerName = owner->pw_name;
  if (const group* owner = getgrgid(st.st_gid)) ownership.groupName = owner->gr_name;

  user.uid = getuid();
  user.active = {uint32_t(getegid())};
  const int count = getgroups(0, nullptr);
  if (count > 0) {
    std::vector<gid_t> groups(static_cast<std::size_t>(count));
    const int got = getgroups(count, groups.data());
    for (int i = 0; i < got; ++i) user.active.push_back(groups[std::size_t(i)]);
  }
  if (const passwd* me = getpwuid(getuid())) {
    int n = 64;
    std::vector<gid_t> groups(static_cast<std::size_t>(n));
    if (getgrouplist(me->pw_name, me->pw_gid, groups.data(), &n) < 0 && n > 0) {
      groups.resize(std::size_t(n));
      if (getgrouplist(me->pw_name, me->pw_gid, groups.data(), &n) < 0) n = 0;
    }
    for (int i = 0; i < n; ++i) user.member.push_back(groups[std::size_t(i)]);
  }
  return true;
}

}  // namespace

std::string PortMap::DeviceOf(const std::string& name) const {
  if (name.size() == 4 && name.compare(0, 3, "COM") == 0 && name[3] >= '1' && name[3] <= '4') {
    const int n = name[3] - '0';
    if (auto it = assigned_.find(n); it != assigned_.end()) return it->second;
    const std::string variable = "FERROX_" + name;
    if (const char* device = std::getenv(variable.c_str()); device && *device) return device;
    return "/dev/ttyS" + std::to_string(n - 1);
  }
  return name;
}

std::string PermissionHint(const DeviceOwnership& device, const UserGroups& user) {
  const uint32_t mode = device.mode;
  const std::string owner =
      device.ownerName.empty() ? Fill(Tr("user %1"), {std::to_string(device.owner)}) : device.ownerName;
  const std::string group = device.groupName.empty() ? std::to_string(device.group) : device.groupName;
  // The kernel looks at one class only: the owner's bits for the owner, the
  // group's for a member of the group, the others' for everyone else.
  if (user.uid == device.owner) {
    if ((mode & 0600) == 0600) {
      return Fill(Tr("You own it and may read and write it, yet were refused: %1"), {Tr(kPolicyHint)});
    }
    return Fill(Tr("You own it, but its mode %1 does not let you read and write it: run 'chmod u+rw' on it."),
                {Octal(mode)});
  }
  if (Contains(user.active, device.group)) {
    if ((mode & 0060) == 0060) {
      return Fill(Tr("You are in its group '%1', which may read and write it, yet were refused: %2"),
                  {group, Tr(kPolicyHint)});
    }
    return Fill(Tr("Its mode %1 does not let its group '%2', yours, read and write it: %3"),
                {Octal(mode), group, Tr(kUdevHint)});
  }
  if ((mode & 0006) == 0006) {
    return Fill(Tr("Its mode %1 lets everyone read and write it, yet you were refused: %2"),
                {Octal(mode), Tr(kPolicyHint)});
  }
  const bool groupMayUse = (mode & 0060) == 0060;
  // Joining root's group to reach one device would be advice to avoid.
  const bool joinable = groupMayUse && device.group != 0 && !device.groupName.empty();
  if (joinable && Contains(user.member, device.group)) {
    return Fill(Tr("You were added to its group '%1', which may read and write it, but this login does not "
                   "have the group yet: log out and in again."),
                {group});
  }
  if (joinable) {
    return Fill(Tr("Its group '%1' may read and write it: run 'sudo usermod -aG %1 $USER', then log out and in "
                   "again."),
                {group});
  }
  if (groupMayUse) {
    return Fill(Tr("Only %1 and the group '%2' may use it: %3"), {owner, group, Tr(kUdevHint)});
  }
  return Fill(Tr("Only its owner %1 may use it (mode %2), so joining its group '%3' would not help: %4"),
              {owner, Octal(mode), group, Tr(kUdevHint)});
}

std::string DescribeOpenFailure(const std::string& device, int error) {
  std::string reason = device + ": ";
  switch (error) {
    case EACCES:
    case EPERM: {
      reason += Tr("permission denied. ");
      DeviceOwnership ownership;
      UserGroups user;
      if (!LookUp(device, ownership, user)) return reason + Tr("Ask the administrator for access to the device.");
      return reason + PermissionHint(ownership, user);
    }
    case ENOENT:
    case ENXIO:
    case ENODEV:
      return reason + Tr("no such device. USB serial adapters are listed in /dev/serial/by-id "
                         "(ls -l /dev/serial/by-id); give yours with --port COM1=/dev/ttyUSB0.");
    case EBUSY:
    case EWOULDBLOCK:
      return reason + Tr("another program is using it. Close that program and press Start / Initialize again.");
    case ENOTTY:
      return reason + Tr("not a serial device.");
    default:
      return reason + std::strerror(error) + ".";
  }
}

std::unique_ptr<SerialPort> PosixSerialPlatform::Open(const std::string& name) {
  const std::string device = ports_.DeviceOf(name);
  // No O_CREAT: only an existing device is opened, nothing is created.
  // O_NONBLOCK keeps a modem line without carrier from holding up the open,
  // and stays on: a write must never wait for the line.
  const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) {
    lastFailure_ = DescribeOpenFailure(device, errno);
    return nullptr;
  }
  // Exclusive use, as on Windows: the lock keeps out other programs that
  // lock (ours included), TIOCEXCL every further open but root's. TIOCEXCL
  // comes last, so that no failed open leaves it set.
  int error = 0;
  if (!isatty(fd)) error = ENOTTY;
  else if (flock(fd, LOCK_EX | LOCK_NB) != 0) error = errno;
  else if (ioctl(fd, TIOCEXCL) != 0) error = errno;
  if (error != 0) {
    close(fd);
    lastFailure_ = DescribeOpenFailure(device, error);
    return nullptr;
  }
  lastFailure_ = device + ": " + Tr("the device did not take the line settings or the Go byte.");
  return std::make_unique<PosixSerialPort>(fd);
}

void PosixSerialPlatform::ReportStalledLine(const std::string& name) {
  const std::string device = ports_.DeviceOf(name);
  const std::string line = Fill(Tr("ferrox: %1 (%2) is not taking bytes: flow control holds the line or the "
                                   "device stopped reading. Commands are dropped until the line moves again."),
                                {name, TerminalText(device)});
  std::fprintf(stderr, "%s\n", line.c_str());
}

void PosixSerialPlatform::ShowPortFailure() {
  std::fprintf(stderr, "%s %s\n", Tr(kPortFailureCaption), Tr(kPortFailureText));
  // The reason quotes the device path, which may hold any byte.
  if (!lastFailure_.empty()) std::fprintf(stderr, "  %s\n", TerminalText(lastFailure_).c_str());
}

}  // namespace ferrox
