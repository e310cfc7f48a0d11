#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <variant>

#include "station/line/station_line.h"
#include "station/p50x/p50x_programmer.h"

namespace ferrox {

class Railway;

// The "Program decoder" window: a small window of its own beside the panel
// (which keeps its fixed size), for reading and writing a decoder's CVs on
// the programming track, or writing them on the main to the panel's
// locomotive while it runs. Its layout as data and every decision of its
// event handling live here; each frame only builds the window from the
// table and translates its toolkit's events.

// Child identifiers of the window's controls.
enum ProgrammingControlId : int {
  IDC_PROG_TRACK = 1101,   // option: the programming track
  IDC_PROG_MAIN = 1102,    // option: on the main, the panel's locomotive
  IDC_PROG_WHAT_LABEL = 1103,
  IDC_PROG_WHAT = 1104,    // drop-down list of the common CVs
  IDC_PROG_CV_LABEL = 1105,
  IDC_PROG_CV = 1106,      // edit: the CV, 1-1024
  IDC_PROG_VALUE_LABEL = 1107,
  IDC_PROG_VALUE = 1108,   // edit: the value, 0-255 (the long address 1-10239)
  IDC_PROG_PAGED = 1109,   // check box: paged mode, for old decoders
  IDC_PROG_RESTORE = 1110, // check box: track power on again afterwards
  IDC_PROG_STATUS = 1111,  // label: the progress, the result or the reason
  IDC_PROG_READ = 1112,
  IDC_PROG_WRITE = 1113,
  IDC_PROG_CANCEL = 1114,
  IDC_PROG_CLOSE = 1115,
};

enum class ProgrammingControlKind { Label, OptionButton, CheckBox, Edit, DropDown, Button };

// One control; positions and sizes in dialog units of the panel font, as
// the panel's own table.
struct ProgrammingControlSpec {
  int id;
  ProgrammingControlKind kind;
  const char* text;  // null where the event handling writes it
  int x, y, w, h;
};

struct ProgrammingWindowFrame {
  const char* title;
  int w, h;
};

extern const ProgrammingWindowFrame kProgrammingWindow;
// The window's questions as message boxes: its title as caption, OK and
// Cancel, the question mark, task-modal (MB_* bits, as Windows numbers them).
inline constexpr uint32_t kProgrammingQuestionStyle = 0x2021;
// In the order of creation, which is also the Tab order.
std::span<const ProgrammingControlSpec> ProgrammingControls();

// The drop-down's entries: a CV that decoders share, or the long address.
struct ProgrammingShortcut {
  const char* text;
  int cv;             // 0: none (any CV, typed)
  bool longAddress;   // CV17/18 with bit 5 of CV29, as one number
};
std::span<const ProgrammingShortcut> ProgrammingShortcuts();

// The background menu's item, and whether it can be used: only a P50X line
// that speaks with the box programs decoders; otherwise the text says why.
struct ProgrammingMenuItem {
  std::string text;
  bool enabled;
};
ProgrammingMenuItem ProgrammingMenu(const StationLine& line);

// What the event handling needs of the window. Each frame does these with
// its toolkit's controls; tests script them.
class ProgrammingView {
 public:
  virtual ~ProgrammingView() = default;
  virtual std::string Text(int id) = 0;  // an edit's text
  virtual void SetText(int id, const std::string& text) = 0;
  virtual bool IsChecked(int id) = 0;
  virtual void SetChecked(int id, bool checked) = 0;
  virtual int Selected(int id) = 0;  // the drop-down's entry, from 0
  virtual void Select(int id, int index) = 0;
  virtual void SetEnabled(int id, bool enabled) = 0;
  // An OK / Cancel question, answered before it returns (called only from
  // a user's action, on the event loop).
  virtual bool Confirm(const std::string& text) = 0;
  // The same question, asked from the event loop soon, never inside this
  // call (which may come from deep inside the line's handling); `answered`
  // gets the answer.
  virtual void ConfirmLater(const std::string& text, std::function<void(bool)> answered) = 0;
  virtual void Hide() = 0;
};

// The window's event handling over the line's programmer. The window lives
// as long as the panel (a closed window is hidden), so that a task's end,
// and the question about track power after it, reach the user even after
// the window was closed.
class ProgrammingWindow {
 public:
  // `railway` switches track power on again when the user asks for it; the
  // programmer, the railway and the view must outlive the window. The
  // window takes the programmer's reports.
  ProgrammingWindow(P50xProgrammer& programmer, Railway& railway, ProgrammingView& view);
  ~ProgrammingWindow();
  ProgrammingWindow(const ProgrammingWindow&) = delete;
  ProgrammingWindow& operator=(const ProgrammingWindow&) = delete;

  // The window is shown for the locomotive at `address` (the panel's).
  void Opened(int address);
  void Clicked(int id);
  // The drop-down's choice changed.
  void ShortcutChosen();
  // The window's close box or Escape, as Close.
  void Closing();

  // What the user typed, as the task a click on Read (`write` false) or
  // Write would start; else why not, in words.
  std::variant<ProgrammingTask, std::string> TaskOf(bool write);

  // Writing these changes what the locomotive answers to or how it runs:
  // the question that names the consequence; none for any other write.
  static std::optional<std::string> WriteQuestion(const ProgrammingTask& task);

 private:
  void Reported(const ProgrammerReport& report);
  void Start(bool write);
  // Shows which controls can be used now.
  void ShowEnabled();
  void ShowMainOption();
  const ProgrammingShortcut& Shortcut();

  P50xProgrammer& programmer_;
  Railway& railway_;
  ProgrammingView& view_;
  int address_ = 3;
  bool running_ = false;  // a task runs
  bool shown_ = false;
};

}  // namespace ferrox
