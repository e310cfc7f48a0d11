#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "station/serial/serial_port.h"

namespace ferrox {

// The one connection to the command station: at most one open port, written
// to by whichever command set the line speaks, and read by P50X, whose box
// answers every command (P50 reads nothing back).
//
// Initialize reports a port that cannot be used with the serial port message
// (through the platform) and in its result; Send reports only in its result,
// which the command senders ignore: a command that cannot be written is lost.
//
// No call ever waits for the line: the program's one thread (the panel's,
// or the headless event loop's) must stay free while the command station is
// not taking bytes (flow control holding the line, a device that stopped
// reading). A command that the driver cannot take now
// is dropped whole, as when no port is open, and the platform is told once
// per stall (ReportStalledLine); commands flow again as soon as the line
// moves.
class SerialLink {
 public:
  // The link line: 2400 baud unless the box was set to another rate (see
  // SetBaudRate), 8 data bits, no parity, 2 stop bits, and 4096 bytes for
  // each driver queue.
  static constexpr uint32_t kBaudRate = 2400;
  static constexpr uint8_t kByteSize = 8;
  static constexpr uint32_t kQueueSize = 4096;
  // The byte by which Initialize switches track power on: the box's Go,
  // which it takes in P50 and in the mixed mode alike.
  static constexpr uint8_t kGoByte = 0x60;

  // The rates the command station can be set to.
  static bool IsBoxBaudRate(uint32_t baud);

  // The platform must outlive the link.
  explicit SerialLink(SerialPlatform& platform) : platform_(platform) {}

  // The rate that the next Initialize or Open sets; false, and the rate kept,
  // for a rate the box does not offer (IsBoxBaudRate). An open port keeps
  // its rate until it is opened again.
  bool SetBaudRate(uint32_t baud);
  uint32_t BaudRate() const { return baudRate_; }

  // Closes any open port, opens `portName`, sets the line, and switches track
  // power on with the Go byte. Every setting is tried even after one fails.
  // On any failure the serial port message is shown once, at the end, and
  // false is returned after the user closed it. The link stays open whenever
  // the open itself succeeded.
  bool Initialize(const std::string& portName);

  // The same without the Go byte: opens `portName` and sets the line, and
  // leaves track power as it is (a server whose clients switch it).
  bool Open(const std::string& portName);

  // Writes one command, whole or not at all, without waiting. True when the
  // driver took it; also when it took only a first part: the rest is kept
  // and goes out first on the next Send, ahead of that command, since the
  // station would read any other byte as the missing part. False, and the
  // command dropped, when no port is open, the driver refused the write, the
  // line takes nothing now, or the rest of an earlier command is still
  // waiting. Nothing is shown; only the first drop of a stall is reported to
  // the platform.
  bool Send(std::span<const uint8_t> bytes);

  // Releases the open port, if any, and forgets its line's state.
  void Close();

  // Reads what the box has sent, without waiting (SerialPort::Read): kFailed
  // when no port is open. Nothing is reported.
  ReadResult Read(std::span<uint8_t> into);
  // The open port's readable descriptor (SerialPort::ReadableHandle), or -1
  // when no port is open or the platform has none.
  int ReadableHandle() const { return port_ ? port_->ReadableHandle() : -1; }

  bool IsOpen() const { return port_ != nullptr; }

 private:
  bool OpenAndSet(const std::string& portName, bool switchPowerOn);
  bool ApplyLineSettings();
  // Writes the rest of a command taken in part; true once none is left.
  bool FinishTail();
  // A command dropped because the line takes nothing.
  void Stalled();

  SerialPlatform& platform_;
  std::unique_ptr<SerialPort> port_;
  std::string portName_;
  uint32_t baudRate_ = kBaudRate;
  std::vector<uint8_t> tail_;  // the bytes of a command that the driver has yet to take
  bool stalled_ = false;       // the line has taken nothing since the last reported stall
};

}  // namespace ferrox
