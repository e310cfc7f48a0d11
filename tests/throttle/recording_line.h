#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "station/serial/serial_link.h"
#include "station/serial/serial_port.h"

namespace ferrox {

// A command station line that records each write as one entry: the link
// over it is open from the start, without a Go byte.
struct RecordingLine final : SerialPlatform {
  using Bytes = std::vector<uint8_t>;
  struct Port final : SerialPort {
    explicit Port(RecordingLine& l) : line(l) {}
    bool ReadLine(LineSettings&) override { return true; }
    bool WriteLine(const LineSettings&) override { return true; }
    bool ReadQueues(QueueSizes&) override { return true; }
    bool SetQueues(const QueueSizes&) override { return true; }
    WriteResult Write(std::span<const uint8_t> bytes) override {
      line.writes.emplace_back(bytes.begin(), bytes.end());
      return {WriteResult::kTaken, bytes.size()};
    }
    RecordingLine& line;
  };

  RecordingLine() { link.Open("COM1"); }
  std::unique_ptr<SerialPort> Open(const std::string&) override {
    return std::make_unique<Port>(*this);
  }
  void ShowPortFailure() override {}

  std::vector<Bytes> Take() { return std::exchange(writes, {}); }

  std::vector<Bytes> writes;
  SerialLink link{*this};
};

}  // namespace ferrox
