#include "app/panel_event_handler.h"

#include <commctrl.h>
#include <shellapi.h>

#include "app/panel_host.h"
#include "app/program_state.h"
#include "panel/control_ids.h"
#include "panel/panel_events.h"

namespace ferrox {
namespace {

// The panel's controls, reached through the dialog manager.
class Win32PanelView final : public PanelView {
 public:
  explicit Win32PanelView(HWND panel) : panel_(panel) {}

  bool IsChecked(int id) override {
    return SendMessageA(GetDlgItem(panel_, id), BM_GETCHECK, 0, 0) == BST_CHECKED;
  }

  int32_t SliderPosition() override {
    return int32_t(SendMessageA(GetDlgItem(panel_, IDC_SPEED_SLIDER), TBM_GETPOS, 0, 0));
  }

  // An edit control reports the new text with EN_CHANGE before this returns.
  void SetText(int id, const std::string& text) override {
    SetWindowTextA(GetDlgItem(panel_, id), text.c_str());
  }

  int ShowMessage(const PanelMessage& message) override {
    return MessageBoxA(nullptr, message.text, message.caption, message.style);
  }

  bool OpenWebPage(const char* address) override {
    HINSTANCE opened = ShellExecuteA(nullptr, "Open", address, nullptr, nullptr, SW_SHOWMAXIMIZED);
    return reinterpret_cast<INT_PTR>(opened) > 32;
  }

  void EndPanel() override { PanelHost::End(panel_, 0); }

 private:
  HWND panel_;
};

}  // namespace

int32_t PanelEventHandler(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  ProgramState& program = TheProgram();
  Win32PanelView view(panel);
  PanelContext context{program.loco, program.link, view};
  return HandlePanelEvent(context, message, wParam, lParam);
}

}  // namespace ferrox
