#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <string>

#include "language/translate.h"
#include "station/line/station_line.h"
#include "station/railway/loco_state.h"
#include "station/railway/railway.h"
#include "station/serial/serial_link.h"

namespace ferrox {

// A message box as the panel shows it: no owner window, task-modal.
struct PanelMessage {
  const char* text;
  const char* caption;
  uint32_t style;  // MB_* bits, as Windows numbers them
};

// The style bits a frame without Windows message boxes needs to know.
inline constexpr uint32_t kMessageButtonsMask = 0x000F;
inline constexpr uint32_t kMessageOkCancel = 0x0001;         // MB_OKCANCEL (MB_OK is 0)
inline constexpr uint32_t kMessageIconMask = 0x00F0;
inline constexpr uint32_t kMessageIconQuestion = 0x0020;     // MB_ICONQUESTION
inline constexpr uint32_t kMessageIconExclamation = 0x0030;  // MB_ICONEXCLAMATION

inline constexpr int kMessageOk = 1;      // IDOK
inline constexpr int kMessageCancel = 2;  // IDCANCEL

// The panel's own message boxes, in English; Translated gives them in the
// user's language, as they are shown.
inline constexpr PanelMessage kExitQuestion = {TrLater("Exit Ferrox?"), TrLater("Are you sure?"), 0x2021};
inline constexpr PanelMessage kConnectionMessage = {TrLater("Please check your internet connection..."),
                                                    TrLater("Error connecting to the Internet..."), 0x2030};
inline constexpr PanelMessage kPortFailureMessage = {kPortFailureText, kPortFailureCaption,
                                                     0x2030};

// `message` with its text and caption in the user's language.
PanelMessage Translated(const PanelMessage& message);

// What the event handling needs of the panel window. Each frame does these
// with its toolkit's controls; tests script them.
class PanelView {
 public:
  virtual ~PanelView() = default;

