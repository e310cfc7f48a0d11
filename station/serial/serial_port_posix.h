#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "station/serial/serial_port.h"

namespace ferrox {

// Where the port names "COM1" to "COM4" are on a POSIX machine, in this
// order: the device assigned here (the native panel's --port COMn=DEVICE),
// the device named by the environment variable FERROX_COMn, /dev/ttyS<n-1>.
// Any other name is taken as a device path as it stands.
class PortMap {
 public:
  // n is 1 to 4.
  void Assign(int n, std::string device) { assigned_[n] = std::move(device); }
  std::string DeviceOf(const std::string& name) const;

 private:
  std::map<int, std::string> assigned_;
};

// Who owns a device and what its mode allows, as stat gives it. A name is
// empty when the system has none for the id.
struct DeviceOwnership {
  uint32_t owner = 0;
  uint32_t group = 0;
  std::string ownerName;
  std::string groupName;
  uint32_t mode = 0;  // the permission bits, e.g. 0660
};

// The user who was refused: the groups this process has now, and those
// the user belongs to by the system's group list (a group joined since the
// login is only in the second).
struct UserGroups {
  uint32_t uid = 0;
  std::vector<uint32_t> active;
  std::vector<uint32_t> member;
};

// What the user can do about a device that refused read-write access, in a
// sentence or two: join the group that may use it, log in again when the
// membership is not active yet, change the mode of a device the user owns,
// or ask the administrator (a udev rule) when joining a group would not
// help. Decided from the ownership and mode alone.
std::string PermissionHint(const DeviceOwnership& device, const UserGroups& user);

// Why a device could not be used, in words, with a hint where one helps:
// PermissionHint for a permission denied (from the device's stat and this
// process's user), where USB adapters are listed for a missing device.
// `error` is the errno of the failed call.
std::string DescribeOpenFailure(const std::string& device, int error);

// Serial ports on termios devices. A port is opened only if the device
// exists (nothing is created) and no other program holds it; it is then
// this program's alone until it is released.
//
// Open keeps the reason of a failure; ShowPortFailure prints the serial port
// message and that reason on stderr, ReportStalledLine a line that names the
// port and its device. A frame with a window derives from it
// to show the message box too.
class PosixSerialPlatform : public SerialPlatform {
 public:
  explicit PosixSerialPlatform(PortMap ports = {}) : ports_(std::move(ports)) {}

  std::unique_ptr<SerialPort> Open(const std::string& name) override;
  void ShowPortFailure() override;
  void ReportStalledLine(const std::string& name) override;

  const PortMap& ports() const { return ports_; }
  // The reason the last Open failed, or, after an Open that succeeded, why
  // the link may have failed on the open device; empty before any Open.
  const std::string& LastFailure() const { return lastFailure_; }

 private:
  PortMap ports_;
  std::string lastFailure_;
};

}  // namespace ferrox
