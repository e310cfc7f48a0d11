#include "win32/panel_event_handler.h"

#include <commctrl.h>
#include <shellapi.h>

#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "console/terminal_text.h"
#include "panel/control_ids.h"
#include "panel/layout.h"
#include "panel/panel_events.h"
#include "panel/programming_window.h"
#include "win32/dns_sd_announcer_win32.h"
#include "win32/panel_host.h"
#include "win32/panel_message.h"
#include "win32/program_state.h"
#include "win32/show_programming_window.h"
#include "win32/wide_text.h"

namespace ferrox {
namespace {

// Posted to the panel to show the command station's messages that wait.
constexpr UINT kShowNotices = WM_APP + 1;
// The panel's tooltip control, kept with the panel (show_control_panel.cpp).
constexpr char kTooltipsProperty[] = "FerroxTooltips";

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
    SetWindowTextUtf8(GetDlgItem(panel_, id), text);
  }
  bool SpeedBoxReportsWrites() const override { return true; }

  int ShowMessage(const PanelMessage& message) override { return ShowPanelMessage(message); }

  bool OpenWebPage(const char* address) override {
    HINSTANCE opened = ShellExecuteA(nullptr, "Open", address, nullptr, nullptr, SW_SHOWMAXIMIZED);
    return reinterpret_cast<INT_PTR>(opened) > 32;
  }

  void EndPanel() override { PanelHost::End(panel_, 0); }

  // On stderr at once; in a message box from the message loop, later.
  void Notice(const std::string& text) override {
    WriteErrorLine("ferrox: " + TerminalText(text));
    if (notices_.Take(text)) PostMessageA(panel_, kShowNotices, 0, 0);
  }
  void ShowWaitingNotices() { notices_.ShowWaiting(*this); }

  // Each port option's tooltip names the command set in use and the one
  // chosen for the next Start.
  void ShowLineMode() override {
    HWND tips = HWND(GetPropA(panel_, kTooltipsProperty));
    if (!tips) return;
    for (int id : {IDC_COM1, IDC_COM2, IDC_COM3, IDC_COM4}) {
      std::wstring text = WideText(PortOptionToolTip(PortNameOf(id), "", TheProgram().line));
      TTTOOLINFOW tool{};
      tool.cbSize = TTTOOLINFOW_V2_SIZE;
      tool.hwnd = panel_;
      tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(panel_, id));
      tool.lpszText = text.data();  // copied by the tooltip control
      SendMessageW(tips, TTM_UPDATETIPTEXTW, 0, reinterpret_cast<LPARAM>(&tool));
    }
  }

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
  PanelNotices notices_;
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

// The panel while it is shown: its view and the event handling's context,
// which outlives a Start / Initialize that ends later. It shows on the
// panel what phones (or the box) do to the locomotive at its address, and
// the command station's messages.
class ShownPanel final : public RailwayObserver {
 public:
  explicit ShownPanel(HWND panel)
      : view(panel), context{TheProgram().loco, TheProgram().link, view, &TheProgram().railway, &TheProgram().line} {
    TheProgram().railway.AddObserver(this);
  }
  ~ShownPanel() override { Detach(); }
  void Detach() { TheProgram().railway.RemoveObserver(this); }

  void LocoChanged(const LocoChange& change) override { FollowLoco(context.state, view, change); }
  void PowerChanged(TrackPower) override {}
  void StationNotice(const std::string& text) override { view.Notice(text); }
  void LocoRefused(int address, const std::string&) override { LocoRefusedByBox(context, address); }
  void LocoAccepted(int address) override { LocoAcceptedByBox(context, address); }
  bool Holds(int address) const override { return PanelHolds(context, address); }

  Win32PanelView view;
  PanelContext context;
};

std::unique_ptr<ShownPanel> gShown;
std::function<void()> gBeforeEvent;
// Notices from before the panel was shown.
std::vector<std::string> gEarlyNotices;
// The panel that was shown last, kept until the program ends: its window
// goes while the handling of Exit is still on the stack, and a start under
// way still holds its context.
std::unique_ptr<ShownPanel> gGone;

