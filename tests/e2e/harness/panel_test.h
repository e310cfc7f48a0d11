#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <vector>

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

// What every panel test does: Open() starts the program under test in a
// session of its own; TearDown() saves a screenshot of the panel if it is
// still up and none was taken, then ends the session. The program comes
// from the test's parameter (PanelTest, PanelCaseTest).
class PanelTestBase : public ::testing::Test {
 protected:
  virtual Program program() const = 0;
  const ProgramTraits& traits() const { return TraitsOf(program()); }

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
  // Start / Initialize on a P50X line (COM1), until the line runs: the
  // panel polls the box for changes once it has read the answer to the
  // start's last command, some time after the box sent it (ferrox.exe
  // reads its port on a 10 ms timer); its background menu offers the
  // Program decoder window only then.
  void StartP50xLine();
  // The background menu's Program decoder... item: P50, P50X, then past
  // the separator.
  void PickProgramDecoder();
  // Waits until COMn has received at least `count` bytes; returns them all.
  Bytes AwaitBytes(int port, size_t count);

  // "Program_Suite.Test_Case" of the running test, for file names.
  static std::string TestName();

 private:
  std::unique_ptr<Session> session_;
};

// A test of both programs: TEST_P(Suite, Name) with a fixture derived from
// PanelTest, and FERROX_E2E_BOTH_PROGRAMS(Suite) once, which runs it as
// Wine/Suite.Name/0 and Native/Suite.Name/0.
class PanelTest : public PanelTestBase, public ::testing::WithParamInterface<Program> {
 protected:
  Program program() const override { return GetParam(); }
};

#define FERROX_E2E_BOTH_PROGRAMS(Suite)                                                    \
  INSTANTIATE_TEST_SUITE_P(Wine, Suite, ::testing::Values(::ferrox::e2e::Program::Wine)); \
  INSTANTIATE_TEST_SUITE_P(Native, Suite, ::testing::Values(::ferrox::e2e::Program::Native))

// A test of both programs over a table of cases: the parameter is the
// program and one case. Instantiate it once per program, e.g.
//   INSTANTIATE_TEST_SUITE_P(Native, Suite,
//       ::testing::Combine(::testing::Values(Program::Native), ::testing::ValuesIn(cases)),
//       CaseName<Case>);
// for Native/Suite.Name/<case name>. A case type has a `name`.
template <typename Case>
class PanelCaseTest : public PanelTestBase, public ::testing::WithParamInterface<std::tuple<Program, Case>> {
 protected:
  Program program() const override { return std::get<0>(this->GetParam()); }
  const Case& Param() const { return std::get<1>(this->GetParam()); }
};

// Faults, one per line, indented under a failed check.
inline std::string FaultLines(const std::vector<std::string>& faults) {
  std::string out;
  for (const std::string& fault : faults) out += "\n  " + fault;
  return out;
}

template <typename Case>
std::string CaseName(const ::testing::TestParamInfo<std::tuple<Program, Case>>& info) {
  return std::get<1>(info.param).name;
}

}  // namespace ferrox::e2e
