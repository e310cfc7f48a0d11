#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>

#include "tests/e2e/harness/session.h"

namespace ferrox::e2e {

// What the panel shows that the user's actions change.
struct PanelState {
  bool f1 = false, f2 = false, f3 = false, f4 = false, function = false;
  std::string ports;  // the selected option buttons, e.g. "1" (or "1,3" if two were)
  int slider = 0;
  std::string speedBox;
  std::string address;

  friend bool operator==(const PanelState&, const PanelState&) = default;
  friend std::ostream& operator<<(std::ostream& out, const PanelState& s) {
    return out << "{F1 " << s.f1 << ", F2 " << s.f2 << ", F3 " << s.f3 << ", F4 " << s.f4
               << ", Function " << s.function << ", COM " << s.ports << ", slider " << s.slider
               << ", speed box \"" << s.speedBox << "\", address \"" << s.address << "\"}";
  }
};

// A test of ferrox.exe under Wine: Open() starts the program in a session of
// its own; TearDown() saves a screenshot of the panel if it is still up and
// none was taken, then ends the session.
class PanelTest : public ::testing::Test {
 protected:
  void Open(SessionOptions options = {});
  void TearDown() override;

  Session& session() { return *session_; }
  DriverClient& driver() { return session_->driver(); }
  const SimLog& com(int port) { return session_->sim(port); }

  // One left click on the control, handled by the panel when it returns.
  void Click(int id);
  // Key presses ("tab", "alt+f4", "right", ...), handled when it returns.
  void Keys(const std::string& keys);
  PanelState State();
  std::string Text(int id);
  // Waits until COMn has received at least `count` bytes; returns them all.
  Bytes AwaitBytes(int port, size_t count);

  // "Suite.Test" of the running test, for file names.
  static std::string TestName();

 private:
  std::unique_ptr<Session> session_;
};

}  // namespace ferrox::e2e
