// The native frame's translation of widget events, in-process on Qt's
// offscreen platform: Qt's own key and mouse events on the real widgets,
// the bytes checked at a scripted serial driver. The real-input tests of
// the whole program are end to end; these show a translation fault fast.

#include "qt/panel_window.h"

#include <QApplication>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSlider>
#include <QStyle>
#include <QStyleOptionSlider>
#include <QTest>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "panel/control_ids.h"
#include "station/p50/p50_command_station.h"
#include "station/railway/railway.h"
#include "station/serial/serial_link.h"
#include "tests/qt/offscreen_qt_test.h"
#include "tests/station/fake_serial_port.h"

namespace ferrox {
namespace {

class PanelWindowTest : public OffscreenQtTest {
 protected:
  void SetUp() override {
    PortMap ports;
    ports.Assign(3, "/dev/ttyUSB0");
    window_ = std::make_unique<PanelWindow>(state_, link_, ports, &railway_);
    window_->show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(window_.get()));
    ASSERT_TRUE(link_.Initialize("COM1"));
    driver_.journal.clear();
  }

  template <typename Widget = QWidget>
  Widget* Control(int id) {
    return window_->findChild<Widget*>(QString::number(id));
  }
  // The commands written since the port was opened, as "write b1 b2".
  std::vector<std::string> Writes() const {
    std::vector<std::string> writes;
    for (const std::string& call : driver_.journal)
      if (call.rfind("write ", 0) == 0) writes.push_back(call);
    return writes;
  }

  bool Ticked(int id) { return Control<QCheckBox>(id)->isChecked(); }

  fake::FakeSerialPlatform driver_;
  SerialLink link_{driver_};
  // Phones drive through the same railway: the panel follows their changes
  // at its address.
  P50CommandStation p50_{link_};
  Railway railway_{p50_};
  LocoState state_;
  std::unique_ptr<PanelWindow> window_;
};

// The trackbar's keys: Up goes down, every press is reported once, also at
// an end where the thumb stays, and the speed box shows the step.
TEST_F(PanelWindowTest, SliderKeysReportEveryPressAsTheTrackbarDoes) {
  auto* slider = Control<QSlider>(IDC_SPEED_SLIDER);
  ASSERT_NE(slider, nullptr);
  slider->setFocus();
  for (Qt::Key key : {Qt::Key_End, Qt::Key_End, Qt::Key_Up, Qt::Key_PageDown, Qt::Key_Home,
                      Qt::Key_Left, Qt::Key_Down})
    QTest::keyClick(slider, key);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"write 14 1", "write 14 1", "write 13 1",
                                                "write 14 1", "write 0 1", "write 0 1",
                                                "write 1 1"}));
  EXPECT_EQ(slider->value(), 1);
  EXPECT_EQ(Control<QLineEdit>(IDC_SPEED_VALUE)->text(), "1");
}

// A click in the channel beside the thumb is one page step, reported once.
TEST_F(PanelWindowTest, ClickInTheChannelStepsOnePage) {
  auto* slider = Control<QSlider>(IDC_SPEED_SLIDER);
  QStyleOptionSlider option;
  option.initFrom(slider);
  option.orientation = slider->orientation();
  option.minimum = slider->minimum();
  option.maximum = slider->maximum();
  option.tickPosition = slider->tickPosition();
  const QRect groove = slider->style()->subControlRect(QStyle::CC_Slider, &option,
                                                      QStyle::SC_SliderGroove, slider);
  const QPoint beside(groove.left() + groove.width() * 3 / 4, groove.center().y());
  QTest::mousePress(slider, Qt::LeftButton, {}, beside);
  QTest::mouseRelease(slider, Qt::LeftButton, {}, beside);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"write 2 1"}));
}

TEST_F(PanelWindowTest, BoxesAndButtonsSendTheirCommands) {
  QTest::mouseClick(Control(IDC_F1), Qt::LeftButton);
  QTest::mouseClick(Control(IDC_FUNCTION), Qt::LeftButton);
  QTest::mouseClick(Control(IDC_ADDRESS_UP), Qt::LeftButton);
  QTest::mouseClick(Control(IDC_DIRECTION), Qt::LeftButton);
  QTest::mouseClick(Control(IDC_STOP), Qt::LeftButton);
  EXPECT_EQ(Writes(), (std::vector<std::string>{"write 65 1", "write 16 1", "write 31 2", "write 97"}));
  EXPECT_EQ(window_->findChild<QLabel*>(QString::number(IDC_ADDRESS))->text(), " 2");
}

