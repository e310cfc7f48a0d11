#include "win32/panel_event_handler.h"

#include <commctrl.h>
#include <shellapi.h>

#include <optional>
#include <utility>

#include "win32/panel_host.h"
#include "win32/program_state.h"
#include "panel/control_ids.h"
#include "panel/panel_events.h"

namespace ferrox {
namespace {

// Set while the panel shows a change made elsewhere: the notifications its
// own writes raise (the speed box's EN_CHANGE above all) are not the user's
// and must send nothing.
bool gFollowing = false;

// The panel's controls, reached through the dialog manager.
class Win32PanelView final : public PanelView {
 public:
  explicit Win32PanelView(HWND panel) : panel_(panel) {}

  bool IsChecked(int id) override {
    return SendMessageA(GetDlgItem(panel_, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }

  // The speed box, an edit control, reports the new text with EN_CHANGE
  // before this returns.
  void SetText(int id, const std::string& text) override {
    SetWindowTextA(GetDlgItem(panel_, id), text.c_str());
  }
  bool SpeedBoxReportsWrites() const override { return true; }

  int ShowMessage(const PanelMessage& message) override {
    return MessageBoxA(nullptr, message.text, message.caption, message.style);
  }

  bool OpenWebPage(const char* address) override {
    HINSTANCE opened = ShellExecuteA(nullptr, "Open", address, nullptr, nullptr, SW_SHOWMAXIMIZED);
    return reinterpret_cast<INT_PTR>(opened) > 32;
  }

  void EndPanel() override { PanelHost::End(panel_, 0); }

  void ShowLoco(const LocoState& state) override {
    const bool wasFollowing = gFollowing;
    gFollowing = true;
    SendMessageA(GetDlgItem(panel_, IDC_SPEED_SLIDER), TBM_SETPOS, TRUE, state.SpeedStep());
    SetText(IDC_SPEED_VALUE, SpeedText(state));
    for (auto [id, on] : BoxesShown(state))
      SendMessageA(GetDlgItem(panel_, id), BM_SETCHECK, on ? BST_CHECKED : BST_UNCHECKED, 0);
    gFollowing = wasFollowing;
  }

 private:
  HWND panel_;
};

// The position the slider reports with a scroll code, if the code reports
// one: a thumb move brings it along, a key or a click in the channel leaves
// it to be read; the end of a move reports nothing new.
std::optional<uint16_t> ReportedPosition(HWND panel, WPARAM wParam) {
  switch (LOWORD(wParam)) {
    case TB_THUMBTRACK:
      return HIWORD(wParam);
    case TB_LINEUP: case TB_LINEDOWN: case TB_PAGEUP: case TB_PAGEDOWN: case TB_TOP: case TB_BOTTOM:
      return uint16_t(SendMessageA(GetDlgItem(panel, IDC_SPEED_SLIDER), TBM_GETPOS, 0, 0) & 0xFFFF);
    default:  // TB_THUMBPOSITION, TB_ENDTRACK
      return std::nullopt;
  }
}

// Shows on the panel what phones (or the box) do to the locomotive at its
// address.
class PanelFollower final : public RailwayObserver {
 public:
  void Attach(HWND panel) {
    panel_ = panel;
    TheProgram().railway.AddObserver(this);
  }
  void Detach() {
    TheProgram().railway.RemoveObserver(this);
    panel_ = nullptr;
  }

  void LocoChanged(const LocoChange& change) override {
    if (!panel_) return;
    Win32PanelView view(panel_);
    FollowLoco(TheProgram().loco, view, change);
  }
  void PowerChanged(TrackPower) override {}

 private:
  HWND panel_ = nullptr;
};

PanelFollower gFollower;

}  // namespace

int32_t PanelEventHandler(HWND panel, UINT message, WPARAM wParam, LPARAM) {
  ProgramState& program = TheProgram();
  if (message == WM_INITDIALOG) gFollower.Attach(panel);
  if (message == WM_DESTROY) gFollower.Detach();
  // What the panel's own writes report while it follows is not the user's.
  if (gFollowing) return 0;
  Win32PanelView view(panel);
  PanelContext context{program.loco, program.link, view, &program.railway};
  if (message == WM_COMMAND) {
    // The action follows the identifier whatever the notification; of the
    // panel's controls only the speed box sends EN_CHANGE.
    ControlClicked(context, LOWORD(wParam));
    if (HIWORD(wParam) == EN_CHANGE) SpeedTextChanged(context);
  } else if (message == WM_HSCROLL) {
    if (std::optional<uint16_t> position = ReportedPosition(panel, wParam))
      SliderMoved(context, *position);
  }
  return 0;
}

}  // namespace ferrox
