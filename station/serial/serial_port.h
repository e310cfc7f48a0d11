#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>

#include "language/translate.h"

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

// What the driver did with a write that never waits.
struct WriteResult {
  enum Status : uint8_t {
    kTaken,       // `taken` bytes were taken, from the first on: all, or a first part
    kWouldBlock,  // the driver could take nothing without waiting; nothing was taken
    kFailed,      // the driver refused the write; nothing more is known
  };
  Status status = kFailed;
  std::size_t taken = 0;
};

// What the driver did with a read that never waits.
struct ReadResult {
  enum Status : uint8_t {
    kTaken,       // `taken` bytes (at least one) were copied, oldest first
    kWouldBlock,  // nothing has arrived; nothing was copied
    kFailed,      // the driver refused the read, or the port cannot read
  };
  Status status = kFailed;
  std::size_t taken = 0;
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
  // One write that never waits for the line: the driver takes what fits in
  // its output queue now, from the first byte on, and the rest is the
  // caller's. A line that takes nothing (flow control holding it, a device
  // that stopped reading, a full queue) gives kWouldBlock at once.
  virtual WriteResult Write(std::span<const uint8_t> bytes) = 0;
  // One read that never waits for the line: copies what the driver has
  // received, up to `into.size()` bytes, and gives kWouldBlock at once when
  // nothing is there. A port that only writes answers kFailed.
  virtual ReadResult Read(std::span<uint8_t> into) {
    (void)into;
    return {ReadResult::kFailed, 0};
  }
  // A descriptor that polls readable while received bytes wait (the frame
  // watches it, e.g. with a QSocketNotifier), or -1 where the platform has
  // none: there the frame calls Read on a timer. The port keeps ownership.
  virtual int ReadableHandle() const { return -1; }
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
  // Tells the user that the line of the open port `name` has stopped taking
  // bytes, so that commands are dropped. The link calls it once per stall:
  // again only after the line has moved in between. Nothing by default.
  virtual void ReportStalledLine(const std::string& name) { (void)name; }
};

// The serial port message.
inline constexpr const char* kPortFailureText = TrLater("Please select another Commport...");
inline constexpr const char* kPortFailureCaption = TrLater("Serial port error...");

}  // namespace ferrox
