// The native panel following other throttles: the real widgets take the
// values, and nothing is written to the line by the panel while they do.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "panel/control_ids.h"
#include "qt/panel_window.h"
#include "station/railway.h"
#include "station/serial_link.h"
#include "tests/qt/offscreen_qt_test.h"
#include "tests/station/fake_serial_port.h"

namespace ferrox {
namespace {

class PanelFollowTest : public OffscreenQtTest {
 protected:
  void SetUp() override {
    window_ = std::make_unique<PanelWindow>(state_, link_, PortMap{}, &railway_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_TRUE(link_.Initialize("COM1"));
    driver_.journal.clear();
  }

  template <typename Widget = QWidget>
  Widget* Control(int id) {
    return window_->findChild<Widget*>(QString::number(id));
  }
  std::vector<std::string> Writes() const {
    std::vector<std::string> writes;
    for (const std::string& call : driver_.journal)
      if (call.rfind("write ", 0) == 0) writes.push_back(call);
    return writes;
  }
  bool Ticked(int id) { return Control<QCheckBox>(id)->isChecked(); }

  fake::FakeSerialPlatform driver_;
  SerialLink link_{driver_};
  Railway railway_{link_};
  LocoState state_;
  std::unique_ptr<PanelWindow> window_;
};

TEST_F(PanelFollowTest, ControlsTakeAPhonesChangesAndTheLineGetsOnlyThePhonesCommands) {
  const int phone = 0;  // a source that is not the panel
  railway_.SetSpeed(1, 7, &phone);
  railway_.SetLight(1, true, &phone);
  railway_.SetF(1, 3, true, &phone);
  QApplication::processEvents();
  EXPECT_EQ(Control<QSlider>(IDC_SPEED_SLIDER)->value(), 7);
  EXPECT_EQ(Control<QLineEdit>(IDC_SPEED_VALUE)->text(), "7");
  EXPECT_TRUE(Ticked(IDC_FUNCTION));
  EXPECT_TRUE(Ticked(IDC_F3));
  EXPECT_FALSE(Ticked(IDC_F1));
  EXPECT_EQ(Writes(), (std::vector<std::string>{"write 7 1", "write 23 1", "write 68 1"}));

  // The panel goes on from what it shows.
  QTest::mouseClick(Control(IDC_F1), Qt::LeftButton);
  EXPECT_EQ(Writes().back(), "write 69 1");
  EXPECT_EQ(railway_.Loco(1).state.FBits(), 5);
}

TEST_F(PanelFollowTest, AnotherAddressLeavesThePanelAsItIs) {
  const int phone = 0;
  railway_.SetSpeed(2, 7, &phone);
  railway_.SetF(2, 1, true, &phone);
  QApplication::processEvents();
  EXPECT_EQ(Control<QSlider>(IDC_SPEED_SLIDER)->value(), 0);
  EXPECT_FALSE(Ticked(IDC_F1));
}

}  // namespace
}  // namespace ferrox
