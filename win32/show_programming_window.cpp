#include "win32/show_programming_window.h"

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <utility>

#include "panel/layout.h"
#include "panel/programming_window.h"
#include "win32/control_styles.h"
#include "win32/line_timers.h"
#include "win32/panel_host.h"
#include "win32/program_state.h"
#include "win32/wide_text.h"

namespace ferrox {
namespace {

// Posted to the window when a control that had the focus was disabled
// (`wParam`: its identifier). The system takes the focus from a disabled
// control and gives it to nothing; once the handling that disabled it has
// enabled what it enables, the focus goes on to the next control that can
// take it, as Tab would have moved it (from Read to Cancel while a read
// runs), and comes back when the control is enabled again and the user
// has not moved it meanwhile (so that Space after a read does not close
// the window).
constexpr UINT kFocusOnwards = WM_APP + 2;

std::function<void()> gBefore;
std::function<void()> gAfter;

// One of the window's events, with the line caught up before it and its
// timer set again after it.
template <typename Event>
void Around(Event event) {
  if (gBefore) gBefore();
  event();
  if (gAfter) gAfter();
}

// The window's controls, reached through the dialog manager; texts in
// UTF-8 for the event handling, UTF-16 for the controls. Before the window
// is made and after it is gone, every write does nothing and every read
// answers as an empty control would.
class Win32ProgrammingView final : public ProgrammingView {
 public:
  Win32ProgrammingView() : ask_([this] { AskWaiting(); }) {}

  void Attach(HWND window, HWND panel) {
    window_ = window;
    panel_ = panel;
  }
  HWND Window() const { return window_; }
  // The window is being destroyed, with the panel.
  void Gone() { window_ = nullptr; }

  std::string Text(int id) override { return Item(id) ? WindowTextUtf8(Item(id)) : std::string(); }
  void SetText(int id, const std::string& text) override {
    if (HWND item = Item(id)) SetWindowTextUtf8(item, text);
  }
  bool IsChecked(int id) override { return Send(id, BM_GETCHECK) == BST_CHECKED; }
  void SetChecked(int id, bool checked) override { Send(id, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED); }
  // CB_ERR (-1) while nothing is chosen.
  int Selected(int id) override { return Item(id) ? int(Send(id, CB_GETCURSEL)) : -1; }
  // No CBN_SELCHANGE: the event handling knows what it chose.
  void Select(int id, int index) override { Send(id, CB_SETCURSEL, WPARAM(index)); }

  void SetEnabled(int id, bool enabled) override {
    HWND item = Item(id);
    if (!item) return;
    if (!enabled && GetFocus() == item) {
      if (!regain_) regain_ = id;
      PostMessageW(window_, kFocusOnwards, WPARAM(id), 0);
    }
    EnableWindow(item, enabled);
    if (enabled && id == regain_) {
      regain_ = 0;
      HWND focus = GetFocus();
      if (GetActiveWindow() == window_ && (!focus || focus == window_ || focus == movedTo_))
        SendMessageW(window_, WM_NEXTDLGCTL, WPARAM(item), TRUE);
    }
  }

  bool Confirm(const std::string& text) override { return window_ && Ask(text); }

  void ConfirmLater(const std::string& text, std::function<void(bool)> answered) override {
    waiting_.push_back({text, std::move(answered)});
    ask_.Post();
  }

  void Hide() override {
    if (!window_) return;
    // A hidden window that was active would leave no window active where
    // no window manager chooses one: the panel takes over.
    const bool active = GetActiveWindow() == window_;
    ShowWindow(window_, SW_HIDE);
    if (active && IsWindow(panel_)) SetActiveWindow(panel_);
  }

  // kFocusOnwards: the focus moves from the disabled control `id` to the
  // next one that takes it, while the window is active and the focus went
  // nowhere else meanwhile.
  void FocusOnwards(int id) {
    HWND from = Item(id);
    HWND focus = GetFocus();
    if (!from || IsWindowEnabled(from) || GetActiveWindow() != window_ ||
        (focus && focus != window_ && focus != from)) {
      if (focus != from) regain_ = 0;  // the user has moved it
      return;
    }
    HWND next = GetNextDlgTabItem(window_, from, FALSE);
    if (!next || !IsWindowEnabled(next)) return;
    SendMessageW(window_, WM_NEXTDLGCTL, WPARAM(next), TRUE);
    movedTo_ = next;
  }

 private:
  struct Question {
    std::string text;
    std::function<void(bool)> answered;
  };

  HWND Item(int id) const { return window_ ? GetDlgItem(window_, id) : nullptr; }
  LRESULT Send(int id, UINT message, WPARAM wParam = 0) const {
    HWND item = Item(id);
    return item ? SendMessageW(item, message, wParam, 0) : 0;
  }

