#include "tests/e2e/harness/panel_test.h"

#include <algorithm>
#include <vector>

#include "panel/control_ids.h"
#include "tests/e2e/harness/session_parts.h"

namespace ferrox::e2e {

std::string PanelTestBase::TestName() {
  const ::testing::TestInfo* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = std::string(info->test_suite_name()) + "." + info->name();
  for (char& c : name)
    if (c == '/') c = '_';
  return name;
}

void PanelTestBase::Open(SessionOptions options) {
  session_ = std::make_unique<Session>(TestName(), std::move(options), program());
}

void PanelTestBase::TearDown() {
  if (!session_) return;
  if (!session_->screenshotTaken() && session_->ProgramRunning()) session_->Screenshot();
  session_.reset();
}

void PanelTestBase::Click(int id) { driver().Do("click " + std::to_string(id)); }

void PanelTestBase::Keys(const std::string& keys) { driver().Do("key " + keys); }

PanelState PanelTestBase::State() {
  std::string a = driver().Do("state");
  PanelState s;
  s.f1 = IntField(a, "f1") == 1;
  s.f2 = IntField(a, "f2") == 1;
  s.f3 = IntField(a, "f3") == 1;
  s.f4 = IntField(a, "f4") == 1;
  s.function = IntField(a, "fn") == 1;
  s.ports = Field(a, "com");
  s.slider = IntField(a, "pos");
  s.speedBox = Field(a, "speed");
  s.address = Field(a, "address");
  return s;
}

std::string PanelTestBase::Text(int id) { return Unescape(driver().Do("text " + std::to_string(id))); }

void PanelTestBase::StartP50xLine() {
  Click(IDC_START);
  const auto polled = [&] {
    const std::vector<SimRecord> records = com(1).Records();
    return std::any_of(records.begin(), records.end(), IsChangePoll);
  };
  ASSERT_TRUE(Poll(20s, polled)) << "the line does not run: " << ::testing::PrintToString(CommandLines(com(1).Records()));
}

void PanelTestBase::PickProgramDecoder() {
  driver().Do("rightclickat 10 250");
  Keys("down down down enter");
}

Bytes PanelTestBase::AwaitBytes(int port, size_t count) { return com(port).WaitForBytes(count); }

}  // namespace ferrox::e2e