  // Whether a check box is ticked or an option button selected.
  virtual bool IsChecked(int id) = 0;
  // Writes a control's text.
  virtual void SetText(int id, const std::string& text) = 0;
  // Whether writing the speed box's text makes the box report the change by
  // itself, at once, before SetText returns, even when the text did not
  // change (a Windows edit control does). When it does not, the slider
  // handling sends the Speed command itself after the write.
  virtual bool SpeedBoxReportsWrites() const = 0;
  // Shows a message box and returns the button pressed (kMessageOk, ...).
  virtual int ShowMessage(const PanelMessage& message) = 0;
  // Hands the address to the program that opens it, maximised; true when
  // that worked.
  virtual bool OpenWebPage(const char* address) = 0;
  // Ends the panel with the result 0. Nothing may touch the panel afterwards.
  virtual void EndPanel() = 0;
  // Shows the state's speed step on the slider and in the speed box, its
  // light in the Function box and F1-F4 in their boxes, and sends nothing:
  // no change notification of a control may reach the event handling (a
  // Windows speed box reports the write, and that report must be swallowed).
  // A frame that keeps this default does not follow changes made elsewhere.
  virtual void ShowLoco(const LocoState& state) { (void)state; }
  // A message about the command station (a start that failed, an outage, a
  // refused command): the frame shows it later, from its event loop, never
  // inside this call, which may come from deep inside the line's handling
  // (see PanelNotices). A frame that keeps this default shows nothing.
  virtual void Notice(const std::string& text) { (void)text; }
  // The line's command set in use or chosen has changed: the frame shows it
  // again where it shows it (the port options' tooltips, PortOptionToolTip).
  virtual void ShowLineMode() {}
};

// Everything one event may change or use.
struct PanelContext {
  LocoState& state;
  SerialLink& link;
  PanelView& view;
  // The shared railway that phones drive too: every command of the panel
  // goes through it (Railway::Drive, with the panel's state as its source),
  // and its command set sends it; in P50 the same bytes as without it.
  // Null: the panel alone, sending P50 over `link` itself. Start / Initialize
  // opens `link` either way.
  Railway* railway = nullptr;
  // The line in the command set chosen for it: Start / Initialize starts it
  // (StationLine::Start, with power on), and its result comes to the view.
  // The context must then outlive the start, which may end later. Null:
  // Start / Initialize is the link's own Initialize, P50 only.
  StationLine* line = nullptr;
  // Whether the user was told that another device holds the panel's
  // locomotive, and the box has taken no command for it since.
  bool heldTold = false;
};

// The panel's event handling, in the plain terms every frame reports. Each
// action updates the locomotive state before it writes a text or sends a
// command, so a command built during a re-entry carries the new values.
// Everything runs on the panel's one thread; the handling keeps nothing of
// its own between events.

// The user clicked (or pressed Space on) the control `id`: a push button, a
// check box or an option button. The action depends on the identifier
// alone; identifiers without one (labels, the slider, the speed box, the
// dialog's own OK and Cancel) do nothing.
void ControlClicked(PanelContext& panel, int id);

// The speed box's text changed, typed by the user or written by the slider
// handling: sends the speed step held in the state (the text is not read).
void SpeedTextChanged(PanelContext& panel);

// The slider reports `position`, whether or not the thumb moved: stores the
// step, shows it in the speed box and sends one Speed command. A frame
// reports each key press, each page step of a click in the channel and each
// position a drag passes; the end of a drag or a key press reports nothing.
void SliderMoved(PanelContext& panel, uint16_t position);

// Another throttle or the box changed a locomotive: when it is the one at the
// panel's address, and the panel did not make the change itself (its source
// is not `state`), the panel takes over its speed step (the command set's
// step of the fine speed), light and F1-F4 and shows
// them with ShowLoco, sending nothing. The panel's address never changes.
void FollowLoco(LocoState& state, PanelView& view, const LocoChange& change);

// The box refused a command for `address` (another device holds the
// locomotive): when it is the panel's, the view's Notice says so, once for a
// run of refusals, so that a slider drag against a held locomotive gives one
// message, not one per step. Other addresses: nothing.
void LocoRefusedByBox(PanelContext& panel, int address);
// The box took a command for `address`: when it is the panel's, the next
// refusal is told again.
void LocoAcceptedByBox(PanelContext& panel, int address);

// Whether the panel holds the locomotive at `address`: its own address.
bool PanelHolds(const PanelContext& panel, int address);

// The panel's context menu on its background: the two command sets, the
// chosen one checked. Picking one chooses it for the next Start /
// Initialize (the one in use stays until then).
struct LineModeItem {
  LineMode mode;
  const char* text;
  bool checked;
};
std::array<LineModeItem, 2> LineModeMenu(const StationLine& line);
void LineModeChosen(PanelContext& panel, LineMode mode);

// The words for a command set, as the menu and the tooltips say it, in the
// user's language.
const char* LineModeText(LineMode mode);

// A port option's tooltip, one line: its name (PortOptionName), then the command set
// and rate in use and, when another is chosen, that one from the next Start.
std::string PortOptionToolTip(const char* port, std::string_view device, const StationLine& line);

// The command station's messages, one message box at a time and never from
// inside the line's handling: a message box runs a nested event loop, and
// the line must go on meanwhile. Take queues the text and says whether the
// frame should call ShowWaiting from its event loop soon (once per batch);
// ShowWaiting shows every waiting message in turn, also those taken while a
// box is open, and returns when none is left. At most kMaxWaiting wait; a
// text equal to one waiting is not queued twice.
class PanelNotices {
 public:
  static constexpr std::size_t kMaxWaiting = 4;
  bool Take(const std::string& text);
  void ShowWaiting(PanelView& view);

 private:
  std::deque<std::string> waiting_;
  bool scheduled_ = false;
  bool showing_ = false;
};

// The box of one of them: the command station's caption, OK, the
// exclamation mark, task-modal.
PanelMessage NoticeMessage(const std::string& text);

// The five boxes that show the state, Function and F1 to F4, each with
// whether the state has it switched on.
struct BoxShown {
  int id;
  bool ticked;
};
std::array<BoxShown, 5> BoxesShown(const LocoState& state);

// The texts the panel shows for the decoder address and the speed step.
std::string AddressText(const LocoState& state);
std::string SpeedText(const LocoState& state);

// The speed slider's keyboard, as the Windows trackbar has it: Left and Up
// one step down, Right and Down one step up, Page Up and Page Down a page
// down and up, Home and End to the ends. Every key is reported, also where
// the thumb cannot move further.
enum class SliderKey { Left, Right, Up, Down, PageUp, PageDown, Home, End };

inline constexpr int kSliderMin = 0;
inline constexpr int kSliderMax = 14;
// A trackbar's page is a fifth of its range.
inline constexpr int kSliderPage = (kSliderMax - kSliderMin) / 5;

// Where the key takes a slider at `position`, within kSliderMin..kSliderMax.
int SliderKeyPosition(SliderKey key, int position);

}  // namespace ferrox
