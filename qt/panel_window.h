#pragma once

#include <QWidget>

#include <map>
#include <string>
#include <vector>

#include "panel/layout.h"
#include "panel/panel_events.h"
#include "station/serial/serial_port_posix.h"

namespace ferrox {

class ProgrammingDialog;

// The panel as a Qt window: built from the control, font and colour tables,
// with the button images and the icon from the program's resources. Its
// slots only translate the widgets' signals into the panel's events; every
// decision is made there.
//
// Each control is a direct child named by its identifier ("1004" for F1),
// made in the order of the control table, which is also the Tab order and
// the stacking order (a later control lies above an earlier one). The window
// has a fixed size; the window manager's close command ends the program at
// once.
//
// Given the shared railway, the panel records its commands there and
// follows what phones (and, in P50X, the box) do to the locomotive at its
// address. Given the station line, Start / Initialize starts it in the
// chosen command set, the background's context menu chooses that set, the
// port options' tooltips say which is in use, and the command station's
// messages are shown one box at a time (and each printed on stderr). Given
// both, the background's menu also opens the Program decoder window.
class PanelWindow final : public QWidget, public PanelView, public RailwayObserver {
 public:
  // `ports` tells each port option which device it stands for. The state,
  // the link and the railway (if any) must outlive the window.
  PanelWindow(LocoState& state, SerialLink& link, const PortMap& ports,
              Railway* railway = nullptr, StationLine* line = nullptr);
  ~PanelWindow() override;

  // The browser throttle's addresses and what its pages may do (web::
  // AccessSummary's words): the background's menu then offers them, with a
  // QR code. None: no such item.
  void SetPageAddresses(std::vector<std::string> addresses, std::string access);

  // PanelView
  bool IsChecked(int id) override;
  void SetText(int id, const std::string& text) override;
  // A QLineEdit reports only the user's edits, not a text written to it.
  bool SpeedBoxReportsWrites() const override { return false; }
  int ShowMessage(const PanelMessage& message) override;
  bool OpenWebPage(const char* address) override;
  void EndPanel() override;
  // Sets the slider, the speed box and the check boxes; none of them
  // reports a value set by the program, so nothing is sent.
  void ShowLoco(const LocoState& state) override;
  // Printed on stderr at once, shown in a message box from the event loop.
  void Notice(const std::string& text) override;
  void ShowLineMode() override;

  // RailwayObserver
  void LocoChanged(const LocoChange& change) override;
  void PowerChanged(TrackPower) override {}
  void StationNotice(const std::string& text) override { Notice(text); }
  void LocoRefused(int address, const std::string&) override { LocoRefusedByBox(context_, address); }
  void LocoAccepted(int address) override { LocoAcceptedByBox(context_, address); }
  bool Holds(int address) const override { return PanelHolds(context_, address); }

 protected:
  // Tab and Shift+Tab walk the tab stops in the order of the control table,
  // each port option included, as a dialog does; Qt on its own would take
  // the four options as one stop.
  bool focusNextPrevChild(bool next) override;
  // Whenever the panel becomes the active window (at start, after a message
  // box, back from another window), the focus goes to the first tab stop,
  // as the Windows panel's dialog manager sets it: never back to the
  // control used last, which Space or Enter would press again.
  void changeEvent(QEvent* event) override;
  // The background's menu: the two command sets, the chosen one checked,
  // the Program decoder window, and the browser throttle's address.
  void contextMenuEvent(QContextMenuEvent* event) override;

 private:
  QWidget* MakeControl(const ControlSpec& row);
  void FocusFirstTabStop();

  PanelContext context_;
  std::map<int, QWidget*> controls_;  // owned by the window
  std::map<int, std::string> portDevices_;  // each port option's device
  PanelNotices notices_;
  // The Program decoder window, made when first asked for; owned by the
  // panel as its child.
  ProgrammingDialog* programming_ = nullptr;
  std::vector<std::string> pageAddresses_;
  std::string pageAccess_;
};

}  // namespace ferrox