// Typing sends the step held, once per change of the text; the slider stays.
TEST_F(PanelWindowTest, TypingIntoTheSpeedBoxSendsTheHeldStep) {
  auto* slider = Control<QSlider>(IDC_SPEED_SLIDER);
  slider->setFocus();
  QTest::keyClick(slider, Qt::Key_Right);
  auto* box = Control<QLineEdit>(IDC_SPEED_VALUE);
  box->setFocus();
  QTest::keyClicks(box, "42");
  EXPECT_EQ(Writes(), (std::vector<std::string>{"write 1 1", "write 1 1", "write 1 1"}));
  EXPECT_EQ(slider->value(), 1);
}

// The port options choose; each names the device it stands for.
TEST_F(PanelWindowTest, PortOptionsChooseAndNameTheirDevices) {
  auto* com3 = Control<QRadioButton>(IDC_COM3);
  EXPECT_EQ(com3->toolTip(), "COM3: /dev/ttyUSB0");
  EXPECT_EQ(Control(IDC_COM2)->toolTip(), "COM2: /dev/ttyS1");
  EXPECT_TRUE(Control<QRadioButton>(IDC_COM1)->isChecked());
  QTest::mouseClick(com3, Qt::LeftButton);
  EXPECT_EQ(state_.PortName(), "COM3");
  EXPECT_FALSE(Control<QRadioButton>(IDC_COM1)->isChecked());
  EXPECT_EQ(Writes(), std::vector<std::string>{});
}

// The panel opens on the port and address that the state starts with,
// the address as the plain number.
TEST_F(PanelWindowTest, OpensOnTheStatesPortAndAddress) {
  LocoState state("COM4", 7);
  PanelWindow window(state, link_, PortMap());
  for (int id : {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4})
    EXPECT_EQ(window.findChild<QRadioButton*>(QString::number(id))->isChecked(), id == IDC_COM4) << id;
  EXPECT_EQ(window.findChild<QLabel*>(QString::number(IDC_ADDRESS))->text(), "7");
  EXPECT_EQ(Writes(), std::vector<std::string>{});
}

// Tab walks the table's tab stops in order, each port option included, and
// comes round; Shift+Tab goes back. Focusing an option does not select it.
TEST_F(PanelWindowTest, TabWalksEveryTabStopInTableOrder) {
  std::vector<std::string> expected, seen;
  for (const ControlSpec& c : PanelControls())
    if (IsTabStop(c.style)) expected.push_back(std::to_string(c.id));
  expected.push_back(expected.front());

  Control(IDC_SPEED_SLIDER)->setFocus();
  for (size_t i = 0; i < expected.size(); ++i) {
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
    seen.push_back(QApplication::focusWidget()->objectName().toStdString());
  }
  EXPECT_EQ(seen, expected);
  QTest::keyClick(QApplication::focusWidget(), Qt::Key_Backtab, Qt::ShiftModifier);
  EXPECT_EQ(QApplication::focusWidget()->objectName().toStdString(), expected[expected.size() - 2]);
  EXPECT_EQ(state_.PortName(), "COM1");
  EXPECT_TRUE(Control<QRadioButton>(IDC_COM1)->isChecked());
}

// The native panel following other throttles: the real widgets take the
// values, and nothing is written to the line by the panel while they do.
TEST_F(PanelWindowTest, ControlsTakeAPhonesChangesAndTheLineGetsOnlyThePhonesCommands) {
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

TEST_F(PanelWindowTest, AnotherAddressLeavesThePanelAsItIs) {
  const int phone = 0;
  railway_.SetSpeed(2, 7, &phone);
  railway_.SetF(2, 1, true, &phone);
  QApplication::processEvents();
  EXPECT_EQ(Control<QSlider>(IDC_SPEED_SLIDER)->value(), 0);
  EXPECT_FALSE(Ticked(IDC_F1));
}

}  // namespace
}  // namespace ferrox
