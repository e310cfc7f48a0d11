#pragma once

// The P50X engine over the scripted fake line and a fake clock: the fixture
// records every command the engine writes and what it tells the railway,
// and lets a test play the box's answers and move the clock.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <initializer_list>
#include <set>
#include <string>
#include <vector>

#include "station/p50x/p50x_station.h"
#include "station/railway/command_station.h"
#include "station/serial/serial_link.h"
#include "tests/station/fake_serial_port.h"

namespace ferrox::p50x_fixture {

using fake::Hex;
using std::chrono::milliseconds;
using Lines = std::vector<std::string>;

inline std::string Describe(int address, const LocoDrive& drive) {
  std::string text = "loco " + std::to_string(address) + ": speed " + std::to_string(drive.speed) +
                     (drive.forward ? " forward" : " reverse");
  for (int k = 0; k <= kMaxFunction; ++k) {
    if (drive.F(k)) text += " F" + std::to_string(k);
  }
  return text;
}

inline LocoDrive Drive(int speed, bool forward, std::initializer_list<int> functions = {}) {
  LocoDrive drive;
  drive.speed = speed;
  drive.forward = forward;
  for (int k : functions) drive.SetF(k, true);
  return drive;
}

// What the engine told the railway, one line per call.
class RecordingListener final : public StationListener {
 public:
  Lines told;
  void LocoReported(int address, const LocoDrive& drive) override { told.push_back(Describe(address, drive)); }
  void PowerReported(bool on) override { told.push_back(on ? "power on" : "power off"); }
  void LocoRefused(int address, const std::string& why) override {
    told.push_back("refused " + std::to_string(address) + ": " + why);
  }
  void StationNotice(const std::string& text) override {
    told.push_back("notice: " + text);
    if (onNotice) onNotice();
  }
  bool Follows(int address) override { return held.count(address) > 0; }
  // A railway that acts on what it is told, from inside the call.
  std::function<void()> onNotice;
  // The locomotives a view holds.
  std::set<int> held;
};

class P50xStationTest : public ::testing::Test {
 protected:
  P50xStationTest() {
    station_.SetListener(&listener_);
    platform_.onWrite = [this](const std::string&, std::span<const uint8_t> bytes) { wire_.push_back(Hex(bytes)); };
  }

  // The commands written since the last call.
  Lines Written() {
    Lines written;
    written.swap(wire_);
    return written;
  }
  // What the listener was told since the last call.
  Lines Told() {
    Lines told;
    told.swap(listener_.told);
    return told;
  }

  // The box sends `bytes` and the frame's readable event fires.
  void Answer(std::initializer_list<uint8_t> bytes) { Answer(std::vector<uint8_t>(bytes)); }
  void Answer(const std::vector<uint8_t>& bytes) {
    auto& queue = platform_.devices["COM1"].received;
    queue.insert(queue.end(), bytes.begin(), bytes.end());
    station_.OnReadable();
  }
  // The clock moves on and the frame's timer fires.
  void Advance(milliseconds by) {
    now_ += by;
    station_.Tick();
  }

  void Open() { ASSERT_TRUE(link_.Open("COM1")); }

  // Starts against a box that takes P50 and P50X (track power on), and
  // forgets the start's traffic.
  void StartMixed() {
    Open();
    station_.Start(false, [this](const P50xStation::StartResult& result) { results_.push_back(result); });
    Answer({0x00});
    Answer({0x08});
    ASSERT_EQ(results_.size(), 1u);
    ASSERT_TRUE(results_[0].ok);
    Written();
    Told();
    results_.clear();
  }

  fake::FakeSerialPlatform platform_;
  SerialLink link_{platform_};
  RecordingListener listener_;
  milliseconds now_{5000};
  P50xStation station_{link_, [this] { return now_; }};
  Lines wire_;
  std::vector<P50xStation::StartResult> results_;
};

}  // namespace ferrox::p50x_fixture
