#include "win32/show_control_panel.h"

#include <commctrl.h>

#include <string>

#include "panel/layout.h"
#include "panel/panel_events.h"
#include "panel/panel_settings.h"
#include "win32/control_styles.h"
#include "win32/panel_event_handler.h"
#include "win32/panel_host.h"
#include "win32/program_state.h"
#include "win32/wide_text.h"

namespace ferrox {
namespace {

void AddControls(HWND panel) {
  for (const ControlSpec& c : PanelControls()) {
    PanelHost::AddControl(panel, c.id, ClassName(c.cls), ShownText(c), c.image, c.x, c.y, c.w, c.h,
                          StyleBits(c.style), 0);
    // Image buttons keep the system colours.
    if (c.style != ControlStyle::ImageButton)
      PanelHost::SetColor(panel, c.id, c.textColour, c.backColour);
  }
}

// Windows' accessibility layer reads a control's window text as its name.
// The controls of the table without a text (the image buttons, the slider)
// get their names as window texts: a bitmap button still shows only its
// bitmap, a trackbar shows no text at all.
void NameControls(HWND panel) {
  for (const ControlSpec& c : PanelControls())
    if (!c.text) SetWindowTextUtf8(GetDlgItem(panel, c.id), AccessibleName(c.id, ""));
}

// One tooltip control, owned by the panel and so destroyed with it, and one
// tool per image button that shows the button's name while the pointer
// rests on it, and one per port option, whose text the event handling
// writes (the command set, PortOptionToolTip). The tip lets clicks through
// to what lies beneath it. The panel keeps the control as its property
// "FerroxTooltips".
void AddTooltips(HWND panel) {
  HWND tips = CreateWindowExW(WS_EX_TOPMOST, TOOLTIPS_CLASSW, nullptr, WS_POPUP | TTS_ALWAYSTIP,
                              CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT, panel,
                              nullptr, GetModuleHandleW(nullptr), nullptr);
  if (!tips) return;
  SetPropA(panel, "FerroxTooltips", tips);
  for (const ControlSpec& c : PanelControls()) {
    const char* port = PortNameOf(c.id);
    if (c.style != ControlStyle::ImageButton && !port) continue;
    std::wstring name = WideText(port ? PortOptionName(port, "") : AccessibleName(c.id, ""));
    TTTOOLINFOW tool{};
    // The size that version 5 of the common controls takes too: the panel
    // carries no manifest for version 6.
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.uFlags = TTF_IDISHWND | TTF_SUBCLASS | TTF_TRANSPARENT;
    tool.hwnd = panel;
    tool.uId = reinterpret_cast<UINT_PTR>(GetDlgItem(panel, c.id));
    tool.lpszText = name.data();  // copied by the tooltip control
    SendMessageW(tips, TTM_ADDTOOLW, 0, reinterpret_cast<LPARAM>(&tool));
  }
}

// The fonts of the table; the others keep the panel font.
void HandOutFonts(HWND panel) {
  for (const ControlSpec& c : PanelControls())
    if (c.font != FONT_NONE) PanelHost::SetFont(panel, c.id, kPanelFonts[c.font]);
}

void SetInitialState(HWND panel, const LocoState& state) {
  // The port and address that the locomotive state starts with.
  CheckDlgButton(panel, StartPortOption(state), BST_CHECKED);
  SetDlgItemTextA(panel, IDC_ADDRESS, StartAddressText(state).c_str());
  HWND slider = GetDlgItem(panel, IDC_SPEED_SLIDER);
  SendMessageA(slider, TBM_SETRANGEMIN, TRUE, kSliderMin);
  SendMessageA(slider, TBM_SETRANGEMAX, TRUE, kSliderMax);
}

// Makes the hidden panel with everything on it, showing the port and
// address that `state` starts with.
HWND BuildPanel(HWND owner, const LocoState& state) {
  const PanelWindowSpec& window = kPanelWindow;
  HWND panel = PanelHost::Create(owner, PanelTitle().c_str(), window.x, window.y, window.w, window.h,
                                 kPanelStyle, kPanelExStyle);
  PanelHost::SetIcon(panel, window.icon);
  PanelHost::SetColor(panel, PanelHost::kThePanel, window.textColour, window.backColour);
  AddControls(panel);
  NameControls(panel);
  AddTooltips(panel);
  HandOutFonts(panel);
  SetInitialState(panel, state);
  return panel;
}

}  // namespace

int32_t ShowControlPanel(HWND owner) {
  int32_t result = 0;
  HWND panel = BuildPanel(owner, TheProgram().loco);
  PanelHost::RunModal(panel, PanelEventHandler, &result);
  // Every way of ending (Exit, the close box, Alt+F4) ends the modal run.
  return result;
}

}  // namespace ferrox
