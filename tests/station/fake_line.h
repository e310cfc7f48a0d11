#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "station/line/station_line.h"
#include "station/railway/railway.h"
#include "station/serial/serial_link.h"
#include "tests/station/fake_serial_port.h"

namespace ferrox {

// A test over the line object on the scripted fake driver and a fake clock,
// with the railway made over it once, as a frame makes it.
class FakeLineTest : public ::testing::Test {
 protected:
  // The box on COM1 answers `bytes`, and the frame's readable event fires.
  void Answer(std::initializer_list<uint8_t> bytes) {
    platform_.Answer("COM1", bytes);
    line_.OnReadable();
  }
  // The clock moves on and the frame's timer fires.
  void Advance(std::chrono::milliseconds by) {
    now_ += by;
    line_.Tick();
  }
  // The journal's writes since `mark`, as "write ..." lines.
  std::vector<std::string> WritesSince(std::size_t mark) const {
    std::vector<std::string> writes;
    for (const std::string& entry : platform_.Since(mark))
      if (entry.rfind("write ", 0) == 0) writes.push_back(entry);
    return writes;
  }

  fake::FakeSerialPlatform platform_;
  SerialLink link_{platform_};
  std::chrono::milliseconds now_{0};
  StationLine line_{link_, [this] { return now_; }};
  Railway railway_{line_};
};

}  // namespace ferrox
