#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <initializer_list>
#include <map>
#include <memory>
#include <set>
#include <span>
#include <string>
#include <vector>

#include "station/serial/serial_port.h"

namespace ferrox::fake {

// "2400 8N2 nocheck": baud rate, data bits, parity, stop bits, and whether
// received parity is checked.
inline std::string Describe(const LineSettings& line) {
  const char parity = line.parity == LineSettings::kNoParity    ? 'N'
                      : line.parity == LineSettings::kOddParity ? 'O'
                      : line.parity == LineSettings::kEvenParity ? 'E'
                                                                 : '?';
  const char* stop = line.stopBits == LineSettings::kOneStopBit    ? "1"
                     : line.stopBits == LineSettings::kOne5StopBits ? "1.5"
                     : line.stopBits == LineSettings::kTwoStopBits  ? "2"
                                                                    : "?";
  return std::to_string(line.baudRate) + " " + std::to_string(line.byteSize) + parity + stop +
         (line.parityCheck ? " check" : " nocheck");
}

// "58 C4": bytes as the box's documentation writes them.
inline std::string Hex(std::span<const uint8_t> bytes) {
  std::string text;
  for (uint8_t byte : bytes) {
    char part[4];
    std::snprintf(part, sizeof part, "%02X", unsigned(byte));
    if (!text.empty()) text += ' ';
    text += part;
  }
  return text;
}

inline std::string Describe(const QueueSizes& queues) {
  return "in " + std::to_string(queues.input) + " out " + std::to_string(queues.output);
}

// A serial driver in memory. It keeps the line and queue state of every port
// across opens, as a driver does: a write changes what the next read returns.
// Every call that the link makes lands in one journal, in order, with the
// values read or written:
//
//   open COM1                     read-line 9600 7E1 check
//   write-line 2400 7E1 check     read-queues in 1024 out 512
//   set-queues in 1024 out 4096   write 21 3
//   close COM1                    message
//   stalled COM1                  read 0 128
//
// A call that the script refuses ends in " -> refused" and changes nothing; a
// write that reports fewer bytes ends in " -> took n", one that would have to
// wait for the line in " -> would block" (nothing taken). Only reads that
// take bytes are journalled.
//
// The far end answers through Device::received: bytes put there (directly,
// with Answer, or from the onWrite hook, which sees every write the driver
// took) are what the next reads return, oldest first.
class FakeSerialPlatform final : public SerialPlatform {
 public:
  struct Device {
    LineSettings line{9600, 7, LineSettings::kEvenParity, true, LineSettings::kOneStopBit};
    QueueSizes queues{1024, 512};
    std::deque<uint8_t> received;  // sent by the far end, not read yet
  };

  // The calls the driver refuses, named by kind and occurrence over the whole
  // run: "open 2" is the second open, "write-line 4" the fourth line write.
  std::set<std::string> refused;
  // Writes that succeed but report fewer bytes taken: {"write 1", 1}.
  std::map<std::string, std::size_t> reports;
  // Writes that the driver could take only by waiting: {"write 3"}.
  std::set<std::string> wouldBlock;
  // While true, flow control holds the line: every write would wait.
  bool held = false;
  // While true, every read is refused.
  bool readFails = false;
  // Every read the link made, also those that found nothing.
  int reads = 0;
  // What every open port gives as its readable descriptor.
  int readableHandle = -1;
  // Called with the port's name and the bytes of every write the driver
  // took, after it is journalled: a scripted far end answers from here.
  std::function<void(const std::string&, std::span<const uint8_t>)> onWrite;

  // Bytes that the far end of `name` sends now.
  void Answer(const std::string& name, std::initializer_list<uint8_t> bytes) {
    auto& queue = devices[name].received;
    queue.insert(queue.end(), bytes.begin(), bytes.end());
  }

  std::vector<std::string> journal;
  // Ports by name, created with the state above on their first open.
  std::map<std::string, Device> devices;

  std::unique_ptr<SerialPort> Open(const std::string& name) override;

  void ShowPortFailure() override { journal.push_back("message"); }
  void ReportStalledLine(const std::string& name) override { journal.push_back("stalled " + name); }