  // The window's question in its message box: task-modal, as the panel's
  // own, so that the panel and the window wait for the answer.
  static bool Ask(const std::string& text) {
    return MessageBoxW(nullptr, WideText(text).c_str(), WideText(Tr(kProgrammingWindow.title)).c_str(),
                       kProgrammingQuestionStyle) == IDOK;
  }

  // From the message loop: the first question that waits, one box at a
  // time. With the panel gone no question is asked.
  void AskWaiting() {
    if (asking_ || waiting_.empty()) return;
    if (!IsWindow(panel_)) {
      waiting_.clear();
      return;
    }
    Question question = std::move(waiting_.front());
    waiting_.pop_front();
    asking_ = true;
    const bool yes = Ask(question.text);
    asking_ = false;
    Around([&] { question.answered(yes); });
    if (!waiting_.empty()) ask_.Post();
  }

  HWND window_ = nullptr;
  HWND panel_ = nullptr;
  int regain_ = 0;            // the control that lost the focus by being disabled
  HWND movedTo_ = nullptr;    // where the focus went from it
  std::deque<Question> waiting_;
  bool asking_ = false;
  PostedCall ask_;
};

// The window's controls and its event handling over the line's programmer,
// made once per run.
struct ProgrammingFrame {
  Win32ProgrammingView view;
  ProgrammingWindow handling{TheProgram().line.Programmer(), TheProgram().railway, view};
};

std::unique_ptr<ProgrammingFrame> gFrame;

int32_t ProgrammingEventHandler(HWND window, UINT message, WPARAM wParam, LPARAM) {
  if (!gFrame || window != gFrame->view.Window()) return 0;
  ProgrammingWindow& handling = gFrame->handling;
  switch (message) {
    case WM_COMMAND:
      // Escape, through the dialog manager.
      if (LOWORD(wParam) == IDCANCEL) Around([&] { handling.Closing(); });
      else if (HIWORD(wParam) == BN_CLICKED) Around([&] { handling.Clicked(LOWORD(wParam)); });
      else if (HIWORD(wParam) == CBN_SELCHANGE) Around([&] { handling.ShortcutChosen(); });
      return 0;
    case WM_SYSCOMMAND:
      // The close box, Alt+F4 and the window menu's Close close it; the
      // panel's layer would end the window.
      if ((wParam & 0xFFF0) != SC_CLOSE) return 0;
      Around([&] { handling.Closing(); });
      return 1;
    case kFocusOnwards:
      gFrame->view.FocusOnwards(int(wParam));
      return 1;
    case WM_DESTROY:
      gFrame->view.Gone();
      return 0;
    default:
      return 0;
  }
}

// Makes the hidden window beside the panel, with the controls of the table
// in its order (which is the Tab order) and the drop-down's entries.
HWND BuildProgrammingWindow(HWND panel) {
  const ProgrammingWindowFrame& frame = kProgrammingWindow;
  HWND window = PanelHost::Create(panel, Tr(frame.title), 0, 0, frame.w, frame.h, kProgrammingStyle,
                                  kProgrammingExStyle);
  if (!window) return nullptr;
  PanelHost::SetIcon(window, kPanelWindow.icon);
  bool afterOption = false;
  for (const ProgrammingControlSpec& c : ProgrammingControls()) {
    const bool option = c.kind == ProgrammingControlKind::OptionButton;
    PanelHost::AddControl(window, c.id, ClassName(c.kind), Tr(c.text), 0, c.x, c.y, c.w, c.h,
                          StyleBits(c.kind, option && afterOption), ExStyleBits(c.kind));
    afterOption = option;
  }
  HWND list = GetDlgItem(window, IDC_PROG_WHAT);
  for (const ProgrammingShortcut& shortcut : ProgrammingShortcuts())
    SendMessageW(list, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(WideText(Tr(shortcut.text)).c_str()));
  PanelHost::PlaceBeside(window, panel);
  return window;
}

}  // namespace

void ShowProgrammingWindow(HWND panel, int address) {
  if (!gFrame) gFrame = std::make_unique<ProgrammingFrame>();
  HWND window = gFrame->view.Window();
  if (!window) {
    window = BuildProgrammingWindow(panel);
    if (!window) return;
    gFrame->view.Attach(window, panel);
    PanelHost::RunModeless(window, ProgrammingEventHandler);
  }
  gFrame->handling.Opened(address);
  ShowWindow(window, SW_SHOW);
  SetForegroundWindow(window);
}

void SetAroundProgrammingEvents(std::function<void()> before, std::function<void()> after) {
  gBefore = std::move(before);
  gAfter = std::move(after);
}

void EndProgrammingWindow() { gFrame.reset(); }

}  // namespace ferrox