// The background's menu, at `at` (screen pixels) or, from the keyboard,
// at the panel's top left corner: the two command sets, the chosen one
// ticked (a pick chooses it for the next Start / Initialize), and below
// them the Program decoder window, greyed where it cannot be used.
void ShowLineModeMenu(HWND panel, LPARAM at) {
  POINT point = {short(LOWORD(at)), short(HIWORD(at))};
  if (at == -1) {
    point = {0, 0};
    ClientToScreen(panel, &point);
  }
  HMENU menu = CreatePopupMenu();
  if (!menu) return;
  const auto items = LineModeMenu(TheProgram().line);
  for (std::size_t i = 0; i < items.size(); ++i) {
    const std::wstring text = WideText(items[i].text);
    MENUITEMINFOW item{};
    item.cbSize = sizeof item;
    item.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE | MIIM_STATE;
    item.fType = MFT_STRING | MFT_RADIOCHECK;
    item.fState = items[i].checked ? MFS_CHECKED : MFS_UNCHECKED;
    item.wID = UINT(i + 1);
    item.dwTypeData = const_cast<wchar_t*>(text.c_str());
    InsertMenuItemW(menu, UINT(i), TRUE, &item);
  }
  const UINT programmingId = UINT(items.size() + 1);
  const ProgrammingMenuItem programming = ProgrammingMenu(TheProgram().line);
  AppendMenuW(menu, MF_SEPARATOR, 0, nullptr);
  AppendMenuW(menu, MF_STRING | (programming.enabled ? MF_ENABLED : MF_GRAYED), programmingId,
              WideText(programming.text).c_str());
  // The menu closes when the user clicks elsewhere only if the panel is
  // the foreground window.
  SetForegroundWindow(panel);
  const int picked = int(TrackPopupMenu(menu, TPM_RETURNCMD | TPM_RIGHTBUTTON | TPM_NONOTIFY, point.x, point.y, 0,
                                        panel, nullptr));
  DestroyMenu(menu);
  if (!gShown) return;
  if (picked >= 1 && std::size_t(picked) <= items.size())
    LineModeChosen(gShown->context, items[std::size_t(picked) - 1].mode);
  else if (picked == int(programmingId))
    ShowProgrammingWindow(panel, gShown->context.state.Address());
}

}  // namespace

int32_t PanelEventHandler(HWND panel, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_INITDIALOG) {
    gShown = std::make_unique<ShownPanel>(panel);
    gShown->view.ShowLineMode();
    for (const std::string& text : std::exchange(gEarlyNotices, {})) gShown->view.Notice(text);
  }
  if (message == WM_DESTROY) {
    RemovePropA(panel, kTooltipsProperty);
    if (gShown) gShown->Detach();
    gGone = std::move(gShown);
  }
  if (!gShown) return 0;
  if (message == kShowNotices) {
    gShown->view.ShowWaitingNotices();
    return 0;
  }
  // Over the background (a label and the frame let the click through), or
  // from the keyboard (Shift+F10, the menu key) wherever the focus is.
  if (message == WM_CONTEXTMENU && (HWND(wParam) == panel || lParam == -1)) {
    ShowLineModeMenu(panel, lParam);
    return 0;
  }
  // What the panel's own writes report while it follows is not the user's.
  if (gFollowing) return 0;
  PanelContext& context = gShown->context;
  if ((message == WM_COMMAND || message == WM_HSCROLL) && gBeforeEvent) gBeforeEvent();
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

void SetBeforePanelEvent(std::function<void()> before) { gBeforeEvent = std::move(before); }

void NoticeOnPanel(const std::string& text) {
  if (gShown) gShown->view.Notice(text);
  else gEarlyNotices.push_back(text);
}

}  // namespace ferrox
