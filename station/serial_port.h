#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

namespace ferrox {

// The line properties that the link sets. A backend keeps every other
// property of the line (flow control, modem lines, time-outs, special
// characters) exactly as it read it, so a read followed by a write changes
// only these fields.
struct LineSettings {
  enum StopBitsCode : uint8_t { kOneStopBit = 0, kOne5StopBits = 1, kTwoStopBits = 2 };
  enum ParityCode : uint8_t { kNoParity = 0, kOddParity = 1, kEvenParity = 2 };

  uint32_t baudRate = 0;
  uint8_t byteSize = 0;
  uint8_t parity = kNoParity;    // the parity bit on the line
  bool parityCheck = false;      // whether received parity is checked
  uint8_t stopBits = kOneStopBit;
};

struct QueueSizes {
  uint32_t input = 0;
  uint32_t output = 0;
};

// One open serial port. Destroying it releases the port; a failure to
// release is not reported, the port counts as closed either way.
//
// Every operation answers true when the driver accepted it.
class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Reads the line's current settings.
  virtual bool ReadLine(LineSettings& line) = 0;
  // Writes the settings back, together with everything else the last
  // ReadLine saw, so a read-modify-write touches only LineSettings' fields.
  virtual bool WriteLine(const LineSettings& line) = 0;
  // Reads the current sizes of the driver's input and output queues.
  virtual bool ReadQueues(QueueSizes& queues) = 0;
  // Asks for both queue sizes in one call.
  virtual bool SetQueues(const QueueSizes& queues) = 0;
  // One synchronous write of all the bytes; `written` is what the driver
  // reports as taken.
  virtual bool Write(std::span<const uint8_t> bytes, std::size_t& written) = 0;
};

// What the link needs from the platform: opening a port by its name
// ("COM1" to "COM4"), and telling the user that the port could not be used.
class SerialPlatform {
 public:
  virtual ~SerialPlatform() = default;

  // Opens an existing port for exclusive use; null when it does not exist,
  // another program holds it, or it cannot be opened for any other reason.
  virtual std::unique_ptr<SerialPort> Open(const std::string& name) = 0;
  // Shows the serial port message and returns once the user has closed it.
  virtual void ShowPortFailure() = 0;
};

// The serial port message.
inline constexpr const char* kPortFailureText = "Please select another Commport...";
inline constexpr const char* kPortFailureCaption = "Serial port error...";

// The platform's own backend: the Windows serial API on Windows, termios
// devices elsewhere.
std::unique_ptr<SerialPlatform> MakeNativeSerialPlatform();

}  // namespace ferrox
