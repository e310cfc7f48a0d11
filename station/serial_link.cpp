#include "station/serial_link.h"

#include "station/loco_command.h"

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

bool SerialLink::Initialize(const std::string& portName) {
  Close();
  port_ = platform_.Open(portName);

  bool ok = port_ != nullptr;
  if (ok) {
    ok = ApplyLineSettings();
    const uint8_t go[] = {kP50Go};
    ok = Send(go) && ok;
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
  ok &= ChangeLine(port, [](LineSettings& l) { l.baudRate = kBaudRate; });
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

bool SerialLink::Send(std::span<const uint8_t> bytes) {
  if (!port_) return false;
  std::size_t written = 0;
  return port_->Write(bytes, written) && written == bytes.size();
}

}  // namespace ferrox