  // The journal entries added since `mark`, an earlier journal size.
  std::vector<std::string> Since(std::size_t mark) const {
    return {journal.begin() + std::ptrdiff_t(mark), journal.end()};
  }

 private:
  friend class FakeSerialPort;

  // Counts the call and tells whether the script refuses this occurrence.
  bool Refuses(const std::string& kind) { return refused.count(Occurrence(kind)) != 0; }
  std::string Occurrence(const std::string& kind) {
    return kind + " " + std::to_string(++calls_[kind]);
  }

  std::map<std::string, int> calls_;
};

class FakeSerialPort final : public SerialPort {
 public:
  FakeSerialPort(FakeSerialPlatform& platform, std::string name)
      : platform_(platform), name_(std::move(name)) {}
  ~FakeSerialPort() override { Log("close " + name_); }

  bool ReadLine(LineSettings& line) override {
    if (platform_.Refuses("read-line")) return Refused("read-line");
    line = Device().line;
    Log("read-line " + Describe(line));
    return true;
  }

  bool WriteLine(const LineSettings& line) override {
    const std::string entry = "write-line " + Describe(line);
    if (platform_.Refuses("write-line")) return Refused(entry);
    Device().line = line;
    Log(entry);
    return true;
  }

  bool ReadQueues(QueueSizes& queues) override {
    if (platform_.Refuses("read-queues")) return Refused("read-queues");
    queues = Device().queues;
    Log("read-queues " + Describe(queues));
    return true;
  }

  bool SetQueues(const QueueSizes& queues) override {
    const std::string entry = "set-queues " + Describe(queues);
    if (platform_.Refuses("set-queues")) return Refused(entry);
    Device().queues = queues;
    Log(entry);
    return true;
  }

  WriteResult Write(std::span<const uint8_t> bytes) override {
    std::string entry = "write";
    for (uint8_t byte : bytes) entry.append(" ").append(std::to_string(byte));
    const std::string occurrence = platform_.Occurrence("write");
    if (platform_.refused.count(occurrence)) {
      Refused(entry);
      return {WriteResult::kFailed, 0};
    }
    if (platform_.held || platform_.wouldBlock.count(occurrence)) {
      Log(entry + " -> would block");
      return {WriteResult::kWouldBlock, 0};
    }
    WriteResult result{WriteResult::kTaken, bytes.size()};
    if (auto report = platform_.reports.find(occurrence); report != platform_.reports.end()) {
      result.taken = report->second;
      entry += " -> took " + std::to_string(result.taken);
    }
    Log(entry);
    if (platform_.onWrite) platform_.onWrite(name_, bytes.first(std::min(result.taken, bytes.size())));
    return result;
  }

  int ReadableHandle() const override { return platform_.readableHandle; }

  ReadResult Read(std::span<uint8_t> into) override {
    ++platform_.reads;
    if (platform_.readFails) {
      Log("read -> refused");
      return {ReadResult::kFailed, 0};
    }
    auto& queue = Device().received;
    if (queue.empty() || into.empty()) return {ReadResult::kWouldBlock, 0};
    const std::size_t n = std::min(into.size(), queue.size());
    std::string entry = "read";
    for (std::size_t i = 0; i < n; ++i) {
      into[i] = queue.front();
      queue.pop_front();
      entry.append(" ").append(std::to_string(into[i]));
    }
    Log(entry);
    return {ReadResult::kTaken, n};
  }

 private:
  FakeSerialPlatform::Device& Device() { return platform_.devices[name_]; }
  void Log(std::string entry) { platform_.journal.push_back(std::move(entry)); }
  bool Refused(const std::string& entry) {
    Log(entry + " -> refused");
    return false;
  }

  FakeSerialPlatform& platform_;
  std::string name_;
};

inline std::unique_ptr<SerialPort> FakeSerialPlatform::Open(const std::string& name) {
  if (Refuses("open")) {
    journal.push_back("open " + name + " -> refused");
    return nullptr;
  }
  devices.try_emplace(name);
  journal.push_back("open " + name);
  return std::make_unique<FakeSerialPort>(*this, name);
}

}  // namespace ferrox::fake
