#include "station/serial/serial_link.h"

#include <algorithm>


namespace ferrox {
namespace {

// Reads the line, lets `change` edit it, writes it back. A failed read skips
// the write.
template <typename Change>
bool ChangeLine(SerialPort& port, Change change) {
  LineSettings line;
  if (!port.ReadLine(line)) return false;
  change(line);
  return port.WriteLine(line);
}

template <typename Change>
bool ChangeQueues(SerialPort& port, Change change) {
  QueueSizes queues;
  if (!port.ReadQueues(queues)) return false;
  change(queues);
  return port.SetQueues(queues);
}

}  // namespace

bool SerialLink::IsBoxBaudRate(uint32_t baud) {
  switch (baud) {
    case 2400:
    case 4800:
    case 9600:
    case 19200:
    case 38400:
      return true;
    default:
      return false;
  }
}

bool SerialLink::SetBaudRate(uint32_t baud) {
  if (!IsBoxBaudRate(baud)) return false;
  baudRate_ = baud;
  return true;
}

bool SerialLink::Initialize(const std::string& portName) { return OpenAndSet(portName, true); }

bool SerialLink::Open(const std::string& portName) { return OpenAndSet(portName, false); }

bool SerialLink::OpenAndSet(const std::string& portName, bool switchPowerOn) {
  Close();
  port_ = platform_.Open(portName);
  portName_ = portName;

  bool ok = port_ != nullptr;
  if (ok) {
    ok = ApplyLineSettings();
    if (switchPowerOn) {
      const uint8_t go[] = {kGoByte};
      ok = Send(go) && ok;
    }
  }
  if (!ok) platform_.ShowPortFailure();
  return ok;
}

bool SerialLink::ApplyLineSettings() {
  SerialPort& port = *port_;
  bool ok = true;
  // Each setting is its own read-modify-write, in this order, and a failure
  // does not stop the ones after it. The data-bits write also resets the stop
  // bits to one, which is why the stop bits come afterwards.
  const uint32_t baud = baudRate_;
  ok &= ChangeLine(port, [baud](LineSettings& l) { l.baudRate = baud; });
  ok &= ChangeLine(port, [](LineSettings& l) {
    l.byteSize = kByteSize;
    l.stopBits = LineSettings::kOneStopBit;
    l.parityCheck = false;
    l.parity = LineSettings::kNoParity;
  });
  ok &= ChangeLine(port, [](LineSettings& l) { l.parityCheck = false; });
  ok &= ChangeLine(port, [](LineSettings& l) { l.stopBits = LineSettings::kTwoStopBits; });
  ok &= ChangeQueues(port, [](QueueSizes& q) { q.output = kQueueSize; });
  ok &= ChangeQueues(port, [](QueueSizes& q) { q.input = kQueueSize; });
  return ok;
}

void SerialLink::Close() {
  port_.reset();
  tail_.clear();
  stalled_ = false;
}

ReadResult SerialLink::Read(std::span<uint8_t> into) {
  if (!port_) return {ReadResult::kFailed, 0};
  ReadResult result = port_->Read(into);
  if (result.status == ReadResult::kTaken) result.taken = std::min(result.taken, into.size());
  return result;
}

bool SerialLink::Send(std::span<const uint8_t> bytes) {
  if (!port_ || bytes.empty()) return false;
  if (!FinishTail()) return false;
  const WriteResult result = port_->Write(bytes);
  if (result.status == WriteResult::kFailed) return false;
  const std::size_t taken = result.status == WriteResult::kTaken ? std::min(result.taken, bytes.size()) : 0;
  if (taken == 0) {
    Stalled();
    return false;
  }
  stalled_ = false;
  tail_.assign(bytes.begin() + std::ptrdiff_t(taken), bytes.end());
  return true;
}

bool SerialLink::FinishTail() {
  if (tail_.empty()) return true;
  const WriteResult result = port_->Write(tail_);
  if (result.status == WriteResult::kFailed) return false;
  const std::size_t taken = result.status == WriteResult::kTaken ? std::min(result.taken, tail_.size()) : 0;
  if (taken > 0) stalled_ = false;
  tail_.erase(tail_.begin(), tail_.begin() + std::ptrdiff_t(taken));
  if (tail_.empty()) return true;
  Stalled();
  return false;
}

void SerialLink::Stalled() {
  if (stalled_) return;
  stalled_ = true;
  platform_.ReportStalledLine(portName_);
}

}  // namespace ferrox
