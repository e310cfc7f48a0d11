#pragma once

#include <cstdint>
#include <string>

#include "station/loco_state.h"
#include "station/serial_link.h"

namespace ferrox {

// The window messages and notification codes the panel reacts to, with the
// values Windows gives them.
namespace panel_msg {
inline constexpr uint32_t kCommand = 0x0111;  // WM_COMMAND
inline constexpr uint32_t kHScroll = 0x0114;  // WM_HSCROLL
inline constexpr uint16_t kEditChange = 0x0300;  // EN_CHANGE
// Trackbar scroll codes.
inline constexpr uint16_t kLineUp = 0, kLineDown = 1, kPageUp = 2, kPageDown = 3;
inline constexpr uint16_t kThumbPosition = 4, kThumbTrack = 5, kTop = 6, kBottom = 7;
inline constexpr uint16_t kEndTrack = 8;
}  // namespace panel_msg

// A message box as the panel shows it: no owner window, task-modal.
struct PanelMessage {
  const char* text;
  const char* caption;
  uint32_t style;  // MB_* bits
};

inline constexpr int kMessageOk = 1;  // IDOK

inline constexpr PanelMessage kExitQuestion = {"Exit Ferrox?", "Are you sure?", 0x2021};
inline constexpr PanelMessage kConnectionMessage = {
    "Please check your internet connection...", "Error connecting to the Internet...", 0x2030};

// What the event handling needs of the panel window. The Windows layer does
// these with the controls; tests script them.
class PanelView {
 public:
  virtual ~PanelView() = default;

  // Whether a check box is ticked or an option button selected.
  virtual bool IsChecked(int id) = 0;
  // The speed slider's position.
  virtual int32_t SliderPosition() = 0;
  // Writes a control's text. Writing the speed box's text makes the box
  // report the change at once, which re-enters the handler with EN_CHANGE
  // before this returns, even when the text did not change.
  virtual void SetText(int id, const std::string& text) = 0;
  // Shows a message box and returns the button pressed.
  virtual int ShowMessage(const PanelMessage& message) = 0;
  // Hands the address to the program that opens it, maximised; true when
  // that worked.
  virtual bool OpenWebPage(const char* address) = 0;
  // Ends the panel with the result 0. Nothing may touch the panel afterwards.
  virtual void EndPanel() = 0;
};

// Everything one event may change or use.
struct PanelContext {
  LocoState& state;
  SerialLink& link;
  PanelView& view;
};

// The panel's one event handler: acts on WM_COMMAND and WM_HSCROLL, and on
// nothing else. Each action updates the locomotive state before it writes a
// text or sends a command, so a command built during a re-entry carries the
// new values. Always returns 0, so the window layer's own answers follow.
int32_t HandlePanelEvent(PanelContext& panel, uint32_t message, uint64_t wParam, int64_t lParam);

// The texts the panel shows for the decoder address and the speed step.
std::string AddressText(const LocoState& state);
std::string SpeedText(const LocoState& state);

}  // namespace ferrox
